/*
 * Turns the bytes of each read into lines and answers them. receive() feeds a LineAssembler, whose
 * LineSink passes each complete line to handleLine; classifyLine then sends it to handleRequest,
 * to handleReply, or only to the log. A request is checked for a name, a plain file name, the
 * frame limits and a directory hit, before its image is loaded into m_transfer and, when
 * connected, the Ack and file-info frames go out. Reply statuses 3 and 4 send the next frame and
 * status 5 reports completion. EncoderSink routes the encoder's writes, log texts, progress and
 * unsent frames back to the connection and the events. The admin code and device ID that apply()
 * stores in the shared state are what ids() reads for every frame.
 */
#include "core/UpgradeSession.h"

#include "core/ShownText.h"
#include "core/TrackerLine.h"

namespace pendrax {

namespace {

constexpr const char* kTextNotConnected = "Socket is not connected";
constexpr const char* kTextInsertIds = "Insert Admin Code and Device ID";
constexpr const char* kTextTooManyPieces = "separated string numbers exceeds max number\n";

std::string notExistText(std::string_view name, const std::string& directory)
{
    // Each piece is made readable on its own, so an undecodable name still leaves a readable
    // folder path in the notice.
    return shownText(name) + " is not exist in " + shownPath(directory);
}

bool breaksFields(const std::string& value)
{
    // True when the value holds any of comma, CR or LF.
    return value.find_first_of(",\r\n") != std::string::npos;
}

} // namespace

// The encoder gets m_encoderSink in three roles. m_transfer and m_encoderSink are declared before
// m_encoder, so both are built by the time it takes them; keep that member order.
UpgradeSession::UpgradeSession(CSharedState& shared, FirmwareDirectory directory, Connection& connection,
                               upgrade::ReplyTimer& timer, SessionEvents& events)
    : m_shared(shared),
      m_directory(std::move(directory)),
      m_connection(connection),
      m_timer(timer),
      m_events(events),
      m_encoder(m_transfer, m_encoderSink, timer, m_encoderSink, m_encoderSink)
{
}

void UpgradeSession::receive(std::string_view bytes)
{
    // Complete lines reach handleLine through m_lineSink during this call; the result counts the
    // lines of this read past the limit.
    const std::size_t dropped = m_lines.feed(bytes, m_lineSink, kMaxPiecesPerRead);
    if (dropped == 0)
        return;
    // Once a read, not once a piece: a flood of short lines would print thousands.
    m_events.appendLog(std::to_string(dropped) + " received lines beyond the " + std::to_string(kMaxPiecesPerRead) +
                       "th of one read were not handled\n");
    notify(NoticeKind::TooManyLines, kTextTooManyPieces);
}

void UpgradeSession::flushPartialLine()
{
    // The pending tail goes through the same sink, so it is classified and answered like any
    // complete line.
    m_lines.flush(m_lineSink);
}

void UpgradeSession::LineSink::onOverlongLine(std::size_t length)
{
    // Only logged: an overlong line raises no notice and changes no state.
    session.m_events.appendLog("Dropped a received line of " + std::to_string(length) + " bytes (longer than " +
                               std::to_string(LineAssembler::kMaxLine) + ")\n");
}

void UpgradeSession::handleLine(std::string_view line)
{
    switch (classifyLine(line)) {
    case LineKind::Request:
        handleRequest(line);
        break;
    case LineKind::Reply:
        handleReply(line);
        break;
    case LineKind::Other:
        // Other lines change no state; they are only shown readably.
        m_events.appendLog(shownText(line));
        break;
    }
}

void UpgradeSession::handleRequest(std::string_view line)
{
    // Logged before any check, so a refused request still appears in the log.
    m_events.appendLog(shownText(upgrade::recvLogText(line)));
    const std::optional<std::string> name = upgrade::updasqRequestedName(line);
    if (!name) {
        m_events.appendLog("Malformed request without a file name field: nothing sent\n");
        return;
    }
    if (isUnsafeFileName(*name)) {
        // The name is refused, not missing: "is not exist" would mislead.
        m_events.appendLog("Refused file name \"" + shownText(*name) + "\": a name may not hold a path\n");
        return;
    }
    // An empty result means the stored IDs and this name fit a frame. Otherwise the reason goes to
    // both the log and a notice.
    if (const std::string tooLong = upgrade::checkFrameLimits(m_shared.m_strAdminCode, m_shared.m_strDeviceId, *name);
        !tooLong.empty()) {
        m_events.appendLog("Refused a request of " + std::to_string(name->size()) + " name bytes: " + tooLong + "\n");
        notify(NoticeKind::FrameTooLong, tooLong);
        return;
    }

    FirmwareDirectory::Result found = m_directory.find(*name);
    // A refused or outside name is told like a missing file, so the notice does not reveal which
    // one it was.
    if (found.status == FirmwareDirectory::Status::NotFound || found.status == FirmwareDirectory::Status::UnsafeName ||
        found.status == FirmwareDirectory::Status::Outside) {
        notify(NoticeKind::NotFound, notExistText(*name, m_directory.displayText()));
        return;
    }
    // Any status past this point means the file was located, so this line is logged even when
    // reading it then failed.
    m_events.appendLog("Finding file is successful\n");
    if (found.status != FirmwareDirectory::Status::Found) {
        m_events.appendLog(found.reason + "\n");
        notify(NoticeKind::FileError, found.reason);
        return;
    }

    // A request whose file opens starts over from byte 0, in any state.
    const auto total = static_cast<std::uint32_t>(found.image.bytes.size());
    m_transfer.load(*name, found.image.path, std::move(found.image.bytes));
    m_events.fileOpened(shownText(*name), total);
    m_events.appendLog("File open is successful \n");

    // The image stays loaded without a connection, so a later reply with status 3 or 4 can send
    // from it.
    if (!m_connection.isConnected()) {
        notify(NoticeKind::NotConnected, kTextNotConnected);
        return;
    }
    // The file-info frame follows only when the Ack frame went out.
    if (m_encoder.sendUpdateFrame(upgrade::UpdateId::Ack, ids()))
        m_encoder.sendFileInfoFrame(ids());
}

void UpgradeSession::handleReply(std::string_view line)
{
    const int status = upgrade::updasrStatus(line);  // a line too short for a status reads as 0
    m_events.appendLog(shownText(upgrade::recvLogText(line)));
    // Status 5 is told before the connection check, so completion shows even on a lost socket,
    // which then also raises NotConnected.
    if (status == 5) {
        m_timer.stop();
        notify(NoticeKind::Complete, upgrade::kTextComplete);
    }
    if (!m_connection.isConnected()) {
        notify(NoticeKind::NotConnected, kTextNotConnected);
        return;
    }
    // Statuses other than 3, 4 and 5 are only logged.
    if (status == 3 || status == 4) {
        if (!m_transfer.hasImage()) {
            // Nothing was requested yet: no data to send, and no timer to stop.
            m_events.appendLog(upgrade::kTextNoImage);
            return;
        }
        m_timer.stop();
        m_encoder.sendNext(ids());
    }
}

void UpgradeSession::replyTimedOut()
{
    // m_transfer is kept, so a later reply with status 3 or 4 can still continue it.
    m_timer.stop();
    notify(NoticeKind::NoReply, upgrade::kTextNoReply);
}

bool UpgradeSession::apply(const std::string& adminCode, const std::string& deviceId)
{
    // Both checks return before anything is stored, so a refusal leaves both old values.
    if (breaksFields(adminCode) || breaksFields(deviceId)) {
        notify(NoticeKind::ApplyRefused,
               "Admin Code and Device ID may not hold a comma or a line break: the previous values are kept");
        return false;
    }
    // Example: a 200-byte code with a 102-byte ID totals 302, one over the limit of 301, and is
    // refused.
    if (adminCode.size() + deviceId.size() > kMaxAdminAndDeviceId) {
        notify(NoticeKind::ApplyRefused, "Admin Code and Device ID may take at most " +
                                             std::to_string(kMaxAdminAndDeviceId) +
                                             " characters together: the previous values are kept");
        return false;
    }
    // Empty values are stored rather than refused. Only the notice asks for them, and ids() hands
    // them to frames as they are.
    m_shared.m_strAdminCode = adminCode;
    m_shared.m_strDeviceId = deviceId;
    if (adminCode.empty() || deviceId.empty())
        notify(NoticeKind::ApplyEmpty, kTextInsertIds);
    else
        m_events.appendLog("Apply Admin Code : " + adminCode + ", Device ID : " + deviceId + " \r\n");
    return true;
}

void UpgradeSession::notify(NoticeKind kind, const std::string& text)
{
    m_events.notice(kind, text);
}

bool UpgradeSession::EncoderSink::writeFrame(std::span<const std::uint8_t> frame)
{
    return session.m_connection.write(frame);
}

void UpgradeSession::EncoderSink::appendLog(const std::string& text)
{
    session.m_events.appendLog(text);
}

void UpgradeSession::EncoderSink::showProgress(std::uint32_t sent, std::uint32_t total)
{
    session.m_events.progress(sent, total);
}

void UpgradeSession::EncoderSink::frameNotSent(upgrade::NotSentReason reason, const std::string& text)
{
    // Only an over-long frame raises a notice; a missing image or a cut frame is only logged.
    switch (reason) {
    case upgrade::NotSentReason::TooLong:
        session.notify(NoticeKind::FrameTooLong, text);
        break;
    case upgrade::NotSentReason::NoImage:
    case upgrade::NotSentReason::Cut:
        session.m_events.appendLog(text);
        break;
    }
}

} // namespace pendrax
