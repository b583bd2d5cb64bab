/*
 * Routes received lines to dialogs. Keyword takes the text before the first comma, RouteOf matches
 * it against kRoutes, and DispatchLine calls that route's handler; NMEA lines go on through
 * NmeaRouteOf to pick a parse record. The admin-code rule spans calls: NotePortControlSent records
 * whether a control-10 request is pending and the port control serial at that moment. OnContsr
 * then accepts a code only while both still hold. Each dialog is fetched from the DialogDirectory
 * when used; a missing one drops the line, or raises a box for configuration replies.
 */
#include "core/LineDispatcher.h"

#include "core/ConfigExchange.h"

#include <array>

namespace {

bool contains(std::string_view text, std::string_view token)
{
    return text.find(token) != std::string_view::npos;
}

using Tokens = std::array<std::string_view, 3>;  // unused slots empty

// Empty slots are skipped, because every text contains the empty string and would otherwise match.
bool containsAny(std::string_view text, const Tokens& tokens)
{
    for (auto t : tokens)
        if (!t.empty() && contains(text, t))
            return true;
    return false;
}

// One table row: up to three tokens and the route that any of them selects.
struct RouteRow {
    Tokens tokens;
    LineRoute route;
};

// The keyword table, in order: the first row whose token the keyword contains decides.
const RouteRow kRoutes[] = {
    {{"&CONFSR"}, LineRoute::Confsr},
    {{"&CONFGR"}, LineRoute::Confgr},
    {{"&CONTSR"}, LineRoute::Contsr},
    {{"&HISTGR", "&REPORT"}, LineRoute::History},
    {{"$GP", "$GN", "$GL"}, LineRoute::Nmea},
    {{"&UPDASQ"}, LineRoute::Updasq},
    {{"&UPDASR"}, LineRoute::Updasr},
    {{"&REPOSR"}, LineRoute::Reposr},
};

struct NmeaRow {
    Tokens tokens;
    NmeaRecord record;
};

// Rows after the TTF test; "$GNGSA" picks its record by its first PRN.
const NmeaRow kNmeaRecords[] = {
    {{"$GPGGA", "$GNGGA", "$GLGGA"}, NmeaRecord::Gga},
    {{"$GPGSV"}, NmeaRecord::GpsGsv},
    {{"$GLGSV"}, NmeaRecord::GlonassGsv},
    {{"$GPGSA"}, NmeaRecord::GpsGsa},
    {{"$GLGSA"}, NmeaRecord::GlonassGsa},
};

// Empty when there is no comma, so a TTF line without one sets empty text.
std::string_view afterFirstComma(std::string_view text)
{
    const auto comma = text.find(',');
    return comma == std::string_view::npos ? std::string_view{} : text.substr(comma + 1);
}

} // namespace

LineDispatcher::LineDispatcher(DialogDirectory& directory, AdminCodeStore& record, common::Notifier& notifier)
    : m_directory(directory), m_record(record), m_notifier(notifier)
{
}

std::string_view LineDispatcher::Keyword(std::string_view line)
{
    const auto comma = line.find(',');
    return comma == std::string_view::npos ? std::string_view{} : line.substr(0, comma);
}

LineRoute LineDispatcher::RouteOf(std::string_view keyword)
{
    // Matching is by containment, not equality: "X&CONFSR" still routes to Confsr, and a keyword
    // holding tokens of two rows goes to the earlier row.
    for (const auto& row : kRoutes)
        if (containsAny(keyword, row.tokens))
            return row.route;
    return LineRoute::MainLog;
}

int LineDispatcher::GngsaFirstPrn(std::string_view line)
{
    // Only the first 20 characters are scanned; a third comma beyond them gives 0.
    const std::size_t scanEnd = line.size() < 20 ? line.size() : 20;
    int commas = 0;
    for (std::size_t i = 0; i < scanEnd; ++i) {
        // Skips ahead to the third comma; in "$GNGSA,A,3,65,66" that is the comma before "65".
        if (line[i] != ',' || ++commas < 3)
            continue;
        // At most two characters are read: "7," is trimmed to "7" and "65" gives 65. A non-digit
        // stops the number, so an empty field gives 0.
        std::string_view digits = line.substr(i + 1, 2);
        if (digits.size() == 2 && digits[1] == ',')
            digits = digits.substr(0, 1);
        int value = 0;
        for (char c : digits) {
            if (c < '0' || c > '9')
                break;
            value = value * 10 + (c - '0');
        }
        return value;
    }
    return 0;
}

NmeaRoute LineDispatcher::NmeaRouteOf(std::string_view keyword, std::string_view line)
{
    NmeaRoute route;
    // TTF is tested before the record table, and such a line is never logged.
    if (containsAny(keyword, Tokens{"$GPTTF", "$GNTTF", "$GLTTF"})) {
        route.ttf = true;
        return route;
    }
    for (const auto& row : kNmeaRecords)
        if (containsAny(keyword, row.tokens)) {
            route.record = row.record;
            return route;
        }
    // A first PRN of 65 picks GlonassGsa, while 12 or an empty field (0) picks GpsGsa.
    if (contains(keyword, "$GNGSA"))
        route.record = GngsaFirstPrn(line) > 60 ? NmeaRecord::GlonassGsa : NmeaRecord::GpsGsa;
    else if (containsAny(keyword, Tokens{"$GPRMC", "$GNRMC", "$GLRMC"}))
        route.record = NmeaRecord::Rmc;
    return route;
}

std::optional<std::string> LineDispatcher::ContsrAdminCode(std::string_view line)
{
    // ",10," anywhere in the line counts, not only in a particular field.
    if (!contains(line, ",10,"))
        return std::nullopt;
    // The code is the whole first field, never seven characters that run on
    // into the next fields (commas in the code would shift every later request).
    std::string_view field = afterFirstComma(line);
    // "&CONTSR,ABCDEFG,10," gives "ABCDEFG"; "&CONTSR,AB,10," gives "AB", which is too short, so
    // an empty string is returned.
    field = field.substr(0, field.find(','));
    if (field.size() != 7 || field.find_first_of("\r\n") != std::string_view::npos)
        return std::string{};
    return std::string(field);
}

void LineDispatcher::NotePortControlSent(std::string_view controlId)
{
    // Permission is granted only for id "10" with the dialog open. The serial is stored either way
    // and compared in AdminCodeChangePending, so a changed serial withdraws the permission.
    m_bAdminCodeRequestPending = controlId == "10" && m_directory.PortControlDlg() != nullptr;
    m_nPendingSerial = m_directory.PortControlSerial();
}

bool LineDispatcher::AdminCodeChangePending() const
{
    return m_bAdminCodeRequestPending && m_nPendingSerial == m_directory.PortControlSerial();
}

void LineDispatcher::Box(const char* text)
{
    m_notifier.message(text);
}

void LineDispatcher::DispatchBatch(const LineBatch& batch, const std::function<bool()>& keepGoing)
{
    // The warning comes once, before dispatching, and every piece is still dispatched.
    if (batch.size() > LineSplitter::kMaxPieces)
        Box(dispatch_text::kTooManyPieces);
    for (std::size_t i = 0; i < batch.size(); ++i) {
        // Checked before each piece, so a stop takes effect between lines; an empty function never
        // stops.
        if (keepGoing && !keepGoing())
            return;
        DispatchLine(batch[i]);
    }
}

// Handlers may open boxes, and a box lets the user close dialogs: every step
// looks its dialog up again instead of keeping a pointer across a call.
void LineDispatcher::DispatchLine(std::string_view line)
{
    const std::string_view keyword = Keyword(line);
    switch (RouteOf(keyword)) {
    case LineRoute::Confsr:
        OnConfsr(line);
        return;
    case LineRoute::Confgr:
        OnConfgr(line);
        return;
    case LineRoute::Contsr:
        OnContsr(line);
        return;
    case LineRoute::History:
        if (auto* dlg = m_directory.HistoryLogDlg())
            dlg->AppendHistoryLog(line);
        return;
    case LineRoute::Nmea:
        OnNmea(keyword, line);
        return;
    case LineRoute::Updasq:
        if (auto* dlg = m_directory.FlashDlg())
            dlg->OnUpdasq(line);
        return;
    case LineRoute::Updasr:
        if (auto* dlg = m_directory.FlashDlg())
            dlg->OnUpdasr(line);
        return;
    case LineRoute::Reposr:
        if (auto* dlg = m_directory.ReportRequestDlg())
            dlg->AppendReportLog(line);
        return;
    case LineRoute::MainLog:
        // Only kDisplayOff drops lines; any other mode value logs them.
        if (DisplayMode() != kDisplayOff)
            if (auto* main = m_directory.MainDlg())
                main->AppendLog(line);
        return;
    }
}

void LineDispatcher::OnConfsr(std::string_view line)
{
    auto* dlg = m_directory.ConfigurationDlg();
    if (!dlg) {
        Box(dispatch_text::kConfigurationNotActivated);
        return;
    }
    // Read before OnConfsrReply runs, so the echo is compared with the request as it stood when
    // the reply arrived.
    const std::string lastConfsq = dlg->LastConfsq();
    dlg->OnConfsrReply(line);
    // On a mismatch the dialog has still received the reply, but the main log and status text are
    // skipped.
    if (!tarvik::confsrEchoAgrees(lastConfsq, line)) {
        Box(dispatch_text::kConfsrDiffers);
        return;
    }
    if (auto* main = m_directory.MainDlg())
        main->AppendLog(line);
    // Looked up again rather than reusing dlg, since the handler call may have let the user close
    // the dialog.
    if (auto* again = m_directory.ConfigurationDlg())
        again->SetStatusText(dispatch_text::kRecvConfsr);
}

void LineDispatcher::OnConfgr(std::string_view line)
{
    auto* dlg = m_directory.ConfigurationDlg();
    if (!dlg) {
        Box(dispatch_text::kConfigurationNotActivated);
        return;
    }
    dlg->OnConfgrReply(line);
    if (auto* again = m_directory.ConfigurationDlg())
        again->SetStatusText(dispatch_text::kRecvConfgr);
}

void LineDispatcher::OnContsr(std::string_view line)
{
    // With the port control dialog closed the line is dropped, and a pending request stays
    // pending.
    if (!m_directory.PortControlDlg())
        return;
    // Only the reply to our own control-10 request may replace the admin code.
    if (auto code = ContsrAdminCode(line); code && AdminCodeChangePending()) {
        // Cleared before acting, so one request changes the code at most once, even when the code
        // is rejected.
        m_bAdminCodeRequestPending = false;
        // Empty means ",10," was present but the first field was not seven characters.
        if (code->empty()) {
            Box(dispatch_text::kAdminCodeLengthError);
        } else {
            m_record.SetAdminCode(*code);
            if (auto* main = m_directory.MainDlg())
                main->ShowAdminCode(*code);
        }
    }
    // The line is logged whether or not it carried a code.
    if (auto* dlg = m_directory.PortControlDlg())
        dlg->AppendPortControlLog(line);
}

void LineDispatcher::OnNmea(std::string_view keyword, std::string_view line)
{
    // NMEA lines are dropped while the GPS test dialog is closed.
    auto* view = m_directory.GpsTestDlg();
    if (!view)
        return;
    const NmeaRoute route = NmeaRouteOf(keyword, line);
    if (route.ttf) {
        view->SetTtfText(afterFirstComma(line));
        return;
    }
    // Logged before parsing; parsing uses a fresh lookup, because AppendSentence may have let the
    // dialog close.
    view->AppendSentence(line);
    if (route.record)
        if (auto* again = m_directory.GpsTestDlg())
            again->ParseSentence(*route.record, line);
}
