#include "core/FlashController.h"

namespace tarvik {

using namespace upgrade;

std::string bareFileName(std::string_view path)
{
    const std::size_t slash = path.find_last_of('/');
    return std::string(slash == std::string_view::npos ? path : path.substr(slash + 1));
}

std::string fileSuffix(std::string_view path)
{
    const std::string name = bareFileName(path);
    const std::size_t dot = name.find_last_of('.');
    return dot == std::string::npos ? std::string() : name.substr(dot + 1);
}

FlashController::FlashController(AdminCodeStore& adminCode, std::string& deviceId, FlashLink& link, ReplyTimer& timer,
                                 FlashView& view, FileChooser& chooser, common::Notifier& notifier)
    : m_adminCode(adminCode),
      m_deviceId(deviceId),
      m_link(link),
      m_timer(timer),
      m_view(view),
      m_chooser(chooser),
      m_notifier(notifier),
      m_encoder(m_transfer, link, m_timer, view, *this)
{
}

bool FlashController::checkIds()
{
    if (m_adminCode.AdminCode().empty()) {
        m_notifier.message(kTextAdminMissing);
        return false;
    }
    if (m_deviceId.empty()) {
        m_notifier.message(kTextDeviceMissing);
        return false;
    }
    return true;
}

void FlashController::onOpen(const std::string& adminBox, const std::string& deviceBox)
{
    if (m_running) {
        m_view.appendLog(kTextOpenWhileRunning);
        return;
    }
    // Once Open is pressed, a late reply to an exchange that timed out carries nothing on.
    m_stage = Stage::Idle;
    // The boxes replace the tool-wide values before they are checked, empty
    // ones included: other dialogs then send what was typed here.
    m_adminCode.SetAdminCode(adminBox);
    m_deviceId = deviceBox;
    if (!checkIds())
        return;

    const auto path = m_chooser.chooseFile();
    if (!path)
        return;
    // Nothing of the transfer changes (counters included) until the new image
    // is read whole; load() then starts it from byte 0.
    if (fileSuffix(*path) != "bin") {
        m_notifier.message(kTextBadExtension);
        return;
    }
    ImageRead image = readFirmwareImage(*path);
    if (!image.ok()) {
        m_notifier.message(image.error);
        return;
    }
    const std::string name = m_chooser.trackerFileName(bareFileName(*path));
    if (const std::string tooLong = checkFrameLimits(m_adminCode.AdminCode(), m_deviceId, name); !tooLong.empty()) {
        m_notifier.message(tooLong);
        return;
    }
    m_transfer.load(name, *path, std::move(image.bytes));
    m_view.showFilePath(*path);
    m_view.resetProgress(m_transfer.totalLength());
}

void FlashController::onStart(const std::string& pathBox)
{
    // A second exchange would share the counters with the running one.
    if (m_running) {
        m_view.appendLog(kTextStartWhileRunning);
        return;
    }
    // A late reply to the upload that timed out must not drive this one.
    m_stage = Stage::Idle;
    if (!checkIds())
        return;
    // The box only has to be non-empty: the file sent is the one of the last Open.
    if (pathBox.empty() || !m_transfer.hasImage()) {
        m_notifier.message(kTextSelectFile);
        return;
    }
    m_transfer.resetCounters();
    m_view.resetProgress(m_transfer.totalLength());
    if (sendUpdateFrame(UpdateId::FileName))
        exchangeAt(Stage::Announced);
}

bool FlashController::sendUpdateFrame(UpdateId id)
{
    if (!m_link.isOpen()) {
        m_notifier.message(kTextSerialNotConnected);
        return false;
    }
    return m_encoder.sendUpdateFrame(id, ids());
}

void FlashController::onUpdasq(std::string_view line)
{
    m_view.appendLog(recvLogText(line));
    if (!m_transfer.hasImage()) {
        m_view.appendLog(kTextNoImage);
        return;
    }
    // A repeated request resends frames 2 and 3 and keeps the counters: the
    // next reply continues after the bytes already sent.
    if (sendUpdateFrame(UpdateId::Ack) && m_encoder.sendFileInfoFrame(ids()))
        exchangeAt(Stage::Described);
}

// Status 1 answers frame 1, 3 and 4 a frame 3 or a data frame, 5 frame 5. A
// time-out keeps the stage, so that a late reply still fits it.
bool FlashController::stageTakes(int status) const
{
    switch (m_stage) {
    case Stage::Announced:
    case Stage::AwaitingRequest:
        return status == 1;
    case Stage::Described:
    case Stage::Sending:
        return status == 3 || status == 4;
    case Stage::Ending:
        return status == 3 || status == 4 || status == 5;
    case Stage::Idle:
        break;
    }
    return false;
}

void FlashController::sendNext()
{
    const bool end = m_transfer.hasImage() && m_transfer.lastChunk();
    if (m_encoder.sendNext(ids()))
        exchangeAt(end ? Stage::Ending : Stage::Sending);
}

void FlashController::onUpdasr(std::string_view line)
{
    const int status = updasrStatus(line);
    m_view.appendLog(recvLogText(line));
    if (status != 1 && status != 3 && status != 4 && status != 5)
        return;  // logged only; a running timer keeps running
    if (!stageTakes(status)) {
        m_view.appendLog(kTextStrayReply);
        return;
    }
    m_timer.stop();
    switch (status) {
    case 1:
        exchangeAt(Stage::AwaitingRequest);  // also after a time-out: the exchange goes on
        m_view.appendLog(kTextAwaitingRequest);
        break;
    case 5:
        exchangeEnded();
        m_notifier.message(kTextComplete);
        m_view.focusDialog();
        break;
    default:
        sendNext();
        break;
    }
}

void FlashController::onTimer()
{
    m_timer.stop();
    m_running = false;  // the stage stays for a late reply
    m_notifier.message(kTextNoReply);
}

bool FlashController::endRunningExchange()
{
    const bool wasRunning = m_running;
    exchangeEnded();
    if (wasRunning)
        m_timer.stop();
    return wasRunning;
}

void FlashController::onPortLost()
{
    if (endRunningExchange())
        m_notifier.message(kTextPortLostInFlash);
}

void FlashController::onPortClosed()
{
    if (endRunningExchange())
        m_view.appendLog(kTextPortClosedInFlash);
}

void FlashController::frameNotSent(NotSentReason reason, const std::string& text)
{
    exchangeEnded();  // the frame that would carry it on did not go out
    switch (reason) {
    case NotSentReason::TooLong:
        m_notifier.message(text);
        break;
    case NotSentReason::NoImage:
        m_view.appendLog(text);
        break;
    case NotSentReason::Cut:
        m_view.appendLog(text);
        m_timer.stop();
        m_notifier.message(kTextFrameCut);
        break;
    }
}

void FlashController::onCancel()
{
    m_transfer.clear();
    m_timer.stop();
    exchangeEnded();
}

} // namespace tarvik
