/*
 * Turns each upgrade step into one built frame and pushes it through the owner's sink. Every
 * public send goes through send(), which reports a refused or cut frame to FrameNotSent and stops
 * there. Only a frame the sink took whole moves the transfer, starts the reply timer and writes
 * log and progress. Frames 3 and 4 first pass needsImage(). sendNext() picks frame 5 once the
 * transfer has marked its last block, and the next data frame otherwise.
 */
#include "upgrade/UpgradeEncoder.h"

namespace upgrade {

UpgradeEncoder::UpgradeEncoder(UpgradeTransfer& transfer, UpgradeSink& sink, ReplyTimer& timer, UpgradeLog& log,
                               FrameNotSent& notSent)
    : m_transfer(transfer), m_sink(sink), m_timer(timer), m_log(log), m_notSent(notSent)
{
}

bool UpgradeEncoder::send(UpdateId id, const FrameBuild& frame)
{
    if (!frame.ok()) {
        m_notSent.frameNotSent(NotSentReason::TooLong, frame.error);
        return false;
    }
    if (!m_sink.writeFrame(frame.bytes)) {
        // Not counted, so that the same block is what goes out next.
        m_notSent.frameNotSent(NotSentReason::Cut, cutFrameText(id));
        return false;
    }
    // The block is read again here rather than passed in. It matches the one just framed only
    // because nothing moves the transfer between the build and this line. A block under 1024 bytes
    // also sets the last-chunk flag inside advance().
    if (id == UpdateId::Data)
        m_transfer.advance(m_transfer.nextBlock().size());
    // Frame 2 starts no timer, since frame 3 follows it at once and starts it.
    if (id != UpdateId::Ack)
        m_timer.start();
    // Progress is read after advance(), so it already counts the block just sent.
    if (id == UpdateId::Data)
        m_log.showProgress(m_transfer.sentLength(), m_transfer.totalLength());
    m_log.appendLog(sendLogText(id));
    return true;
}

bool UpgradeEncoder::needsImage()
{
    if (m_transfer.hasImage())
        return true;
    m_notSent.frameNotSent(NotSentReason::NoImage, kTextNoImage);
    return false;
}

bool UpgradeEncoder::sendUpdateFrame(UpdateId id, const FrameIds& ids)
{
    return send(id, id == UpdateId::FileName ? buildFileNameFrame(ids.adminCode, ids.deviceId, m_transfer.fileName())
                                             : buildAckFrame(ids.adminCode, ids.deviceId));
}

bool UpgradeEncoder::sendFileInfoFrame(const FrameIds& ids)
{
    return needsImage() && send(UpdateId::FileInfo, buildFileInfoFrame(ids.adminCode, ids.deviceId,
                                                                       m_transfer.totalLength(), m_transfer.fileName()));
}

bool UpgradeEncoder::sendDataFrame(const FrameIds& ids)
{
    return needsImage() && send(UpdateId::Data, buildDataFrame(ids.adminCode, ids.deviceId, m_transfer.nextBlock()));
}

bool UpgradeEncoder::sendEndFrame(const FrameIds& ids)
{
    return send(UpdateId::End, buildEndFrame(ids.adminCode, ids.deviceId));
}

bool UpgradeEncoder::sendNext(const FrameIds& ids)
{
    // Without an image this falls through to sendDataFrame, whose needsImage() reports NoImage
    // instead of sending.
    if (m_transfer.hasImage() && m_transfer.lastChunk())
        return sendEndFrame(ids);
    return sendDataFrame(ids);
}

} // namespace upgrade
