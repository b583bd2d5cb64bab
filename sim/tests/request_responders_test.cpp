// The simulated tracker's answers to history, report and port-control requests.
#include "tracker/RequestResponders.h"

#include <gtest/gtest.h>

#include <sstream>

using namespace sim;

namespace {

// Splits a reply into lines without their CR LF, flagging a reply whose last part lacks one.
std::vector<std::string> lines(const std::string& text)
{
    std::vector<std::string> out;
    std::size_t at = 0;
    while (at < text.size()) {
        const std::size_t end = text.find("\r\n", at);
        EXPECT_NE(end, std::string::npos);
        out.push_back(text.substr(at, end - at));
        at = end + 2;
    }
    return out;
}

} // namespace

TEST(RequestResponders, HistoryStampsRunFromStartToStop)
{
    HistoryOptions options;
    options.lines = 5;
    const auto reply = lines(historyReply(parseTrackerLine("&HISTGQ,ADMIN01,DEV42,310126,230000,010226,010000"), options));
    ASSERT_EQ(reply.size(), 5u);
    EXPECT_EQ(reply.front().rfind("&HISTGR,DEV42,1,310126,230000,", 0), 0u) << reply.front();
    EXPECT_EQ(reply[2].rfind("&HISTGR,DEV42,3,010226,000000,", 0), 0u) << reply[2];
    EXPECT_EQ(reply.back().rfind("&HISTGR,DEV42,5,010226,010000,", 0), 0u) << reply.back();
    for (const auto& l : reply)
        EXPECT_EQ(parseTrackerLine(l).fields.size(), 7u) << l;
}

// With empty time fields the stamps stay empty. reportEvery 4 adds a REPORT after every fourth
// HISTGR: indices 0–3, REPORT 1 at 4, 5–8, REPORT 2 at 9, then 10–11, making 12 lines.
TEST(RequestResponders, HistoryWithFreeTextFieldsAndReports)
{
    HistoryOptions options;
    options.lines = 10;
    options.reportEvery = 4;
    const auto reply = lines(historyReply(parseTrackerLine("&HISTGQ,A,D,,,,"), options));
    ASSERT_EQ(reply.size(), 12u);
    EXPECT_EQ(reply[4], "&REPORT,D,1,ALARM");
    EXPECT_EQ(reply[9], "&REPORT,D,2,ALARM");
    EXPECT_EQ(reply[0].rfind("&HISTGR,D,1,,,", 0), 0u);
}

TEST(RequestResponders, PortControlReplies)
{
    const auto request = parseTrackerLine("&CONTSQ,OLDCODE,DEV42,10,NEWCODE");
    struct Case {
        ContsrFault fault;
        const char* reply;
    };
    // Each fault changes the reply to the same request. Silent yields no text at all.
    const Case cases[] = {
        {ContsrFault::None, "&CONTSR,NEWCODE,DEV42,10,NEWCODE\r\n"},
        {ContsrFault::ShortCode, "&CONTSR,NEW,DEV42,10,NEWCODE\r\n"},
        {ContsrFault::TenInLastField, "&CONTSR,OK,DEV42,NEWCODE,10,\r\n"},
        {ContsrFault::Silent, ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(portControlReply(request, {"", c.fault}), c.reply);
    // A configured code replaces the code the request asked for in the reply's first field.
    EXPECT_EQ(portControlReply(request, {"CODE777", ContsrFault::None}), "&CONTSR,CODE777,DEV42,10,NEWCODE\r\n");
    // With a port other than 10, the reply echoes the old code and the request's fields.
    EXPECT_EQ(portControlReply(parseTrackerLine("&CONTSQ,OLDCODE,DEV42,3,1"), {}), "&CONTSR,OLDCODE,DEV42,3,1\r\n");
    // A count of 2 gives two identical position lines, numbered 1 and 2.
    EXPECT_EQ(reportReply(parseTrackerLine("&REPOSQ,ABC,DEV42"), {2}),
              "&REPOSR,DEV42,1,3723.2475N,12702.1100E,045,1\r\n&REPOSR,DEV42,2,3723.2475N,12702.1100E,045,1\r\n");
}
