#pragma once
// The Upgrade Flash dialog's behaviour without widgets: Open, Start, the
// reactions to the tracker's &UPDASQ request and &UPDASR replies, the reply
// time-out and CLOSE. Runs on the UI thread only (the receive path hands lines
// over), so the transfer, the timer and the port have one user.
// One exchange at a time: from Start (or a frame sent for the tracker's request
// or reply) until its success box, a failure box, the time-out, a close of the
// port (DISCONNECT, a lost port) or CLOSE, Start sends nothing and Open changes
// nothing. A reply moves the exchange on only where its stage expects it: one
// that does not fit belongs to an upload that ended, and is logged only.
#include "core/AdminCodeStore.h"
#include "notify/Notifier.h"
#include "upgrade/UpgradeEncoder.h"
#include "upgrade/UpgradeTransfer.h"

#include <optional>
#include <string>
#include <string_view>

namespace tarvik {

inline constexpr int kFlashReplyTimerId = 103;

// The serial link as the dialog needs it.
class FlashLink : public upgrade::UpgradeSink {
public:
    virtual bool isOpen() const = 0;
};

// The file-open dialog (no filter). Nothing when the user cancels.
class FileChooser {
public:
    virtual ~FileChooser() = default;
    virtual std::optional<std::string> chooseFile() = 0;
    // A chosen file's bare name (file-system bytes) as frames 1 and 3 carry it:
    // by the rule of every text the tool sends, one byte per character, and a
    // character the tracker cannot take reported and sent as '?'.
    virtual std::string trackerFileName(const std::string& bareName) = 0;
};

// What the dialog shows beyond the log and the progress of each frame.
class FlashView : public upgrade::UpgradeLog {
public:
    // A file was opened: its path goes into the path box.
    virtual void showFilePath(const std::string& path) = 0;
    // Progress text "0 / total bytes" and the bar's range 0..total at 0.
    virtual void resetProgress(std::uint32_t total) = 0;
    // The transfer completed: bring the dialog to the front.
    virtual void focusDialog() = 0;
};

inline constexpr const char* kTextAdminMissing = "Admin Code is not exist";
inline constexpr const char* kTextDeviceMissing = "Device id is not exist";
inline constexpr const char* kTextBadExtension = "Error : Can not Read file extension";
inline constexpr const char* kTextSelectFile = "select binary file";
inline constexpr const char* kTextSerialNotConnected = "Serial is not connected";
// A frame that did not go out whole stops the transfer (the line was held past
// the write deadline, or the port failed); the tracker's next status 3 or 4
// would carry on with the same block.
inline constexpr const char* kTextFrameCut =
    "Flash Upgrade Failed : a frame did not go out whole. Press Start to begin again.\r\n";

// The device went away while an upgrade ran.
inline constexpr const char* kTextPortLostInFlash = "Flash Upgrade Failed : the serial port was lost\r\n";
// DISCONNECT, or any other close of the port, while an upgrade runs.
inline constexpr const char* kTextPortClosedInFlash =
    "Flash Upgrade stopped : the serial port was closed. Press Start to begin again.\n";
// A status that the exchange's stage does not expect: the reply to a frame of
// an upload that ended (a time-out followed by Start, a DISCONNECT).
inline constexpr const char* kTextStrayReply = "This reply belongs to no running upload: nothing was sent.\n";
// Status 1 stops the timer: the tracker's request may take as long as it takes.
inline constexpr const char* kTextAwaitingRequest =
    "Waiting for the tracker's request (&UPDASQ), without a time-out. CLOSE or DISCONNECT ends the wait.\n";
// Start pressed while an upgrade runs: two at once would share one set of counters.
inline constexpr const char* kTextStartWhileRunning =
    "Start: an upgrade is running; nothing was sent. Start again after it ends, or CLOSE.\n";
// Open pressed while an upgrade runs: the frames still to come would be cut from another file.
inline constexpr const char* kTextOpenWhileRunning =
    "Open: an upgrade is running; the file and the codes were not changed. Open again after it ends, or CLOSE.\n";

// The text after the last dot of the bare name ("" when there is none).
std::string fileSuffix(std::string_view path);
std::string bareFileName(std::string_view path);

class FlashController : private upgrade::FrameNotSent {
public:
    // adminCode and deviceId are the tool-wide values (the configuration
    // record's admin code and field 10) that Open overwrites and frames carry.
    FlashController(AdminCodeStore& adminCode, std::string& deviceId, FlashLink& link, upgrade::ReplyTimer& timer,
                    FlashView& view, FileChooser& chooser, common::Notifier& notifier);
    FlashController(const FlashController&) = delete;
    FlashController& operator=(const FlashController&) = delete;

    void onOpen(const std::string& adminBox, const std::string& deviceBox);
    void onStart(const std::string& pathBox);
    void onUpdasq(std::string_view line);
    void onUpdasr(std::string_view line);
    void onTimer();
    void onCancel();
    // The link ended by itself: a running transfer fails at once.
    void onPortLost();
    // The port was closed (DISCONNECT, a new CONNECT): a running transfer ends
    // at once, and nothing that arrives later carries it on.
    void onPortClosed();

    const upgrade::UpgradeTransfer& transfer() const { return m_transfer; }

private:
    // The reply timer, knowing whether a reply is awaited (a transfer is running).
    class AwaitedReply : public upgrade::ReplyTimer {
    public:
        explicit AwaitedReply(upgrade::ReplyTimer& timer) : m_timer(timer) {}
        void start() override
        {
            m_awaited = true;
            m_timer.start();
        }
        void stop() override
        {
            m_awaited = false;
            m_timer.stop();
        }
        bool awaited() const { return m_awaited; }

    private:
        upgrade::ReplyTimer& m_timer;
        bool m_awaited = false;
    };

    // Where the exchange stands: the last frame sent, or the status 1 taken.
    enum class Stage {
        Idle,             // none, or one that ended and cannot be carried on
        Announced,        // frame 1 out
        AwaitingRequest,  // status 1 came: the tracker's request is next
        Described,        // frames 2 and 3 out
        Sending,          // a data frame out
        Ending,           // frame 5 out
    };

    upgrade::FrameIds ids() const { return {m_adminCode.AdminCode(), m_deviceId}; }
    void exchangeAt(Stage stage)
    {
        m_running = true;
        m_stage = stage;
    }
    void exchangeEnded()
    {
        m_running = false;
        m_stage = Stage::Idle;
    }
    // Ends the exchange where one runs, its timer too; true when one ran.
    bool endRunningExchange();
    bool stageTakes(int status) const;
    void sendNext();
    bool checkIds();
    // Frames 1 and 2 go out only while the port is open.
    bool sendUpdateFrame(upgrade::UpdateId id);
    void frameNotSent(upgrade::NotSentReason reason, const std::string& text) override;

    AdminCodeStore& m_adminCode;
    std::string& m_deviceId;
    FlashLink& m_link;
    AwaitedReply m_timer;
    FlashView& m_view;
    FileChooser& m_chooser;
    common::Notifier& m_notifier;
    upgrade::UpgradeTransfer m_transfer;
    upgrade::UpgradeEncoder m_encoder;
    bool m_running = false;
    Stage m_stage = Stage::Idle;
};

} // namespace tarvik
