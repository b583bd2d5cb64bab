#pragma once
// The frame builders of the upgrade exchange over small seams, so that both
// senders (a serial line and a TCP data socket) run the same code. What differs
// between them stays with the owner: where frames go (UpgradeSink), which reply
// timer runs (ReplyTimer), where log and progress show (UpgradeLog), and what
// it does about a frame that was not sent (FrameNotSent). Everything here runs
// on the owner's thread; nothing is locked.
//
// How an owner drives it:
//   - keep one UpgradeTransfer and one UpgradeEncoder for the dialog's life;
//   - on the tracker's request (&UPDASQ): put the image in place with
//     transfer.load() (counters reset) as the program's rules say, reset the
//     progress display, then sendUpdateFrame(UpdateId::Ack, ids) and
//     sendFileInfoFrame(ids);
//   - on a reply (&UPDASR): status = updasrStatus(line); log recvLogText(line);
//     for 3 or 4: timer.stop() then sendNext(ids) (data frame, or END once the
//     last block went out); for 5: timer.stop() and show kTextComplete;
//   - when the timer fires: stop it and show kTextNoReply; keep the state.
// Admin code and device ID come in with each call (FrameIds).
// A frame that is not sent leaves no trace but the FrameNotSent report: no
// timer, no log line, no progress. The timer starts after every frame except
// frame 2 (which is always followed at once by frame 3).
#include "upgrade/UpgradeFrame.h"
#include "upgrade/UpgradeTransfer.h"

#include <chrono>
#include <cstdint>
#include <span>
#include <string>

namespace upgrade {

inline constexpr std::chrono::milliseconds kReplyTimeout{15000};

// Where frames go. Writes the whole frame, or returns false: then some of it
// may have gone out, but the tracker cannot have taken it as a frame.
class UpgradeSink {
public:
    virtual ~UpgradeSink() = default;
    virtual bool writeFrame(std::span<const std::uint8_t> frame) = 0;
};

// The reply timer: single shot; start() while running restarts the full time-out.
class ReplyTimer {
public:
    virtual ~ReplyTimer() = default;
    virtual void start() = 0;
    virtual void stop() = 0;
};

// The owner's log box and progress display.
class UpgradeLog {
public:
    virtual ~UpgradeLog() = default;
    virtual void appendLog(const std::string& text) = 0;
    // After each data frame: bytes carried so far of the total.
    virtual void showProgress(std::uint32_t sent, std::uint32_t total) = 0;
};

enum class NotSentReason {
    TooLong,  // the frame would not fit the tracker's buffer or its length digits
    NoImage,  // frames 3 and 4 need an image, and none is loaded
    Cut,      // the sink did not take the whole frame (the transfer does not advance)
};

// Why a frame did not go out; the text is ready to show.
class FrameNotSent {
public:
    virtual ~FrameNotSent() = default;
    virtual void frameNotSent(NotSentReason reason, const std::string& text) = 0;
};

struct FrameIds {
    std::string adminCode;
    std::string deviceId;
};

class UpgradeEncoder {
public:
    UpgradeEncoder(UpgradeTransfer& transfer, UpgradeSink& sink, ReplyTimer& timer, UpgradeLog& log,
                   FrameNotSent& notSent);

    // Frames 1 (file name) and 2 ("A"). No connection guard here: each owner
    // checks its own link before calling.
    bool sendUpdateFrame(UpdateId id, const FrameIds& ids);
    // Frame 3: the total length and the file name. Needs a loaded image.
    bool sendFileInfoFrame(const FrameIds& ids);
    // Frame 4: the next block of the image. Needs a loaded image.
    bool sendDataFrame(const FrameIds& ids);
    // Frame 5.
    bool sendEndFrame(const FrameIds& ids);
    // The answer to status 3 or 4: frame 5 once the last block went out, else
    // the next data frame.
    bool sendNext(const FrameIds& ids);

    // Each returns true when a frame went to the sink.

private:
    bool send(UpdateId id, const FrameBuild& frame);
    bool needsImage();

    UpgradeTransfer& m_transfer;
    UpgradeSink& m_sink;
    ReplyTimer& m_timer;
    UpgradeLog& m_log;
    FrameNotSent& m_notSent;
};

} // namespace upgrade
