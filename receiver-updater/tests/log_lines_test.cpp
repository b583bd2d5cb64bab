// The main form's log rules, saved log, report texts, start checks and version record.
#include "core/FileInfo.h"
#include "core/LogLines.h"

#include <gtest/gtest.h>

using namespace omsley;

// Each case applies one TProgressInfo (step text, status) to a copy of `before`. The expectations
// show the rule: when the last line begins with the step text, that line is replaced; otherwise a
// line is appended. The line written is "text - status", or the bare text when the status is
// empty. addLogLine returns false only when the new line equals the line it would replace, and
// then the log is left as it was.
TEST(AddLog, LineRulesTable)
{
    using L = std::vector<std::string>;
    // `changed` is what addLogLine must return. `after` is the whole log afterwards, so an
    // unchanged log is checked as well as the flag.
    const struct Case {
        const char* name;
        L before;
        TProgressInfo info;
        L after;
        bool changed;
    } cases[] = {
        {"first line", {}, {"Execution is started - 10:00:00", ""}, {"Execution is started - 10:00:00"}, true},
        {"append", {"a"}, {"  Connecting", ""}, {"a", "  Connecting"}, true},
        {"status replaces the step's line", {"a", "  Connecting"}, {"  Connecting", "10sec"}, {"a", "  Connecting - 10sec"}, true},
        {"status changes in place", {"  Connecting - 10sec"}, {"  Connecting", "9sec"}, {"  Connecting - 9sec"}, true},
        {"identical line ignored", {"  Erasing flash - done"}, {"  Erasing flash", "done"}, {"  Erasing flash - done"}, false},
        {"case matters", {"  connecting - x"}, {"  Connecting", "y"}, {"  connecting - x", "  Connecting - y"}, true},
        {"only the last line is looked at", {"  Connecting - 1sec", "b"}, {"  Connecting", "done"},
         {"  Connecting - 1sec", "b", "  Connecting - done"}, true},
        {"empty step text matches any last line", {"x"}, {"", "done"}, {" - done"}, true},
    };
    // Each case works on its own copy of `before`, so the cases do not affect one another.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        L lines = c.before;
        EXPECT_EQ(addLogLine(lines, c.info), c.changed);
        EXPECT_EQ(lines, c.after);
    }
}

// savedLogText writes a CRLF-ended header built from the settings and the program record, then a
// line of dashes, then each log line with its own CRLF.
TEST(SavedLog, HeaderFromStoredSettings)
{
    // ResetType 0 is written as "Reset = auto". Only the file name of SystemFile is written:
    // "/home/me/fw/RX_v2.bin" gives "File = RX_v2.bin". "FWU ver" takes the program record's file
    // version, 2.3.0.1.
    TSets s{"/dev/ttyUSB0", "115200", "NMEA", "/home/me/fw/RX_v2.bin", 0, 1};
    EXPECT_EQ(savedLogText(s, ProgramFileInfo(), {"Execution is started - 10:00:00", "  NMEA connecting - done"}),
              "Com port = /dev/ttyUSB0\r\nReset = auto\r\nBaud rate = 115200\r\nProtocol = NMEA\r\nFile = RX_v2.bin\r\n"
              "FWU ver = 2.3.0.1\r\n---------------------------------\r\nExecution is started - 10:00:00\r\n"
              "  NMEA connecting - done\r\n");
    // A nonzero ResetType such as 5 reads as manual, and a bare name is written unchanged.
    s.ResetType = 5;
    s.SystemFile = "plain.bin";
    // With AbsentFileInfo the version field is left empty instead of dropped, and an empty log
    // still gets the whole header.
    const std::string manual = savedLogText(s, AbsentFileInfo(), {});
    EXPECT_NE(manual.find("Reset = manual\r\n"), std::string::npos);
    EXPECT_NE(manual.find("File = plain.bin\r\n"), std::string::npos);
    EXPECT_NE(manual.find("\r\nFWU ver = \r\n"), std::string::npos);
}

// versionsReportText puts the firmware line before the bootloader line, separated by "\r\r".
// finalReportText prefixes the success sentence and "\r\r", and separates the two version lines by
// a single "\r". Only the version and the date are shown; the third field never appears in the
// text.
TEST(Reports, VersionsTexts)
{
    // The time field "12:00:00" is set but is absent from every expected text below.
    const TVersionInfo fw{"2.14", "26/11/09", "12:00:00"};
    const TVersionInfo bl{"1.5", "01/02/08", ""};
    const struct Case {
        const char* name;
        TReceiverVersions v;
        std::string report;
        std::string final_;
    } cases[] = {
        {"firmware only", {{}, fw}, "Firmware version: 2.14 (26/11/09)",
         "Execution is successfully completed\r\rFirmware version: 2.14 (26/11/09)"},
        {"bootloader only", {bl, {}}, "Bootloader version: 1.5 (01/02/08)",
         "Execution is successfully completed\r\rBootloader version: 1.5 (01/02/08)"},
        {"both", {bl, fw}, "Firmware version: 2.14 (26/11/09)\r\rBootloader version: 1.5 (01/02/08)",
         "Execution is successfully completed\r\rFirmware version: 2.14 (26/11/09)\rBootloader version: 1.5 (01/02/08)"},
        {"neither", {}, "No data", "Execution is successfully completed"},
        {"a date without a version is not shown", {{"", "01/01/01", ""}, {"", "02/02/02", ""}}, "No data",
         "Execution is successfully completed"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(versionsReportText(c.v, false), c.report);
        EXPECT_EQ(finalReportText(c.v, false), c.final_);
    }
    // A true second argument selects the Russian texts.
    EXPECT_EQ(finalReportText({}, true), "Выполнение успешно завершено");
}

// checkStartValues checks the port, the protocol, the rate, then the resident callback, then the
// file, and returns the first failure. The callback runs only once the first three fields pass, so
// the resident is read only after cheap checks succeed.
TEST(StartChecks, FirstFailureWins)
{
    const struct Case {
        StartValues v;
        bool residentOk;
        StartCheck expected;
        // `residentAsked` records whether the callback was called at all, not only what it
        // returned.
        bool residentAsked;
    } cases[] = {
        {{"", "", "", ""}, false, StartCheck::PortEmpty, false},
        {{"/dev/ttyS0", "", "", ""}, false, StartCheck::ProtocolEmpty, false},
        {{"/dev/ttyS0", "NMEA", "", ""}, false, StartCheck::RateEmpty, false},
        {{"/dev/ttyS0", "NMEA", "9600", ""}, false, StartCheck::ResidentFailed, true},
        {{"/dev/ttyS0", "NMEA", "9600", ""}, true, StartCheck::FileEmpty, true},
        {{"/dev/ttyS0", "NMEA", "9600", "/fw.bin"}, true, StartCheck::Ok, true},
    };
    for (const auto& c : cases) {
        bool asked = false;
        // The lambda sets `asked` before returning the case's answer, so the call order is checked
        // as well as the result.
        EXPECT_EQ(checkStartValues(c.v, [&] { asked = true; return c.residentOk; }), c.expected);
        EXPECT_EQ(asked, c.residentAsked);
    }
}

// ProgramFileInfo is the version record the program reports for itself. Both the about form and
// the saved log header read it.
TEST(FileInfo, ProgramRecord)
{
    const TFileInfo info = ProgramFileInfo();
    EXPECT_TRUE(info.FixedInfoPresent);
    EXPECT_EQ(info.StringInfo.InternalName, "RX-5813 Firmware Updater");
    EXPECT_EQ(info.StringInfo.FileVersion, "2.3.0.1");
    EXPECT_EQ(info.StringInfo.ProductVersion, "1.0.0.0");
    EXPECT_EQ(info.StringInfo.Language.LanguageId, 0x0409);
    EXPECT_EQ(info.StringInfo.Language.CodePage, 0x04E4);
    EXPECT_TRUE(info.StringInfo.PrivateBuild.empty());
    EXPECT_EQ(VersionLabelText(info), "2.3 (build 0.1)");
    EXPECT_EQ(VersionLabelText(AbsentFileInfo()), "");
}
