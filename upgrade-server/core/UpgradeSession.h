#pragma once
// The server's side of the upgrade exchange, without sockets or Qt: received
// bytes in, frames, log texts and notices out. The tracker asks for a file by
// name (&UPDASQ); the server answers with frames 2 and 3, then one frame for
// each &UPDASR reply with status 3 or 4, until status 5.
//
// Notices are raised only after the frame that goes with them was sent, and the
// session never waits on them: the owner shows them without blocking.
#include "core/CSharedState.h"
#include "core/FirmwareDirectory.h"
#include "core/LineAssembler.h"
#include "upgrade/UpgradeEncoder.h"

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace pendrax {

enum class NoticeKind {
    NotFound,       // "%s is not exist in %s"
    FileError,      // the file could not be read, or is too large
    FrameTooLong,   // the requested name does not fit a frame
    NotConnected,   // "Socket is not connected"
    Complete,       // "Complete flash upgrade\r\n"
    NoReply,        // "Flash Upgrade Failed : there is not responsed data\r\n"
    ApplyEmpty,     // "Insert Admin Code and Device ID"
    ApplyRefused,   // values that would break the frames
    TooManyLines,   // "separated string numbers exceeds max number\n"
};

// One read is cut into at most this many pieces; the rest of it is dropped.
inline constexpr std::size_t kMaxPiecesPerRead = 300;

// Every text handed out is UTF-8 a person can read: the tracker's bytes and
// the paths in it went through shownText() and shownPath().
class SessionEvents {
public:
    virtual ~SessionEvents() = default;
    virtual void appendLog(const std::string& text) = 0;
    virtual void notice(NoticeKind kind, const std::string& text) = 0;
    // A requested file was opened: the name as asked for, and its length.
    virtual void fileOpened(const std::string& requestedName, std::uint32_t totalLength) = 0;
    virtual void progress(std::uint32_t sent, std::uint32_t total) = 0;
};

// The current data connection.
class Connection {
public:
    virtual ~Connection() = default;
    virtual bool isConnected() const = 0;
    virtual bool write(std::span<const std::uint8_t> bytes) = 0;  // whole frame, or false (logged)
};

// Apply's limits: neither value may hold a comma, CR or LF (they would shift the
// frame's fields), and both together leave room for a full data block.
inline constexpr std::size_t kMaxAdminAndDeviceId = upgrade::kMaxVariableBytes - upgrade::kMaxDataBlock;  // 301

class UpgradeSession {
public:
    UpgradeSession(CSharedState& shared, FirmwareDirectory directory, Connection& connection,
                   upgrade::ReplyTimer& timer, SessionEvents& events);

    // The bytes of one read from the data connection: its complete lines are
    // handled, at most kMaxPiecesPerRead of them.
    void receive(std::string_view bytes);
    // The unterminated tail handled as a line (after a quiet time, or at close).
    void flushPartialLine();
    bool hasPartialLine() const { return m_lines.hasPending(); }
    // A new connection replaced the old one: its unfinished line is dropped. The
    // transfer goes on, so a reconnecting tracker continues with status 3 or 4.
    void connectionReplaced() { m_lines.clear(); }

    void handleLine(std::string_view line);
    void replyTimedOut();

    // The Apply button: stores the values unless they would break the frames.
    // Returns false when they were refused (the previous values stay).
    bool apply(const std::string& adminCode, const std::string& deviceId);

    const FirmwareDirectory& directory() const { return m_directory; }
    const upgrade::UpgradeTransfer& transfer() const { return m_transfer; }

private:
    void handleRequest(std::string_view line);
    void handleReply(std::string_view line);
    void notify(NoticeKind kind, const std::string& text);
    upgrade::FrameIds ids() const { return {m_shared.m_strAdminCode, m_shared.m_strDeviceId}; }

    struct LineSink : LineAssembler::Handler {
        explicit LineSink(UpgradeSession& s) : session(s) {}
        void onLine(std::string_view line) override { session.handleLine(line); }
        void onOverlongLine(std::size_t length) override;
        UpgradeSession& session;
    };
    struct EncoderSink : upgrade::UpgradeSink, upgrade::UpgradeLog, upgrade::FrameNotSent {
        explicit EncoderSink(UpgradeSession& s) : session(s) {}
        bool writeFrame(std::span<const std::uint8_t> frame) override;
        void appendLog(const std::string& text) override;
        void showProgress(std::uint32_t sent, std::uint32_t total) override;
        void frameNotSent(upgrade::NotSentReason reason, const std::string& text) override;
        UpgradeSession& session;
    };

    CSharedState& m_shared;
    FirmwareDirectory m_directory;
    Connection& m_connection;
    upgrade::ReplyTimer& m_timer;
    SessionEvents& m_events;
    LineAssembler m_lines;
    LineSink m_lineSink{*this};
    EncoderSink m_encoderSink{*this};
    upgrade::UpgradeTransfer m_transfer;
    upgrade::UpgradeEncoder m_encoder;
};

} // namespace pendrax
