// The request lines, the checks before sending and the history file rules.
#include "core/HistoryFile.h"
#include "core/ToolRequests.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdlib.h>

using namespace tarvik;

TEST(ToolRequests, LinesCarryTheirFieldsInOrder)
{
    // With no times given, the history request still carries four empty fields after the device
    // id, which gives four trailing commas.
    EXPECT_EQ(buildHistoryRequest("ADMIN01", "DEV42", {}), "&HISTGQ,ADMIN01,DEV42,,,,\r\n");
    EXPECT_EQ(buildHistoryRequest("ADMIN01", "DEV42", {"010126", "000000", "020126", "235959"}),
              "&HISTGQ,ADMIN01,DEV42,010126,000000,020126,235959\r\n");
    EXPECT_EQ(buildPortControlRequest("ADMIN01", "DEV42", "3", "1"), "&CONTSQ,ADMIN01,DEV42,3,1\r\n");
    // Empty port control fields keep their commas, so the line always has the same number of
    // fields.
    EXPECT_EQ(buildPortControlRequest("ADMIN01", "DEV42", "", ""), "&CONTSQ,ADMIN01,DEV42,,\r\n");
    EXPECT_EQ(buildReportRequest("ABC", "DEV42"), "&REPOSQ,ABC,DEV42\r\n");
}

TEST(ToolRequests, NoFieldCanEndTheLineEarly)
{
    // A CR LF inside a field would make the tracker read a second command.
    const std::string line = buildPortControlRequest("ADMIN01", "D\r\n&CONTSQ,X", "1\n0", "5\r");
    // CR and LF are deleted from each field, not replaced: "1\n0" becomes "10" and "5\r" becomes
    // "5". The ampersand and comma inside the device id stay.
    EXPECT_EQ(line, "&CONTSQ,ADMIN01,D&CONTSQ,X,10,5\r\n");
    // The first CR is the second-to-last character, so the closing CR LF is the only line break.
    EXPECT_EQ(line.find('\r'), line.size() - 2);
    // A device id made only of a line feed ends up as an empty field.
    EXPECT_EQ(buildReportRequest("A\rB", "\n"), "&REPOSQ,AB,\r\n");
}

TEST(ToolRequests, PortControlRefusalNeverShowsTheAppliedCode)
{
    struct Case {
        const char* typed;
        const char* applied;
        std::optional<std::string> box;
    };
    // An empty code typed against an applied one is reported as incorrect, not too short. A
    // 3-character code equal to the applied one is still refused for its length. Comparison is
    // case-sensitive, and "%s" text is echoed literally.
    const Case cases[] = {
        {"", "", std::string("Admin Code is must be 7 digits.\n")},
        {"ABC1234", "", std::string("Admin Code is incorrect. [ABC1234]")},
        {"WRONG12", "SECRET1", std::string("Admin Code is incorrect. [WRONG12]")},
        {"secret1", "SECRET1", std::string("Admin Code is incorrect. [secret1]")},
        {"", "SECRET1", std::string("Admin Code is incorrect. []")},
        {"ABC", "ABC", std::string("Admin Code is must be 7 digits.\n")},
        {"%s%s%s", "SECRET1", std::string("Admin Code is incorrect. [%s%s%s]")},
        {"SECRET1", "SECRET1", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.typed) + " / " + c.applied);
        const auto box = portControlRefusal(c.typed, c.applied);
        EXPECT_EQ(box, c.box);
        // Whenever an applied code exists and differs from the typed one, the box text must not
        // contain the applied code.
        if (box && std::string(c.applied).size() > 0 && std::string(c.typed) != c.applied) {
            EXPECT_EQ(box->find(c.applied), std::string::npos);
        }
    }
}

TEST(ToolRequests, ReportRefusals)
{
    // An empty admin code is reported before the device id is looked at, even when both are empty.
    EXPECT_EQ(reportRequestRefusal("", "DEV"), "Admin Code is not exist");
    EXPECT_EQ(reportRequestRefusal("", ""), "Admin Code is not exist");
    EXPECT_EQ(reportRequestRefusal("ABC", ""), "Device id is not exist");
    EXPECT_EQ(reportRequestRefusal("ABC", "DEV"), std::nullopt);
}

TEST(HistoryFile, SaveNameGetsTxtUnlessItsExtensionIsExactlyTxt)
{
    // ".txt" is added unless the last extension is exactly lowercase ".txt". Upper case, a lone
    // trailing dot and an earlier ".txt" all still get it, and a directory's extension is ignored.
    const std::pair<const char*, const char*> cases[] = {
        {"/d/a", "/d/a.txt"},
        {"/d/a.txt", "/d/a.txt"},
        {"/d/a.TXT", "/d/a.TXT.txt"},
        {"/d/a.log", "/d/a.log.txt"},
        {"/d/a.", "/d/a..txt"},
        {"/d/a.txt.bak", "/d/a.txt.bak.txt"},
        {"/d.txt/a", "/d.txt/a.txt"},
        {"a.txt", "a.txt"},
    };
    for (const auto& [chosen, expected] : cases)
        EXPECT_EQ(historySaveName(chosen), expected) << chosen;
}

TEST(HistoryFile, WriteCreatesAnewAndReportsFailure)
{
    char pattern[] = "/tmp/tarvik-hist-XXXXXX";
    const std::string dir = ::mkdtemp(pattern);
    const std::string path = dir + "/log.txt";
    auto read = [](const std::string& p) {
        std::ifstream in(p, std::ios::binary);
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    };
    // The shorter second write leaves no trace of the longer first one, so the file is truncated
    // and not overwritten in place.
    EXPECT_EQ(writeFileAnew(path, "a longer old content\r\n"), "");
    EXPECT_EQ(writeFileAnew(path, "new\r\n"), "");
    EXPECT_EQ(read(path), "new\r\n");
    // Writing empty content leaves an existing file of size zero instead of removing it.
    EXPECT_EQ(writeFileAnew(path, ""), "");
    EXPECT_TRUE(std::filesystem::exists(path));
    EXPECT_EQ(std::filesystem::file_size(path), 0u);

    // A failed write returns a message that names the path, and it does not create the missing
    // folder.
    const std::string error = writeFileAnew(dir + "/missing/log.txt", "x");
    EXPECT_NE(error.find(dir + "/missing/log.txt"), std::string::npos) << error;
    EXPECT_FALSE(std::filesystem::exists(dir + "/missing"));
    std::filesystem::remove_all(dir);
}
