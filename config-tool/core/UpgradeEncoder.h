#pragma once
// The frame builders of the upgrade exchange over small seams, so that Tarvik
// (serial line, timer 103) and Pendrax (TCP data socket, timer 101) run the same
// code. Everything here runs on the owner's UI thread; nothing is locked.
//
// How an owner drives it (the upgrade server, for example):
//   - implement UpgradeSink (write the whole frame to the data socket; return
//     false on a hard error after logging it), ReplyTimer (a single-shot timer
//     with your id and time-out, kReplyTimeout by default; start() restarts it),
//     UpgradeLog (append to your log box; show progress text "%d / %d bytes"
//     from progressText() and the bar at `sent`) and a common::Notifier;
//   - keep one UpgradeTransfer and one UpgradeEncoder for the dialog's life;
//   - on the tracker's request (&UPDASQ): read the name with updasqRequestedName,
//     find the file, readFirmwareImage(path); on success transfer.load(requested
//     name, path, bytes) (this resets the counters), reset your progress
//     display, then sendUpdateFrame(UpdateId::Ack, ids) and sendFileInfoFrame(ids);
//     on failure show the error and leave the transfer as it was;
//   - on a reply (&UPDASR): status = updasrStatus(line); log recvLogText(line);
//     for 3 or 4: timer.stop() then sendNext(ids) (data frame, or END once the
//     last block went out); for 5: timer.stop() and show kTextComplete;
//   - when your timer fires: stop it and show kTextNoReply; keep the state.
// Admin code and device ID come in with each call (FrameIds): Tarvik takes them
// from its configuration record, the server from its Apply values.
// Every builder refuses a frame longer than kMaxFrameBytes with a box and then
// sends nothing, starts no timer and logs nothing. The timer starts after every
// frame except frame 2 (which is always followed at once by frame 3).
#include "core/UpgradeFrame.h"
#include "core/UpgradeTransfer.h"

#include "ui/Notifier.h"

#include <chrono>
#include <cstdint>
#include <span>
#include <string>

namespace tarvik {

inline constexpr int kFlashReplyTimerId = 103;   // Tarvik's Upgrade Flash dialog
inline constexpr int kServerReplyTimerId = 101;  // the upgrade server
inline constexpr std::chrono::milliseconds kReplyTimeout{15000};

// Where frames go. Writes the whole frame or fails.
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

struct FrameIds {
    std::string adminCode;
    std::string deviceId;
};

class UpgradeEncoder {
public:
    UpgradeEncoder(UpgradeTransfer& transfer, UpgradeSink& sink, ReplyTimer& timer, UpgradeLog& log,
                   common::Notifier& notifier);

    // Frames 1 (file name) and 2 ("A"). No connection guard here: Tarvik checks
    // its serial link before calling, the server its data socket.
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
    bool refuseWithoutImage();

    UpgradeTransfer& m_transfer;
    UpgradeSink& m_sink;
    ReplyTimer& m_timer;
    UpgradeLog& m_log;
    common::Notifier& m_notifier;
};

} // namespace tarvik
