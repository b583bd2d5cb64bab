// The Upgrade Flash behaviour without widgets, against the tracker simulator's
// upgrade state machine in memory (the pty runs are in the dialog tests). The
// simulator's reply and request layouts are test conventions, not the tracker's
// documented format.
#include "core/FlashController.h"
#include "testing/RecordingNotifier.h"
#include "tracker/UpgradeTracker.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <deque>
#include <fcntl.h>
#include <sys/stat.h>
#include <thread>
#include <filesystem>
#include <fstream>
#include <functional>
#include <unistd.h>
#include <utility>

using namespace tarvik;
using namespace upgrade;

namespace {

std::string pattern(std::size_t n)
{
    std::string s(n, '\0');
    for (std::size_t i = 0; i < n; ++i)
        s[i] = static_cast<char>((i * 7 + 3) % 256);
    return s;
}

struct Harness : FlashLink, ReplyTimer, FlashView, FileChooser {
    sim::UpgradeTracker tracker;
    std::deque<std::string> toTool;
    std::string rx;
    bool open = true;
    bool cutNext = false;  // the next frame does not go out whole
    bool running = false;
    int starts = 0;
    std::vector<std::string> log;
    std::vector<std::string> progress;
    std::string pathShown;
    int focus = 0;
    std::optional<std::string> choice;
    std::vector<std::string> frames;

    explicit Harness(sim::UpgradeTrackerOptions o = {}) : tracker(std::move(o)) {}

    bool writeFrame(std::span<const std::uint8_t> f) override
    {
        frames.emplace_back(f.begin(), f.end());
        if (!open || std::exchange(cutNext, false))
            return false;
        for (auto& w : tracker.receive(frames.back()))
            toTool.push_back(w.bytes);
        return true;
    }
    bool isOpen() const override { return open; }
    void start() override { running = true; ++starts; }
    void stop() override { running = false; }
    void appendLog(const std::string& t) override { log.push_back(t); }
    void showProgress(std::uint32_t s, std::uint32_t t) override { progress.push_back(progressText(s, t)); }
    void showFilePath(const std::string& p) override { pathShown = p; }
    void resetProgress(std::uint32_t t) override { progress.push_back(progressText(0, t)); }
    void focusDialog() override { ++focus; }
    std::optional<std::string> chooseFile() override { return choice; }
    std::string trackerFileName(const std::string& bareName) override { return bareName; }

    // Hands the tracker's bytes to the controller line by line, as the
    // dispatcher would; returns the number of lines delivered.
    int pump(FlashController& c, int maxLines = 1 << 30)
    {
        int lines = 0;
        while (lines < maxLines) {
            std::size_t end = rx.find("\r\n");
            if (end == std::string::npos) {
                if (toTool.empty())
                    break;
                rx += toTool.front();
                toTool.pop_front();
                continue;
            }
            const std::string line = rx.substr(0, end + 2);
            rx.erase(0, end + 2);
            const std::string keyword = line.substr(0, line.find(','));
            if (keyword.find("&UPDASQ") != std::string::npos)
                c.onUpdasq(line);
            else if (keyword.find("&UPDASR") != std::string::npos)
                c.onUpdasr(line);
            ++lines;
        }
        return lines;
    }
};

class Flash : public ::testing::Test {
protected:
    std::filesystem::path dir =
        std::filesystem::temp_directory_path() / ("flash_controller_test_" + std::to_string(::getpid()));
    PlainAdminCodeStore admin;
    std::string device = "stale-dev";
    std::unique_ptr<Harness> h = std::make_unique<Harness>();
    common::RecordingNotifier boxes;
    std::unique_ptr<FlashController> c;

    void SetUp() override
    {
        std::filesystem::create_directories(dir);
        admin.SetAdminCode("stale-admin");
        make();
    }
    void TearDown() override { std::filesystem::remove_all(dir); }
    void make(sim::UpgradeTrackerOptions o = {})
    {
        c.reset();
        h = std::make_unique<Harness>(std::move(o));
        c = std::make_unique<FlashController>(admin, device, *h, *h, *h, *h, boxes);
    }
    // A fresh controller that started `content` and took `lines` tracker lines.
    void startedAndTook(const std::string& content, int lines)
    {
        make();
        boxes.clear();
        openFile(file("fw.bin", content));
        c->onStart("p");
        ASSERT_EQ(h->pump(*c, lines), lines);
    }
    std::string file(const std::string& name, const std::string& content)
    {
        const auto p = (dir / name).string();
        std::ofstream(p, std::ios::binary) << content;
        return p;
    }
    void openFile(const std::string& path)
    {
        h->choice = path;
        c->onOpen("1234567", "123456");
    }
};

} // namespace

TEST_F(Flash, OpenChecks)
{
    const std::string good = file("good.bin", pattern(10));
    struct Case {
        const char* what;
        std::string adminBox, deviceBox;
        std::optional<std::string> chosen;
        const char* box;  // nullptr: no box
        bool loaded;
    };
    const Case cases[] = {
        {"empty admin", "", "123456", good, kTextAdminMissing, false},
        {"empty device", "1234567", "", good, kTextDeviceMissing, false},
        {"cancelled", "1234567", "123456", std::nullopt, nullptr, false},
        {"BIN", "1234567", "123456", file("a.BIN", "x"), kTextBadExtension, false},
        {"Bin", "1234567", "123456", file("a.Bin", "x"), kTextBadExtension, false},
        {"no extension", "1234567", "123456", file("abin", "x"), kTextBadExtension, false},
        {"dot in directory only", "1234567", "123456", file("x.bin.d", "x"), kTextBadExtension, false},
        {"missing file", "1234567", "123456", (dir / "gone.bin").string(), "", false},
        {"too big", "1234567", "123456", file("big.bin", std::string(1000000, 'x')), "", false},
        {"ids too long", std::string(300, 'a'), "12", good, "", false},
        {"good", "1234567", "123456", good, nullptr, true},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.what);
        make();
        boxes.clear();
        h->choice = k.chosen;
        c->onOpen(k.adminBox, k.deviceBox);
        // The boxes land in the tool-wide values whatever happens next.
        EXPECT_EQ(admin.AdminCode(), k.adminBox);
        EXPECT_EQ(device, k.deviceBox);
        if (k.box == nullptr) {
            EXPECT_EQ(boxes.count(), 0u);
        } else {
            ASSERT_EQ(boxes.count(), 1u);
            if (*k.box) {
                EXPECT_EQ(boxes.texts()[0], k.box);
            }
        }
        EXPECT_EQ(c->transfer().hasImage(), k.loaded);
        EXPECT_EQ(h->pathShown, k.loaded ? good : "");
    }
}

// Open must not block on what is not a regular file. A guard opens the FIFO's
// other end after a while, so that a blocking open fails the test instead of
// hanging it.
TEST_F(Flash, OpenRefusesAFifoOrDirectoryWithoutBlocking)
{
    const std::string good = file("good.bin", pattern(10));
    openFile(good);
    ASSERT_TRUE(c->transfer().hasImage());
    const std::string fifo = (dir / "x.bin").string();
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    std::filesystem::create_directory(dir / "d.bin");

    std::atomic<bool> done{false};
    std::thread guard([&] {
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(2);
        while (!done && std::chrono::steady_clock::now() < until)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        while (!done) {
            const int fd = ::open(fifo.c_str(), O_WRONLY | O_NONBLOCK);  // succeeds only with a reader waiting
            if (fd >= 0)
                ::close(fd);
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
    });
    for (const std::string& chosen : {fifo, (dir / "d.bin").string()}) {
        SCOPED_TRACE(chosen);
        boxes.clear();
        const auto began = std::chrono::steady_clock::now();
        openFile(chosen);
        EXPECT_LT(std::chrono::steady_clock::now() - began, std::chrono::seconds(1)) << "Open blocked";
        ASSERT_EQ(boxes.count(), 1u);
        EXPECT_NE(boxes.texts()[0].find("not a regular file"), std::string::npos) << boxes.texts()[0];
        EXPECT_EQ(c->transfer().filePath(), good);  // the previous file stays
    }
    done = true;
    guard.join();
}

TEST_F(Flash, RefusedOpenKeepsThePreviousFile)
{
    const std::string first = file("first.bin", pattern(3000));
    openFile(first);
    ASSERT_TRUE(c->transfer().hasImage());
    c->onStart("p");
    h->pump(*c, 3);  // one data block out
    ASSERT_EQ(c->transfer().sentLength(), 1024u);
    c->onTimer();  // the exchange ends; its counters stay
    h->choice = std::nullopt;
    c->onOpen("1234567", "123456");  // cancelled
    EXPECT_EQ(c->transfer().sentLength(), 1024u);
    for (const std::string& bad : {file("second.BIN", "x"), (dir / "missing.bin").string()}) {
        openFile(bad);
        EXPECT_EQ(c->transfer().fileName(), "first.bin");
        EXPECT_EQ(c->transfer().filePath(), first);
        EXPECT_EQ(c->transfer().totalLength(), 3000u);
        EXPECT_EQ(c->transfer().sentLength(), 1024u);
        EXPECT_EQ(h->pathShown, first);
    }
    // The same file opened again is fine, and starts from byte 0.
    boxes.clear();
    openFile(first);
    EXPECT_EQ(boxes.count(), 0u);
    EXPECT_EQ(c->transfer().sentLength(), 0u);
}

TEST_F(Flash, StartChecks)
{
    h->choice = std::nullopt;
    c->onStart("/some/path.bin");  // ids still the stale ones, no Open yet
    EXPECT_EQ(boxes.texts().back(), kTextSelectFile);

    openFile(file("fw.bin", pattern(5)));
    c->onStart("");
    EXPECT_EQ(boxes.texts().back(), kTextSelectFile);

    admin.SetAdminCode("");
    c->onStart("x");
    EXPECT_EQ(boxes.texts().back(), kTextAdminMissing);
    admin.SetAdminCode("1234567");
    device.clear();
    c->onStart("x");
    EXPECT_EQ(boxes.texts().back(), kTextDeviceMissing);
    device = "123456";

    h->open = false;
    c->onStart("x");
    EXPECT_EQ(boxes.texts().back(), kTextSerialNotConnected);
    EXPECT_FALSE(h->running);
    EXPECT_TRUE(h->frames.empty());
    EXPECT_EQ(h->starts, 0);
}

TEST_F(Flash, ExchangeByFileSize)
{
    for (std::size_t size : {0u, 1u, 1023u, 1024u, 1025u, 2048u, 2500u}) {
        SCOPED_TRACE(size);
        make();
        boxes.clear();
        const std::string content = pattern(size);
        openFile(file("fw.bin", content));
        c->onStart("shown path, ignored");
        h->pump(*c);
        EXPECT_TRUE(h->tracker.complete());
        EXPECT_EQ(h->tracker.image(), content);
        EXPECT_EQ(h->tracker.problems(), std::vector<std::string>{});
        EXPECT_EQ(h->tracker.framesOf(4), static_cast<int>(size / 1024 + 1));
        EXPECT_EQ(boxes.texts(), std::vector<std::string>{kTextComplete});
        EXPECT_EQ(h->focus, 1);
        EXPECT_FALSE(h->running);
        EXPECT_EQ(h->progress.back(), progressText(static_cast<std::uint32_t>(size), static_cast<std::uint32_t>(size)));
    }
}

TEST_F(Flash, LogOfA2500ByteRun)
{
    openFile(file("fw.bin", pattern(2500)));
    c->onStart("p");
    h->pump(*c);
    const std::vector<std::string> expected = {
        "send &UPDASQ (Update ID : 1) \n",
        "recv &UPDASR,123456,1\r\n",
        kTextAwaitingRequest,
        "recv &UPDASQ,1234567,123456,1,000006,fw.bin,52\r\n",
        "send &UPDASQ (Update ID : 2) \n",
        "send &UPDASQ (Update ID : 3) \n",
        "recv &UPDASR,123456,3\r\n",
        "send &UPDASQ (Update ID : 4) \n",
        "recv &UPDASR,123456,4\r\n",
        "send &UPDASQ (Update ID : 4) \n",
        "recv &UPDASR,123456,4\r\n",
        "send &UPDASQ (Update ID : 4) \n",
        "recv &UPDASR,123456,4\r\n",
        "send &UPDASQ (Update ID : 5) \n",
        "recv &UPDASR,123456,5\r\n",
    };
    EXPECT_EQ(h->log, expected);
    EXPECT_EQ(h->progress, (std::vector<std::string>{"0 / 2500 bytes", "0 / 2500 bytes", "1024 / 2500 bytes",
                                                     "2048 / 2500 bytes", "2500 / 2500 bytes"}));
}

TEST_F(Flash, RepliesThatOnlyLogKeepTheTimerRunning)
{
    // Frame numbers: 1 name, 2 A, 3 info, 4.. data.
    for (char status : {'0', '2', '6', '9', 'X'}) {
        SCOPED_TRACE(status);
        make({.faults = {{.frame = 4, .kind = sim::UpgradeFault::Kind::Status, .status = status}}});
        boxes.clear();
        openFile(file("fw.bin", pattern(2500)));
        c->onStart("p");
        h->pump(*c);
        EXPECT_TRUE(h->running);
        EXPECT_EQ(h->tracker.framesOf(4), 1);
        c->onTimer();
        EXPECT_FALSE(h->running);
        EXPECT_EQ(boxes.texts(), std::vector<std::string>{kTextNoReply});
        // A late status 4 still continues the transfer.
        h->toTool.push_back("&UPDASR,123456,4\r\n");
        h->pump(*c);
        EXPECT_TRUE(h->tracker.complete());
        EXPECT_EQ(h->tracker.image(), pattern(2500));
    }
}

TEST_F(Flash, SilentTrackerLeavesTheStateForALateReply)
{
    make({.faults = {{.frame = 5, .kind = sim::UpgradeFault::Kind::Silent}}});
    openFile(file("fw.bin", pattern(3000)));
    c->onStart("p");
    h->pump(*c);
    EXPECT_TRUE(h->running);
    c->onTimer();
    EXPECT_EQ(boxes.texts(), std::vector<std::string>{kTextNoReply});
    EXPECT_EQ(c->transfer().sentLength(), 2048u);
}

// The port lost while an upgrade runs fails it at once; with none running
// (before Start, after the end or a time-out) it says nothing.
TEST_F(Flash, PortLostFailsARunningUpgradeOnce)
{
    struct Case {
        const char* when;
        int linesBefore;  // tracker lines handled before the loss; -1: not started
        bool fails;
    } cases[] = {
        {"before Start", -1, false},
        {"awaiting the first reply", 0, true},
        {"after status 1, awaiting the request", 1, true},
        {"after the end", 1 << 30, false},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.when);
        make();
        boxes.clear();
        openFile(file("fw.bin", pattern(3000)));
        if (k.linesBefore >= 0) {
            c->onStart("p");
            h->pump(*c, k.linesBefore);
        }
        boxes.clear();
        c->onPortLost();
        EXPECT_FALSE(h->running);
        EXPECT_EQ(boxes.texts(), k.fails ? std::vector<std::string>{kTextPortLostInFlash} : std::vector<std::string>{});
        c->onPortLost();  // told once
        EXPECT_EQ(boxes.count(), k.fails ? 1u : 0u);
    }
    // Nor after the reply time-out told its own story.
    make({.faults = {{.frame = 5, .kind = sim::UpgradeFault::Kind::Silent}}});
    openFile(file("fw.bin", pattern(3000)));
    c->onStart("p");
    h->pump(*c);
    c->onTimer();
    boxes.clear();
    c->onPortLost();
    EXPECT_EQ(boxes.count(), 0u);
}

TEST_F(Flash, SecondRequestResendsTwoAndThreeAndKeepsTheCounters)
{
    make({.faults = {{.frame = 5, .kind = sim::UpgradeFault::Kind::Request}}});
    openFile(file("fw.bin", pattern(2500)));
    c->onStart("p");
    h->pump(*c);
    EXPECT_EQ(h->tracker.framesOf(2), 2);
    EXPECT_EQ(h->tracker.framesOf(3), 2);
    EXPECT_EQ(h->tracker.framesOf(4), 3);  // no block sent twice
    EXPECT_TRUE(h->tracker.complete());
    EXPECT_EQ(h->tracker.image(), pattern(2500));
}

TEST_F(Flash, NoImageSendsNothing)
{
    c->onUpdasq("&UPDASQ,1234567,123456,1,000006,fw.bin,52\r\n");
    c->onUpdasr("&UPDASR,123456,3\r\n");
    EXPECT_TRUE(h->frames.empty());
    EXPECT_FALSE(h->running);
    // With nothing started, the status 3 is no reply to anything of this dialog.
    EXPECT_EQ(h->log, (std::vector<std::string>{"recv &UPDASQ,1234567,123456,1,000006,fw.bin,52\r\n", kTextNoImage,
                                                "recv &UPDASR,123456,3\r\n", kTextStrayReply}));
    EXPECT_EQ(boxes.count(), 0u);
}

TEST_F(Flash, CancelForgetsTheFileAndStopsTheTimer)
{
    openFile(file("fw.bin", pattern(2500)));
    c->onStart("p");
    h->pump(*c, 3);  // status 1, request, status 3 handled: one data frame out
    EXPECT_TRUE(h->running);
    c->onCancel();
    EXPECT_FALSE(h->running);
    EXPECT_FALSE(c->transfer().hasImage());
}

TEST_F(Flash, ShortAndOddLinesAreSafe)
{
    openFile(file("fw.bin", pattern(10)));
    for (const char* line : {"&UPDASR", "&UPDASR,", "&UPDASQ", "&UPDASR,123456,\r\n"})
        c->onUpdasr(line);
    EXPECT_TRUE(h->frames.empty());
    c->onUpdasq("&UPDASQ,");  // a short request is still answered
    EXPECT_EQ(h->frames.size(), 2u);
}

// A second Start while an exchange runs sends nothing and resets nothing, and
// an Open then changes neither the file nor the codes,
// wherever in the exchange it lands: the tracker gets one whole image in order
// and the user one success box.
TEST_F(Flash, StartWhileAnExchangeRunsSendsNothing)
{
    // Tracker lines handled before the second Start, with a 2500-byte image:
    // status 1, the request, status 3, then status 4 for each data frame and
    // frame 5 after the third.
    const struct {
        const char* state;
        int linesBefore;
    } cases[] = {
        {"announced: frame 1 out", 0},
        {"after status 1, awaiting the request", 1},
        {"described: frames 2 and 3 out", 2},
        {"sending: the first data frame out", 3},
        {"sending: the last data frame out", 5},
        {"ending: frame 5 out", 6},
    };
    const std::string content = pattern(2500);
    for (const auto& k : cases) {
        SCOPED_TRACE(k.state);
        ASSERT_NO_FATAL_FAILURE(startedAndTook(content, k.linesBefore));
        const std::size_t framesBefore = h->frames.size();
        const std::uint32_t sentBefore = c->transfer().sentLength();
        const bool timerBefore = h->running;
        const int startsBefore = h->starts;

        c->onStart("p");
        EXPECT_EQ(h->frames.size(), framesBefore);
        EXPECT_EQ(c->transfer().sentLength(), sentBefore);
        EXPECT_EQ(h->running, timerBefore);
        EXPECT_EQ(h->starts, startsBefore);
        EXPECT_EQ(h->log.back(), kTextStartWhileRunning);
        EXPECT_EQ(boxes.count(), 0u);

        // Nor does Open change the file or the codes the frames carry.
        h->choice = file("other.bin", pattern(700));
        c->onOpen("7654321", "other-dev");
        EXPECT_EQ(h->frames.size(), framesBefore);
        EXPECT_EQ(c->transfer().sentLength(), sentBefore);
        EXPECT_EQ(admin.AdminCode(), "1234567");
        EXPECT_EQ(device, "123456");
        EXPECT_EQ(h->log.back(), kTextOpenWhileRunning);
        EXPECT_EQ(boxes.count(), 0u);

        h->pump(*c);
        EXPECT_EQ(h->tracker.framesOf(1), 1);
        EXPECT_TRUE(h->tracker.complete());
        EXPECT_EQ(h->tracker.image(), content);
        EXPECT_EQ(h->tracker.problems(), std::vector<std::string>{});
        EXPECT_EQ(boxes.texts(), std::vector<std::string>{kTextComplete});
    }
}

// Once the exchange has ended, Start begins again from frame 1 with the
// counters reset, and the new exchange runs to its end.
TEST_F(Flash, StartAfterTheExchangeEndedBeginsAgain)
{
    using K = sim::UpgradeFault::Kind;
    // What the tracker sent before the link or the dialog went is gone with it.
    const auto dropUnread = [this] {
        h->toTool.clear();
        h->rx.clear();
    };
    const struct {
        const char* end;
        sim::UpgradeTrackerOptions tracker;
        std::function<void()> endIt;
        std::vector<std::string> boxes;
    } cases[] = {
        {"success box", {}, [this] { h->pump(*c); }, {kTextComplete}},
        {"time-out",
         {.faults = {{.frame = 4, .kind = K::Status, .status = '2'}}},  // the first data frame's reply only logs
         [this] {
             h->pump(*c);
             c->onTimer();
         },
         {kTextNoReply}},
        {"frame cut short",
         {},
         [this] {
             h->pump(*c, 3);
             h->cutNext = true;
             h->pump(*c, 1);
         },
         {kTextFrameCut}},
        {"lost port",
         {},
         [&] {
             h->pump(*c, 3);
             dropUnread();
             c->onPortLost();
         },
         {kTextPortLostInFlash}},
        {"CLOSE, then Open",
         {},
         [&] {
             h->pump(*c, 3);
             dropUnread();
             c->onCancel();
             openFile((dir / "fw.bin").string());
         },
         {}},
    };
    const std::string content = pattern(2500);
    for (const auto& k : cases) {
        SCOPED_TRACE(k.end);
        make(k.tracker);
        boxes.clear();
        openFile(file("fw.bin", content));
        c->onStart("p");
        k.endIt();
        EXPECT_EQ(boxes.texts(), k.boxes);
        EXPECT_FALSE(h->running);

        boxes.clear();
        const std::size_t framesBefore = h->frames.size();
        c->onStart("p");
        ASSERT_EQ(h->frames.size(), framesBefore + 1);
        EXPECT_EQ(h->frames.back().substr(0, 24), "&UPDASQ,1234567,123456,1");
        EXPECT_EQ(c->transfer().sentLength(), 0u);
        h->pump(*c);
        EXPECT_TRUE(h->tracker.complete());
        EXPECT_EQ(h->tracker.image(), content);
        EXPECT_EQ(boxes.texts(), std::vector<std::string>{kTextComplete});
    }
}

// A late reply after the time-out carries the exchange on: it runs again, and
// Start waits for its end.
TEST_F(Flash, LateReplyAfterTheTimeOutRunsTheExchangeAgain)
{
    make({.faults = {{.frame = 4, .kind = sim::UpgradeFault::Kind::Status, .status = '2'}}});
    const std::string content = pattern(2500);
    openFile(file("fw.bin", content));
    c->onStart("p");
    h->pump(*c);
    c->onTimer();
    h->toTool.push_back("&UPDASR,123456,4\r\n");
    h->pump(*c, 1);  // the second data frame goes out
    const std::size_t framesBefore = h->frames.size();
    c->onStart("p");
    EXPECT_EQ(h->frames.size(), framesBefore);
    EXPECT_EQ(h->log.back(), kTextStartWhileRunning);
    h->pump(*c);
    EXPECT_TRUE(h->tracker.complete());
    EXPECT_EQ(h->tracker.image(), content);
    EXPECT_EQ(boxes.texts(), (std::vector<std::string>{kTextNoReply, kTextComplete}));
}

namespace {

std::string reply(char status) { return std::string("&UPDASR,123456,") + status + "\r\n"; }

} // namespace

// A reply moves the exchange on only in the stage that expects it: status 1
// after frame 1, 3 and 4 after frame 3 or a data frame, 5 after frame 5. Any
// other is logged as belonging to no running upload and changes nothing; the
// upload then runs to its end as if it had not come.
TEST_F(Flash, RepliesOutsideTheirStageChangeNothing)
{
    // Tracker lines handled before the stray reply, with a 2500-byte image:
    // status 1, the request, status 3, status 4 for each data frame.
    const struct {
        const char* stage;
        int linesBefore;
        const char* stray;
    } cases[] = {
        {"announced", 0, "345"},
        {"awaiting the request", 1, "345"},
        {"described", 2, "15"},
        {"sending", 3, "15"},
        {"ending: frame 5 out", 6, "1"},
    };
    const std::string content = pattern(2500);
    for (const auto& k : cases)
        for (const char* s = k.stray; *s; ++s) {
            SCOPED_TRACE(std::string(k.stage) + ", status " + *s);
            ASSERT_NO_FATAL_FAILURE(startedAndTook(content, k.linesBefore));
            const std::size_t framesBefore = h->frames.size();
            const bool timerBefore = h->running;
            const std::uint32_t sentBefore = c->transfer().sentLength();

            c->onUpdasr(reply(*s));
            EXPECT_EQ(h->frames.size(), framesBefore);
            EXPECT_EQ(h->running, timerBefore);
            EXPECT_EQ(c->transfer().sentLength(), sentBefore);
            EXPECT_EQ(h->log.back(), kTextStrayReply);
            EXPECT_EQ(boxes.count(), 0u);
            c->onStart("p");  // still the same upload
            EXPECT_EQ(h->log.back(), kTextStartWhileRunning);

            h->pump(*c);
            EXPECT_TRUE(h->tracker.complete());
            EXPECT_EQ(h->tracker.image(), content);
            EXPECT_EQ(h->tracker.problems(), std::vector<std::string>{});
            EXPECT_EQ(boxes.texts(), std::vector<std::string>{kTextComplete});
            // Once it ended, no status belongs to it.
            for (char late : {'1', '3', '4', '5'}) {
                c->onUpdasr(reply(late));
                EXPECT_EQ(h->log.back(), kTextStrayReply);
            }
            EXPECT_EQ(boxes.count(), 1u);
            EXPECT_FALSE(h->running);
        }
}

// Status 1 stops the timer: the exchange waits for the tracker's request as
// long as it takes, says so, and what ends the wait.
TEST_F(Flash, StatusOneWaitsForTheRequestWithoutATimeOut)
{
    openFile(file("fw.bin", pattern(2500)));
    c->onStart("p");
    ASSERT_EQ(h->pump(*c, 1), 1);
    EXPECT_FALSE(h->running);
    EXPECT_EQ(h->log.back(), kTextAwaitingRequest);
    c->onStart("p");
    EXPECT_EQ(h->log.back(), kTextStartWhileRunning);
    c->onPortClosed();
    EXPECT_EQ(h->log.back(), kTextPortClosedInFlash);
    EXPECT_EQ(boxes.count(), 0u);
}

// After the time-out, a late reply carries on that same exchange only while no
// Start or Open came in between; after either it belongs to no upload.
TEST_F(Flash, LateReplyAfterANewStartOrOpenIsNotAnswered)
{
    using K = sim::UpgradeFault::Kind;
    const std::string content = pattern(5000);
    const struct {
        const char* between;
        std::function<void()> press;
        bool continues;
    } cases[] = {
        {"nothing", [] {}, true},
        {"Start", [this] { c->onStart("p"); }, false},
        {"Open", [this] { openFile((dir / "fw.bin").string()); }, false},
        {"a cancelled Open",
         [this] {
             h->choice = std::nullopt;
             c->onOpen("1234567", "123456");
         },
         false},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.between);
        // The reply to the second data frame only logs; the time-out follows.
        make({.faults = {{.dataFrame = 2, .kind = K::Status, .status = '2'}}});
        boxes.clear();
        openFile(file("fw.bin", content));
        c->onStart("p");
        h->pump(*c);
        c->onTimer();
        ASSERT_EQ(c->transfer().sentLength(), 2048u);
        k.press();
        const std::size_t framesBefore = h->frames.size();
        c->onUpdasr(reply('4'));  // the late reply to the second data frame
        if (!k.continues) {
            EXPECT_EQ(h->frames.size(), framesBefore);
            EXPECT_EQ(h->log.back(), kTextStrayReply);
            continue;
        }
        EXPECT_EQ(h->frames.size(), framesBefore + 1);
        h->pump(*c);
        EXPECT_TRUE(h->tracker.complete());
        EXPECT_EQ(h->tracker.image(), content);
        EXPECT_EQ(boxes.texts(), (std::vector<std::string>{kTextNoReply, kTextComplete}));
    }
}

// DISCONNECT (any close of the port) ends an upload at once: the log says so,
// the timer stops, no box comes; a reply that comes later is not answered, and
// Start begins again. With no upload running it says nothing.
TEST_F(Flash, PortClosedEndsTheUploadAtOnce)
{
    const struct {
        const char* when;
        int linesBefore;  // -1: not started
        bool timedOut;
        bool running;
    } cases[] = {
        {"before Start", -1, false, false},
        {"announced", 0, false, true},
        {"awaiting the request", 1, false, true},
        {"described", 2, false, true},
        {"sending", 3, false, true},
        {"ending", 6, false, true},
        {"after the time-out", 3, true, false},
        {"after the end", 7, false, false},
    };
    const std::string content = pattern(2500);
    for (const auto& k : cases) {
        SCOPED_TRACE(k.when);
        make();
        openFile(file("fw.bin", content));
        if (k.linesBefore >= 0) {
            c->onStart("p");
            ASSERT_EQ(h->pump(*c, k.linesBefore), k.linesBefore);
        }
        if (k.timedOut)
            c->onTimer();
        h->toTool.clear();  // what the tracker sent is gone with the link
        h->rx.clear();
        boxes.clear();
        const std::size_t logBefore = h->log.size();

        c->onPortClosed();
        EXPECT_FALSE(h->running);
        EXPECT_EQ(boxes.count(), 0u);
        EXPECT_EQ(h->log.size(), logBefore + (k.running ? 1 : 0));
        if (k.running) {
            EXPECT_EQ(h->log.back(), kTextPortClosedInFlash);
        }

        const std::size_t framesBefore = h->frames.size();
        for (char late : {'1', '3', '4', '5'}) {
            c->onUpdasr(reply(late));
            EXPECT_EQ(h->log.back(), kTextStrayReply);
        }
        EXPECT_EQ(h->frames.size(), framesBefore);
        EXPECT_EQ(boxes.count(), 0u);

        c->onStart("p");
        h->pump(*c);
        EXPECT_EQ(h->tracker.image(), content);
        EXPECT_TRUE(h->tracker.complete());
        EXPECT_EQ(boxes.texts(), std::vector<std::string>{kTextComplete});
    }
}

// A data frame found too long mid-upload (the admin code grew through another
// dialog) ends the upload with its box: Start then begins again.
TEST_F(Flash, FrameTooLongMidUploadEndsTheUpload)
{
    const std::string content = pattern(2500);
    openFile(file("fw.bin", content));
    c->onStart("p");
    ASSERT_EQ(h->pump(*c, 3), 3);  // one data frame out
    admin.SetAdminCode(std::string(400, 'a'));
    h->pump(*c, 1);  // status 4: the next data frame does not fit
    ASSERT_EQ(boxes.count(), 1u);
    EXPECT_NE(boxes.texts()[0].find("longer than the tracker accepts"), std::string::npos) << boxes.texts()[0];
    EXPECT_FALSE(h->running);

    admin.SetAdminCode("1234567");
    const std::size_t framesBefore = h->frames.size();
    c->onStart("p");
    EXPECT_NE(h->log.back(), kTextStartWhileRunning);
    ASSERT_EQ(h->frames.size(), framesBefore + 1);
    h->pump(*c);
    EXPECT_TRUE(h->tracker.complete());
    EXPECT_EQ(h->tracker.image(), content);
    EXPECT_EQ(boxes.texts().back(), kTextComplete);
}
