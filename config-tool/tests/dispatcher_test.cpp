/*
 * Drives `LineDispatcher` with recording dialogs and checks where each received line goes. The
 * fixture registers every sink of `RecordingDialogs` in one `DialogDirectory`, and each sink turns
 * a call into an event string such as "main:ABC". Message boxes go to a `RecordingNotifier` and
 * are checked apart from the events. Later tests cover closed dialogs, display mode, the `&CONFSR`
 * echo check, the `&CONTSR` admin-code rule and batch limits.
 */
#include "RecordingDialogs.h"
#include "core/ConfigExchange.h"
#include "core/LineDispatcher.h"
#include "testing/RecordingNotifier.h"

#include <gtest/gtest.h>

namespace {

using Events = std::vector<std::string>;

// Members are built in declaration order, so `dispatcher` is declared last and its references
// point at the directory, record and notifier that are already constructed.
class Dispatcher : public ::testing::Test {
protected:
    Dispatcher() { dialogs.RegisterAll(directory); }

    // Events are cleared first so that each call returns only what this one line caused.
    Events run(std::string_view line)
    {
        dialogs.clear();
        dispatcher.DispatchLine(line);
        return dialogs.events();
    }

    DialogDirectory directory;
    PlainAdminCodeStore record;
    common::RecordingNotifier notifier;
    RecordingDialogs dialogs;
    LineDispatcher dispatcher{directory, record, notifier};
};

TEST_F(Dispatcher, RoutesByKeywordContainment)
{
    // The configuration sink reports this as the last request sent; the `&CONFSR` case below
    // echoes its "2,2,1234" part and so counts as agreeing.
    dialogs.lastConfsq = "&CONFSQ,CODE123,2,2,1234,150,CODE123\r\n";
    // The keyword is the text before the first comma, matched by containment: "xyz&UPDASRabc"
    // still reaches the `&UPDASR` sink, and a line with no comma reaches main. `$GNGSA` is parsed
    // as GLONASS when its first PRN is 65, and as GPS when it is 5 or empty. The NUL case shows
    // the whole 7 bytes are passed on.
    struct Case {
        std::string line;
        Events expected;
    } cases[] = {
        {"&REPOSR,a,b\r\n", {"report:&REPOSR,a,b\r\n"}},
        {"ABC", {"main:ABC"}},
        {"&REPORT\r\n", {"main:&REPORT\r\n"}},  // no comma: empty keyword
        {"&REPORT,1,2\r\n", {"history:&REPORT,1,2\r\n"}},
        {"&HISTGR,x\r\n", {"history:&HISTGR,x\r\n"}},
        {"xyz&UPDASRabc,1\r\n", {"updasr:xyz&UPDASRabc,1\r\n"}},
        {"&UPDASQ,1\r\n", {"updasq:&UPDASQ,1\r\n"}},
        {"&CONFGR,x,2,1\r\n", {"confgr:&CONFGR,x,2,1\r\n", "status:Recv &CONFGR"}},
        {"&CONFSR,2,2,1234,151,10,152,20\r\n",
         {"confsr:&CONFSR,2,2,1234,151,10,152,20\r\n", "main:&CONFSR,2,2,1234,151,10,152,20\r\n",
          "status:Recv &CONFSR"}},
        {"&CONTSR,1234567,10\r\n", {"portctl:&CONTSR,1234567,10\r\n"}},
        {"$GPTTF,35\r\n", {"ttf:35\r\n"}},
        {"$GPGGA,1\r\n", {"nmea:$GPGGA,1\r\n", "parse:gga"}},
        {"$GLGGA,1\r\n", {"nmea:$GLGGA,1\r\n", "parse:gga"}},
        {"$GPGSV,1\r\n", {"nmea:$GPGSV,1\r\n", "parse:gpsgsv"}},
        {"$GLGSV,1\r\n", {"nmea:$GLGSV,1\r\n", "parse:glogsv"}},
        {"$GPGSA,1\r\n", {"nmea:$GPGSA,1\r\n", "parse:gpsgsa"}},
        {"$GLGSA,1\r\n", {"nmea:$GLGSA,1\r\n", "parse:glogsa"}},
        {"$GNRMC,1\r\n", {"nmea:$GNRMC,1\r\n", "parse:rmc"}},
        {"$GNGSV,1\r\n", {"nmea:$GNGSV,1\r\n"}},  // append only
        {"$GPVTG,1\r\n", {"nmea:$GPVTG,1\r\n"}},
        {"$GNGSA,A,3,65,1,2*00\r\n", {"nmea:$GNGSA,A,3,65,1,2*00\r\n", "parse:glogsa"}},
        {"$GNGSA,A,3,5,1,2*00\r\n", {"nmea:$GNGSA,A,3,5,1,2*00\r\n", "parse:gpsgsa"}},
        {"$GNGSA,A,3,,1,2*00\r\n", {"nmea:$GNGSA,A,3,,1,2*00\r\n", "parse:gpsgsa"}},
        {"$GNGSA,A,3", {"nmea:$GNGSA,A,3", "parse:gpsgsa"}},
        {std::string("N\0L,1\r\n", 7), {std::string("main:N\0L,1\r\n", 12)}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(run(c.line), c.expected) << c.line;
    // None of these lines, the agreeing `&CONFSR` included, may raise a box.
    EXPECT_EQ(notifier.count(), 0u);
}

TEST_F(Dispatcher, GngsaFirstPrnNeverReadsPastTheLine)
{
    struct Case {
        std::string line;
        int prn;
    } cases[] = {{"$GNGSA,A,3,65,", 65}, {"$GNGSA,A,3,5,", 5}, {"$GNGSA,A,3,,", 0},
                 {"$GNGSA,A,3,7", 7},    {"$GNGSA,A,3,", 0},    {"$GNGSA", 0},
                 {"$GNGSA,A,3,x9,", 0},   {"$GNGSA,AAAAAAAAAAAA,3,65", 0}};
    // A missing or non-digit field gives 0. The last case gives 0 even though its fourth field is
    // 65, so a long second field stops the search.
    for (const auto& c : cases)
        EXPECT_EQ(LineDispatcher::GngsaFirstPrn(c.line), c.prn) << c.line;
}

TEST_F(Dispatcher, ClosedDialogsDropTheirLinesButConfigurationRepliesComplain)
{
    // Only the main sink is registered. Lines for the other dialogs are dropped without a box,
    // while each configuration reply gives one box and reaches no sink.
    DialogDirectory empty;
    empty.Register(static_cast<MainDialogSink*>(&dialogs));
    LineDispatcher d(empty, record, notifier);
    for (const char* line : {"&CONTSR,ABCDEFG,X,10,Y\r\n", "&HISTGR,1\r\n", "&REPORT,1\r\n", "$GPGGA,1\r\n",
                             "&UPDASQ,1\r\n", "&UPDASR,1\r\n", "&REPOSR,1\r\n"})
        d.DispatchLine(line);
    EXPECT_TRUE(dialogs.events().empty());
    EXPECT_EQ(notifier.count(), 0u);
    d.DispatchLine("&CONFSR,1\r\n");
    d.DispatchLine("&CONFGR,1\r\n");
    EXPECT_EQ(notifier.texts(), (std::vector<std::string>{"ConfigurationDlg is not activated\n",
                                                           "ConfigurationDlg is not activated\n"}));
    EXPECT_TRUE(dialogs.events().empty());
}

TEST_F(Dispatcher, DisplayOffDropsUnclaimedLinesButNotAnAgreeingConfsr)
{
    dialogs.lastConfsq = "&CONFSQ,CODE123,2,2,9,150,CODE123,151,00\r\n";
    // With display off, a line only main would show is dropped, but an agreeing `&CONFSR` still
    // reaches main and the status.
    dispatcher.SetDisplayMode(LineDispatcher::kDisplayOff);
    EXPECT_EQ(run("ABC\r\n"), Events{});
    EXPECT_EQ(run("&CONFSR,2,2,9,151,10,152,11,153,C,154,5\r\n"),
              (Events{"confsr:&CONFSR,2,2,9,151,10,152,11,153,C,154,5\r\n",
                      "main:&CONFSR,2,2,9,151,10,152,11,153,C,154,5\r\n", "status:Recv &CONFSR"}));
    dispatcher.SetDisplayMode(LineDispatcher::kDisplayOn);
    EXPECT_EQ(run("ABC\r\n"), Events{"main:ABC\r\n"});
}

TEST_F(Dispatcher, ConfsrThatDiffersIsReportedAndNotLogged)
{
    // The request echoes "2,2,9" but the reply has "2,2,8". The reply still reaches the
    // configuration sink, but not main or the status, and a box reports the mismatch.
    dialogs.lastConfsq = "&CONFSQ,CODE123,2,2,9,150,CODE123\r\n";
    EXPECT_EQ(run("&CONFSR,2,2,8,151,10\r\n"), Events{"confsr:&CONFSR,2,2,8,151,10\r\n"});
    EXPECT_EQ(notifier.texts(), std::vector<std::string>{"differ between requested data and responsed data \n"});
}

TEST(ConfsrEcho, ComparesTheEchoedPart)
{
    struct Case {
        const char* sent;
        const char* reply;
        bool agrees;
    } cases[] = {
        {"&CONFSQ,ADMIN12,2,2,1,150,ADMIN12\r\n", "&CONFSR,2,2,1,151,1,152,2\r\n", true},
        {"&CONFSQ,ADMIN12,2,2,1,150,ADMIN12\r\n", "&CONFSR,2,2,2,151,1\r\n", false},
        {"&CONFSQ,ADMIN12,2,2,1\r\n", "&CONFSR,2,2,1\r\n", true},  // neither marker: both empty
        {"", "&CONFSR,x\r\n", true},
        {"&CONFSQ,ADMIN12,2,150,", "&CONFSR,3,151,", false},
    };
    // The cases compare the request's fields between the code and ",150," with the reply's before
    // ",151,". Where neither marker is present, both parts are empty and count as agreeing.
    for (const auto& c : cases)
        EXPECT_EQ(tarvik::confsrEchoAgrees(c.sent, c.reply), c.agrees) << c.sent << " / " << c.reply;
}

// The admin code is taken only from the reply to our own control-10 request,
// and only when the first field is exactly seven characters.
TEST_F(Dispatcher, ContsrAdminCodeRule)
{
    struct Case {
        const char* line;
        bool pending;
        const char* code;  // admin code afterwards
        bool lengthError;
    } cases[] = {
        {"&CONTSR,ABCDEFG,X,10,Y\r\n", true, "ABCDEFG", false},
        {"&CONTSR,ABCDEFG,X,10,Y\r\n", false, "OLDCODE", false},  // nothing asked for
        {"&CONTSR,1234567,10\r\n", true, "OLDCODE", false},        // no ",10,"
        {"&CONTSR,10,\r\n", true, "OLDCODE", true},
        {"&CONTSR,abc,10,x\r\n", true, "OLDCODE", true},  // would have been "abc,10,"
        {"&CONTSR,ABCDEFGH,10,x\r\n", true, "OLDCODE", true},
    };
    for (const auto& c : cases) {
        record.SetAdminCode("OLDCODE");
        notifier.clear();
        // A request other than "10" leaves no admin-code request pending.
        if (c.pending)
            dispatcher.NotePortControlSent("10");
        else
            dispatcher.NotePortControlSent("3");
        const Events events = run(c.line);
        EXPECT_EQ(record.AdminCode(), c.code) << c.line;
        EXPECT_EQ(notifier.count(), c.lengthError ? 1u : 0u) << c.line;
        if (c.lengthError) {
            EXPECT_EQ(notifier.texts()[0], "Admin Code Length Error\n");
        }
        // An admin event comes only when the code changed, and the port-control sink gets the line
        // in every case.
        Events expected;
        if (std::string(c.code) != "OLDCODE")
            expected.push_back(std::string("admin:") + c.code);
        expected.push_back(std::string("portctl:") + c.line);
        EXPECT_EQ(events, expected) << c.line;
    }
}

TEST_F(Dispatcher, PendingAdminCodeRequestIsUsedOnceAndDiesWithItsDialog)
{
    record.SetAdminCode("OLDCODE");
    // A pending request is consumed by the first reply. Unregistering the port-control handler or
    // resetting the connection also discards it, so the later replies leave "NEWCOD1".
    dispatcher.NotePortControlSent("10");
    run("&CONTSR,NEWCOD1,D,10,V\r\n");
    run("&CONTSR,NEWCOD2,D,10,V\r\n");  // a second reply: not asked for
    EXPECT_EQ(record.AdminCode(), "NEWCOD1");

    dispatcher.NotePortControlSent("10");
    directory.Unregister(static_cast<PortControlHandler*>(&dialogs));
    directory.Register(static_cast<PortControlHandler*>(&dialogs));  // closed and opened again
    run("&CONTSR,NEWCOD3,D,10,V\r\n");
    EXPECT_EQ(record.AdminCode(), "NEWCOD1");

    dispatcher.NotePortControlSent("10");
    dispatcher.ResetConnection();
    run("&CONTSR,NEWCOD4,D,10,V\r\n");
    EXPECT_EQ(record.AdminCode(), "NEWCOD1");
}

TEST_F(Dispatcher, BatchOver2000PiecesReportsOnceAndDispatchesAll)
{
    LineSplitter splitter;
    std::string bytes;
    // These 2001 lines are one piece over the limit: the box comes once, yet every line still
    // reaches main, so the joined text equals the input.
    for (int i = 0; i < 2001; ++i)
        bytes += "L" + std::to_string(i) + "\r\n";
    LineBatch batch;
    splitter.SplitLines(bytes, batch);
    dispatcher.DispatchBatch(batch);
    EXPECT_EQ(notifier.texts(), std::vector<std::string>{"separated string numbers exceeds max number\n"});
    EXPECT_EQ(dialogs.mainText(), bytes);
}

TEST_F(Dispatcher, BatchStopsWhenToldTo)
{
    LineSplitter splitter;
    LineBatch batch;
    splitter.SplitLines("A\r\nB\r\nC\r\n", batch);
    int asked = 0;
    // The predicate is asked before each line: it returns true for A and B, then false on the
    // third call, so C is never dispatched.
    dispatcher.DispatchBatch(batch, [&] { return ++asked <= 2; });
    EXPECT_EQ(dialogs.mainText(), "A\r\nB\r\n");
}

// A handler may close its own or another dialog (a box lets the user do it):
// later steps of the same line must not reach it.
TEST_F(Dispatcher, DialogClosedDuringHandlingIsNotUsedAfterwards)
{
    // The handler unregisters itself while handling `&CONFGR`. `calls` staying at "confgr" shows
    // the status step of that same line is skipped, and the second line finds no handler and
    // raises the box.
    struct ClosingConfig : ConfigurationHandler {
        DialogDirectory* dir = nullptr;
        std::vector<std::string> calls;
        void OnConfgrReply(std::string_view) override
        {
            calls.push_back("confgr");
            dir->Unregister(static_cast<ConfigurationHandler*>(this));
        }
        void OnConfsrReply(std::string_view) override {}
        std::string LastConfsq() const override { return {}; }
        void SetStatusText(const std::string& t) override { calls.push_back(t); }
    } closing;
    closing.dir = &directory;
    directory.Register(static_cast<ConfigurationHandler*>(&closing));
    dispatcher.DispatchLine("&CONFGR,1\r\n");
    EXPECT_EQ(closing.calls, std::vector<std::string>{"confgr"});
    dispatcher.DispatchLine("&CONFGR,1\r\n");
    EXPECT_EQ(notifier.texts(), std::vector<std::string>{"ConfigurationDlg is not activated\n"});
}

} // namespace
