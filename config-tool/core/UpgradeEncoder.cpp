/*
 * Builds each upgrade frame, passes it to the sink through send(), and logs what went out. send()
 * shows a failed build's error and stops there; otherwise it writes the frame and starts the reply
 * timer for every frame but Ack. The file-info and data frames first need an image in the
 * transfer, and without one they log a refusal. sendNext picks either the next data frame or the
 * end frame from the transfer's last-chunk flag, which advance() sets.
 */
#include "core/UpgradeEncoder.h"

namespace tarvik {

UpgradeEncoder::UpgradeEncoder(UpgradeTransfer& transfer, UpgradeSink& sink, ReplyTimer& timer, UpgradeLog& log,
                               common::Notifier& notifier)
    : m_transfer(transfer), m_sink(sink), m_timer(timer), m_log(log), m_notifier(notifier)
{
}

bool UpgradeEncoder::send(UpdateId id, const FrameBuild& frame)
{
    // A failed build returns before the sink, timer or log are touched, so the owner's state is
    // left as it was.
    if (!frame.ok()) {
        m_notifier.message(frame.error);
        return false;
    }
    // A failed write is the sink's to report; the timer then reports the silence.
    m_sink.writeFrame(frame.bytes);
    // Ack gets no reply wait of its own here.
    if (id != UpdateId::Ack)
        m_timer.start();
    return true;
}

bool UpgradeEncoder::refuseWithoutImage()
{
    // Only logs the refusal: no box, no frame and no timer.
    m_log.appendLog(kTextNoImage);
    return false;
}

bool UpgradeEncoder::sendUpdateFrame(UpdateId id, const FrameIds& ids)
{
    // Only FileName builds frame 1. Any other id builds the Ack frame, yet send() and sendLogText
    // still get the id as passed.
    const FrameBuild frame = id == UpdateId::FileName
                                 ? buildFileNameFrame(ids.adminCode, ids.deviceId, m_transfer.fileName())
                                 : buildAckFrame(ids.adminCode, ids.deviceId);
    if (!send(id, frame))
        return false;
    m_log.appendLog(sendLogText(id));
    return true;
}

bool UpgradeEncoder::sendFileInfoFrame(const FrameIds& ids)
{
    if (!m_transfer.hasImage())
        return refuseWithoutImage();
    if (!send(UpdateId::FileInfo, buildFileInfoFrame(ids.adminCode, ids.deviceId, m_transfer.totalLength(),
                                                     m_transfer.fileName())))
        return false;
    m_log.appendLog(sendLogText(UpdateId::FileInfo));
    return true;
}

bool UpgradeEncoder::sendDataFrame(const FrameIds& ids)
{
    if (!m_transfer.hasImage())
        return refuseWithoutImage();
    const auto block = m_transfer.nextBlock();
    const FrameBuild frame = buildDataFrame(ids.adminCode, ids.deviceId, block);
    // The build is checked here rather than in send(), so a refused frame never moves the
    // transfer's counters.
    if (!frame.ok()) {
        m_notifier.message(frame.error);
        return false;
    }
    // Counted before the frame goes out, as the progress shows what it carries.
    m_transfer.advance(block.size());
    // send()'s result is dropped because the build was already checked, and send() returns false
    // only for a failed build.
    send(UpdateId::Data, frame);
    m_log.showProgress(m_transfer.sentLength(), m_transfer.totalLength());
    m_log.appendLog(sendLogText(UpdateId::Data));
    return true;
}

bool UpgradeEncoder::sendEndFrame(const FrameIds& ids)
{
    if (!send(UpdateId::End, buildEndFrame(ids.adminCode, ids.deviceId)))
        return false;
    m_log.appendLog(sendLogText(UpdateId::End));
    return true;
}

bool UpgradeEncoder::sendNext(const FrameIds& ids)
{
    // The flag is set only after a block shorter than kMaxDataBlock. An image whose length is an
    // exact multiple of it first needs a data frame with an empty block, whose advance(0) sets the
    // flag. Without an image this falls through to sendDataFrame, which refuses.
    if (m_transfer.hasImage() && m_transfer.lastChunk())
        return sendEndFrame(ids);
    return sendDataFrame(ids);
}

} // namespace tarvik
