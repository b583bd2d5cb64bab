#pragma once
// What the line dispatcher asks of each dialog. The main dialog and each tool
// dialog implement their interface and register in the DialogDirectory while
// open. Every call comes on the UI thread, with the received line as bytes
// (CR LF included when it had one; it may hold NUL and non-ASCII bytes: show
// each byte as one Latin-1 character). Appends from the receive path go at
// the end of the edit and never take the keyboard focus.
#include <string>
#include <string_view>

// Main dialog (CTarvikDlg).
class MainDialogSink {
public:
    virtual ~MainDialogSink() = default;
    // AppendLog: append to the main log (edit 1000).
    virtual void AppendLog(std::string_view text) = 0;
    // Show a newly adopted admin code in edit 1071.
    virtual void ShowAdminCode(const std::string& code) = 0;
    // The device went away and the link has ended: show it as disconnected.
    virtual void OnPortLost() {}
};

// Configuration dialog (CConfigurationDlg): the &CONFGR / &CONFSR replies.
class ConfigurationHandler {
public:
    virtual ~ConfigurationHandler() = default;
    // &CONFGR: split the line, take the code/value pairs, run the field checks.
    virtual void OnConfgrReply(std::string_view line) = 0;
    // &CONFSR: take fields 151 to 154 into the record and the edits. Called
    // before the echo comparison and whatever it finds.
    virtual void OnConfsrReply(std::string_view line) = 0;
    // The last &CONFSQ line sent (m_strLastConfsq), for the echo comparison.
    virtual std::string LastConfsq() const = 0;
    // The status edit 1052 ("Recv &CONFGR", "Recv &CONFSR").
    virtual void SetStatusText(const std::string& text) = 0;
};

// History Log dialog (CHistoryLogDlg): &HISTGR and &REPORT lines.
class HistoryLogHandler {
public:
    virtual ~HistoryLogHandler() = default;
    // Append to the history log (edit 1053). This log is not capped.
    virtual void AppendHistoryLog(std::string_view line) = 0;
};

// Port control dialog (CKVTPortControlDlg): &CONTSR lines, after the
// admin-code rule has been applied by the dispatcher.
class PortControlHandler {
public:
    virtual ~PortControlHandler() = default;
    // Append to the port control log (edit 1017).
    virtual void AppendPortControlLog(std::string_view line) = 0;
};

// Report Request dialog (CReportRequestDlg): &REPOSR lines.
class ReportRequestHandler {
public:
    virtual ~ReportRequestHandler() = default;
    // Append to the report log (the dialog's edit 1000).
    virtual void AppendReportLog(std::string_view line) = 0;
};

// Upgrade Flash dialog (CFlashDlg): the tracker's &UPDASQ request and &UPDASR replies.
class FlashHandler {
public:
    virtual ~FlashHandler() = default;
    // The tracker asks for the firmware: log it, send frames 2 and 3.
    virtual void OnUpdasq(std::string_view line) = 0;
    // A reply: log it; its status character (index 15) decides what follows.
    virtual void OnUpdasr(std::string_view line) = 0;
    // The device went away: a running upgrade fails now.
    virtual void OnPortLost() {}
    // The port was closed (DISCONNECT, a new CONNECT, exit): a running upgrade
    // ends now, and what the tracker sends later is no reply to it.
    virtual void OnPortClosed() {}
};

// The NMEA record a sentence is given to (the SAT VIEWER owns the records).
enum class NmeaRecord {
    Gga,         // "$GPGGA", "$GNGGA", "$GLGGA"
    GpsGsv,      // "$GPGSV"
    GlonassGsv,  // "$GLGSV"
    GpsGsa,      // "$GPGSA", and "$GNGSA" with a first PRN of 60 or less
    GlonassGsa,  // "$GLGSA", and "$GNGSA" with a first PRN above 60
    Rmc,         // "$GPRMC", "$GNRMC", "$GLRMC"
};

// SAT VIEWER (CGpsTestDlg): NMEA sentences and the time-to-first-fix lines.
class SatelliteViewHandler {
public:
    virtual ~SatelliteViewHandler() = default;
    // TTF line: enable edit 1070 and set its text (everything after the first
    // comma, CR LF included). Not logged.
    virtual void SetTtfText(std::string_view text) = 0;
    // Append a sentence to the sentence log (edit 1067, capped in lines).
    virtual void AppendSentence(std::string_view line) = 0;
    // Parse of the given record with the sentence; called right after AppendSentence.
    virtual void ParseSentence(NmeaRecord record, std::string_view line) = 0;
};
