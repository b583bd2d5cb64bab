#pragma once
// DispatchLine: routes one received line by its keyword (the text before the
// first comma, empty when there is none), matched by containment, first
// matching row wins:
//   &CONFSR, &CONFGR -> configuration dialog ("ConfigurationDlg is not activated\n" when closed)
//   &CONTSR          -> admin-code rule, then the port control log
//   &HISTGR, &REPORT -> history log
//   $GP, $GN, $GL    -> SAT VIEWER (NMEA routing)
//   &UPDASQ, &UPDASR -> Upgrade Flash dialog
//   &REPOSR          -> report log
//   anything else    -> main log while the display is on (m_nDisplayMode 2)
// A line for a closed dialog is dropped. Runs on the UI thread.
#include "core/AdminCodeStore.h"
#include "core/DialogDirectory.h"
#include "core/LineSplitter.h"
#include "notify/Notifier.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace dispatch_text {
inline constexpr const char* kConfigurationNotActivated = "ConfigurationDlg is not activated\n";
inline constexpr const char* kConfsrDiffers = "differ between requested data and responsed data \n";
inline constexpr const char* kAdminCodeLengthError = "Admin Code Length Error\n";
inline constexpr const char* kTooManyPieces = "separated string numbers exceeds max number\n";
inline constexpr const char* kRecvConfgr = "Recv &CONFGR";
inline constexpr const char* kRecvConfsr = "Recv &CONFSR";
} // namespace dispatch_text

// Which row of the keyword table takes a line.
enum class LineRoute { Confsr, Confgr, Contsr, History, Nmea, Updasq, Updasr, Reposr, MainLog };

// What the NMEA routing does with a sentence.
struct NmeaRoute {
    bool ttf = false;                   // set the TTF edit, do not log
    std::optional<NmeaRecord> record;   // log, then parse with this record; none: log only
};

class LineDispatcher {
public:
    static constexpr int kDisplayOn = 2;   // unclaimed lines go to the main log
    static constexpr int kDisplayOff = 1;  // unclaimed lines are dropped

    LineDispatcher(DialogDirectory& directory, AdminCodeStore& record, common::Notifier& notifier);

    void DispatchLine(std::string_view line);
    // One batch: "separated string numbers exceeds max number\n" once when it
    // has more than 2000 pieces, then every piece in order. keepGoing is asked
    // before each piece; dispatching stops when it says no (a disconnect).
    void DispatchBatch(const LineBatch& batch, const std::function<bool()>& keepGoing = {});

    // m_nDisplayMode: DISPLAY STOP sets kDisplayOff, DISPLAY START kDisplayOn.
    void SetDisplayMode(int mode) { m_nDisplayMode.store(mode, std::memory_order_relaxed); }
    int DisplayMode() const { return m_nDisplayMode.load(std::memory_order_relaxed); }

    // The port control dialog calls this after it has sent &CONTSQ; with
    // control id "10" the next &CONTSR carrying ",10," may replace the admin
    // code. Any other control id withdraws the permission.
    void NotePortControlSent(std::string_view controlId);
    bool AdminCodeChangePending() const;
    // A new connection: no request is pending.
    void ResetConnection() { m_bAdminCodeRequestPending = false; }

    // Pure pieces of the routing, for tests.
    static std::string_view Keyword(std::string_view line);
    static LineRoute RouteOf(std::string_view keyword);
    static NmeaRoute NmeaRouteOf(std::string_view keyword, std::string_view line);
    // "$GNGSA": the number at the third comma within the first 20 characters (0 when none).
    static int GngsaFirstPrn(std::string_view line);
    // The admin code a "&CONTSR" line carries: nullopt when it carries none
    // (no ",10,"); an empty string when it does but the code is not exactly
    // 7 characters (the first field, no CR or LF).
    static std::optional<std::string> ContsrAdminCode(std::string_view line);

private:
    void OnConfsr(std::string_view line);
    void OnConfgr(std::string_view line);
    void OnContsr(std::string_view line);
    void OnNmea(std::string_view keyword, std::string_view line);
    void Box(const char* text);

    DialogDirectory& m_directory;
    AdminCodeStore& m_record;
    common::Notifier& m_notifier;
    std::atomic<int> m_nDisplayMode{kDisplayOn};
    bool m_bAdminCodeRequestPending = false;
    std::uint64_t m_nPendingSerial = 0;
};
