// The upgrade exchange end to end without widgets: the real serial link and
// receive path over a pseudo-terminal to the tracker simulator, with the flash
// controller on a stand-in UI thread (the receive thread hands lines over).
// The simulator's reply/request layouts are test conventions, not the
// tracker's documented format.
#include "core/FlashController.h"
#include "core/SerialFlashLink.h"
#include "testing/LinkRig.h"
#include "testing/TaskThreadInvoker.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <condition_variable>
#include <fstream>
#include <mutex>
#include <thread>

using namespace std::chrono_literals;
using namespace tarvik;
using namespace upgrade;

namespace {

std::string pattern(std::size_t n)
{
    std::string s(n, '\0');
    for (std::size_t i = 0; i < n; ++i)
        s[i] = static_cast<char>((i * 31 + 7) % 256);
    return s;
}

// A single-shot reply timer whose expiry runs on the UI thread.
class InvokerTimer : public ReplyTimer {
public:
    InvokerTimer(UiInvoker& ui, std::chrono::milliseconds timeout) : m_ui(ui), m_timeout(timeout)
    {
        m_thread = std::thread([this] { loop(); });
    }
    ~InvokerTimer() override
    {
        {
            std::lock_guard lock(m_mutex);
            m_quit = true;
        }
        m_cv.notify_all();
        m_thread.join();
    }
    void setHandler(std::function<void()> h) { m_handler = std::move(h); }
    void setTimeout(std::chrono::milliseconds timeout)
    {
        std::lock_guard lock(m_mutex);
        m_timeout = timeout;
    }
    void start() override
    {
        std::lock_guard lock(m_mutex);
        m_deadline = std::chrono::steady_clock::now() + m_timeout;
        ++m_generation;
        m_running = true;
        m_cv.notify_all();
    }
    void stop() override
    {
        std::lock_guard lock(m_mutex);
        ++m_generation;
        m_running = false;
    }
    bool running() const
    {
        std::lock_guard lock(m_mutex);
        return m_running;
    }

private:
    void loop()
    {
        std::unique_lock lock(m_mutex);
        while (!m_quit) {
            if (!m_running) {
                m_cv.wait(lock);
                continue;
            }
            if (m_cv.wait_until(lock, m_deadline) == std::cv_status::timeout && m_running &&
                std::chrono::steady_clock::now() >= m_deadline) {
                const auto gen = m_generation;
                lock.unlock();
                // Fires only when no start/stop came in between (checked on the UI thread).
                m_ui.post([this, gen] {
                    bool current;
                    {
                        std::lock_guard l(m_mutex);
                        current = gen == m_generation;
                    }
                    if (current && m_handler)
                        m_handler();
                });
                lock.lock();
                if (gen == m_generation)
                    m_running = false;
            }
        }
    }

    UiInvoker& m_ui;
    std::chrono::milliseconds m_timeout;
    mutable std::mutex m_mutex;
    std::condition_variable m_cv;
    std::chrono::steady_clock::time_point m_deadline{};
    std::uint64_t m_generation = 0;
    bool m_running = false;
    bool m_quit = false;
    std::function<void()> m_handler;  // set before use, read on the UI thread
    std::thread m_thread;
};

struct View : FlashView, FileChooser {
    std::optional<std::string> choice;
    std::vector<std::string> log;  // UI thread
    void appendLog(const std::string& t) override { log.push_back(t); }
    void showProgress(std::uint32_t, std::uint32_t) override {}
    void showFilePath(const std::string&) override {}
    void resetProgress(std::uint32_t) override {}
    void focusDialog() override {}
    std::optional<std::string> chooseFile() override { return choice; }
    std::string trackerFileName(const std::string& bareName) override { return bareName; }
};

struct Handler : FlashHandler {
    FlashController* c = nullptr;
    void OnUpdasq(std::string_view line) override { c->onUpdasq(line); }
    void OnUpdasr(std::string_view line) override { c->onUpdasr(line); }
    void OnPortLost() override { c->onPortLost(); }
    void OnPortClosed() override { c->onPortClosed(); }
};

class FlashSerial : public ::testing::Test, public UpgradeLinkRig<TaskThreadInvoker> {
protected:
    FlashSerial() : LinkRig("/tmp/tarvik-flashmt-XXXXXX") {}

    SerialFlashLink link{comm};
    // Long enough for a loaded machine; the time-out test shortens it.
    InvokerTimer timer{ui, 5s};
    View view;
    std::string device;
    FlashController controller{adminStore, device, link, timer, view, view, notifier};
    Handler handler;

    void SetUp() override
    {
        timer.setHandler([this] { controller.onTimer(); });
        handler.c = &controller;
        ui.runAndWait([this] { comm.Directory().Register(&handler); });
    }
    void TearDown() override
    {
        ui.runAndWait([this] {
            comm.ClosePort();
            comm.Directory().Unregister(&handler);
        });
    }
    void connect(sim::UpgradeTrackerOptions o = {})
    {
        tracker = std::make_unique<sim::UpgradeTrackerPort>(std::move(o));
        ui.runAndWait([this] {
            ASSERT_TRUE(comm.OpenPort(tracker->slavePath())) << comm.LastError();
            ASSERT_TRUE(path.Start());
        });
    }
    void openAndStart(const std::string& content)
    {
        const auto p = dir + "/fw.bin";
        std::ofstream(p, std::ios::binary) << content;
        view.choice = p;
        ui.runAndWait([&] {
            controller.onOpen("1234567", "123456");
            controller.onStart(p);
        });
    }
    // DISCONNECT as the main dialog does it, then CONNECT to the same tracker.
    void reconnect()
    {
        ui.runAndWait([this] {
            comm.ClosePort();
            ASSERT_TRUE(comm.OpenPort(tracker->slavePath())) << comm.LastError();
            ASSERT_TRUE(path.Start());
        });
    }
    std::size_t logCount(const std::string& text)
    {
        std::size_t n = 0;
        ui.runAndWait([&] { n = static_cast<std::size_t>(std::count(view.log.begin(), view.log.end(), text)); });
        return n;
    }
    bool waitForLog(const std::string& text, std::chrono::milliseconds timeout)
    {
        const auto until = std::chrono::steady_clock::now() + timeout;
        while (logCount(text) == 0) {
            if (std::chrono::steady_clock::now() > until)
                return false;
            std::this_thread::sleep_for(20ms);
        }
        return true;
    }
    bool waitComplete()
    {
        return tracker->waitUntil([](const sim::UpgradeTracker& t) { return t.complete(); }, 20s);
    }
};

} // namespace

TEST_F(FlashSerial, ImagesArriveWhole)
{
    connect();
    for (std::size_t size : {2500u, 1024u}) {
        SCOPED_TRACE(size);
        notifier.clear();
        const std::string content = pattern(size);
        openAndStart(content);
        ASSERT_TRUE(notifier.waitForCount(1, 20s));
        EXPECT_EQ(notifier.texts(), std::vector<std::string>{kTextComplete});
        EXPECT_TRUE(tracker->inspect([&](const sim::UpgradeTracker& t) {
            return t.image() == content && t.problems().empty() && t.complete();
        }));
    }
}

TEST_F(FlashSerial, ReplySplitInTwoWritesStillAdvances)
{
    // Frame 4 is the first data frame; its reply comes in two writes 50 ms apart
    // (a loaded machine may stretch the gap past the usual quiet time).
    path.SetQuietFlush(1s);
    connect({.faults = {{.frame = 4, .kind = sim::UpgradeFault::Kind::Split, .delay = 50ms}}});
    openAndStart(pattern(2500));
    ASSERT_TRUE(notifier.waitForCount(1, 20s));
    EXPECT_EQ(notifier.texts(), std::vector<std::string>{kTextComplete});
    EXPECT_TRUE(waitComplete());
}

TEST_F(FlashSerial, SilentTrackerTimesOutAndALateReplyContinues)
{
    timer.setTimeout(300ms);
    connect({.faults = {{.frame = 4, .kind = sim::UpgradeFault::Kind::Late, .delay = 1500ms}}});
    openAndStart(pattern(1500));
    ASSERT_TRUE(notifier.waitForCount(1, 20s));
    EXPECT_EQ(notifier.texts()[0], kTextNoReply);
    timer.setTimeout(5s);  // the rest of the exchange at a loaded machine's pace
    // The late status 4 after the time-out still drives the transfer to its end.
    ASSERT_TRUE(notifier.waitForCount(2, 20s));
    EXPECT_EQ(notifier.texts()[1], kTextComplete);
    EXPECT_TRUE(waitComplete());
}

// The tracker holds the line with XOFF as it answers the first data frame, so the
// next frame is written into a stopped line. A hold within the write deadline only
// delays the transfer; a longer one stops it with a message, the data frame not
// counted, and Start then sends the whole image again.
TEST_F(FlashSerial, UploadUnderXoffStallsIsWholeOrStopsWithAMessage)
{
    const struct {
        std::chrono::milliseconds hold;
        bool stops;
    } cases[] = {{300ms, false}, {1500ms, true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.hold.count());
        notifier.clear();
        connect({.faults = {{.frame = 4, .kind = sim::UpgradeFault::Kind::Hold, .delay = c.hold}}});
        const std::string content = pattern(2500);
        openAndStart(content);
        ASSERT_TRUE(notifier.waitForCount(1, 20s));
        if (c.stops) {
            EXPECT_EQ(notifier.texts(), std::vector<std::string>{kTextFrameCut});
            ui.runAndWait([&] {
                EXPECT_EQ(controller.transfer().sentLength(), 1024u);
                EXPECT_EQ(std::count(view.log.begin(), view.log.end(), cutFrameText(UpdateId::Data)), 1);
                EXPECT_FALSE(timer.running());
            });
            EXPECT_FALSE(tracker->inspect([](const sim::UpgradeTracker& t) { return t.complete(); }));
            // No reply, no time-out box: the transfer stopped.
            std::this_thread::sleep_for(600ms);
            EXPECT_EQ(notifier.count(), 1u);

            ui.runAndWait([&] { controller.onStart(dir + "/fw.bin"); });
            ASSERT_TRUE(notifier.waitForCount(2, 20s));
        }
        EXPECT_EQ(notifier.texts().back(), kTextComplete);
        EXPECT_TRUE(tracker->inspect([&](const sim::UpgradeTracker& t) {
            return t.complete() && t.image() == content && t.problems().empty();
        }));
        ui.runAndWait([this] { comm.ClosePort(); });
        tracker.reset();
    }
}

// Start pressed again while the exchange runs, over the real link: the tracker
// gets one announcement and the image whole and in order, and the user one box.
// The tracker holds its reply to the frame before, so that the exchange cannot
// have ended by the time Start comes.
TEST_F(FlashSerial, SecondStartDuringTheExchangeSendsNothing)
{
    using K = sim::UpgradeFault::Kind;
    const struct {
        const char* when;
        int dataFramesBefore;  // the tracker has this many data frames when Start comes again
        sim::UpgradeFault hold;
    } cases[] = {
        {"right after the first", 0, {.frame = 1, .kind = K::Late, .delay = 1s}},
        {"after the first data frame", 1, {.dataFrame = 1, .kind = K::Late, .delay = 1s}},
        {"after ten data frames", 10, {.dataFrame = 10, .kind = K::Late, .delay = 1s}},
    };
    const std::string content = pattern(20000);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.when);
        notifier.clear();
        ui.runAndWait([&] { view.log.clear(); });
        connect({.faults = {c.hold}});
        openAndStart(content);
        ASSERT_TRUE(tracker->waitUntil(
            [&](const sim::UpgradeTracker& t) { return t.framesOf(4) >= c.dataFramesBefore; }, 20s));
        ui.runAndWait([&] { controller.onStart(dir + "/fw.bin"); });
        ASSERT_TRUE(notifier.waitForCount(1, 20s));
        EXPECT_EQ(notifier.texts(), std::vector<std::string>{kTextComplete});
        EXPECT_TRUE(tracker->inspect([&](const sim::UpgradeTracker& t) {
            return t.complete() && t.image() == content && t.problems().empty() && t.framesOf(1) == 1 &&
                   t.framesOf(5) == 1;
        }));
        ui.runAndWait([&] {
            EXPECT_EQ(std::count(view.log.begin(), view.log.end(), std::string(kTextStartWhileRunning)), 1);
            comm.ClosePort();
        });
        tracker.reset();
    }
}

// An upload that ended never drives the next. The tracker holds its reply to
// the second data frame; meanwhile the tool times out or the user disconnects.
// A reply that then arrives for an upload that ended is logged, not answered.
TEST_F(FlashSerial, AnUploadThatEndedNeverDrivesTheNext)
{
    using K = sim::UpgradeFault::Kind;
    const struct {
        const char* what;
        std::chrono::milliseconds timeout;  // the reply timer until the first box
        std::chrono::milliseconds hold;     // of the reply to the second data frame
        bool disconnect;                    // DISCONNECT and CONNECT while the reply is held
        bool startAgain;                    // Start again then
        std::vector<std::string> boxes;
        std::size_t strays;  // replies logged as belonging to no upload
        bool complete;
    } cases[] = {
        {"a late reply after a new Start", 1s, 2s, false, true, {kTextNoReply, kTextComplete}, 1, true},
        {"DISCONNECT, then the late reply", 5s, 1500ms, true, false, {}, 1, false},
        {"DISCONNECT, CONNECT, Start", 5s, 1500ms, true, true, {kTextComplete}, 1, true},
        {"a late reply after the time-out, no new Start", 1s, 2s, false, false, {kTextNoReply, kTextComplete}, 0, true},
    };
    const std::string content = pattern(20000);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        notifier.clear();
        ui.runAndWait([&] { view.log.clear(); });
        timer.setTimeout(c.timeout);
        connect({.faults = {{.dataFrame = 2, .kind = K::Late, .delay = c.hold}}});
        openAndStart(content);
        ASSERT_TRUE(tracker->waitUntil([](const sim::UpgradeTracker& t) { return t.framesOf(4) == 2; }, 20s));
        if (c.disconnect) {
            reconnect();
            EXPECT_FALSE(timer.running()) << "a time-out box would follow";
            EXPECT_EQ(logCount(kTextPortClosedInFlash), 1u);
        } else {
            ASSERT_TRUE(notifier.waitForCount(1, 20s));
            EXPECT_EQ(notifier.texts()[0], kTextNoReply);
        }
        timer.setTimeout(5s);  // the rest at a loaded machine's pace
        if (c.startAgain)
            ui.runAndWait([&] { controller.onStart(dir + "/fw.bin"); });

        if (c.strays > 0) {
            EXPECT_TRUE(waitForLog(kTextStrayReply, 20s));
        }
        if (c.complete) {
            EXPECT_TRUE(waitComplete());
            EXPECT_TRUE(notifier.waitForCount(c.boxes.size(), 20s));
        }
        ui.runAndWait([&] {
            const auto stray = std::find(view.log.begin(), view.log.end(), std::string(kTextStrayReply));
            if (stray != view.log.end()) {
                // Logged after its own "recv" line, and no frame went out for it.
                EXPECT_EQ(*std::prev(stray), "recv &UPDASR,123456,4\r\n");
                if (std::next(stray) != view.log.end()) {
                    EXPECT_EQ(std::next(stray)->rfind("send", 0), std::string::npos) << *std::next(stray);
                }
            }
            EXPECT_EQ(std::count(view.log.begin(), view.log.end(), std::string(kTextStrayReply)),
                      static_cast<long>(c.strays));
            EXPECT_EQ(std::count(view.log.begin(), view.log.end(), std::string(kTextStartWhileRunning)), 0);
        });
        EXPECT_EQ(notifier.texts(), c.boxes);
        EXPECT_TRUE(tracker->inspect([&](const sim::UpgradeTracker& t) {
            return t.complete() == c.complete && (!c.complete || t.image() == content) && t.problems().empty() &&
                   t.framesOf(1) == (c.startAgain ? 2 : 1);
        }));
        if (!c.complete) {
            // Nothing more goes out: the tracker has what it had at DISCONNECT.
            EXPECT_FALSE(timer.running());
            EXPECT_EQ(tracker->inspect([](const sim::UpgradeTracker& t) { return t.frames().size(); }), 5u);
        }
        ui.runAndWait([this] { comm.ClosePort(); });
        tracker.reset();
    }
}
