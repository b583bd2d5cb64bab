// The serial link and the receive path end to end against the simulated
// tracker over a pseudo-terminal.
#include "LinkFixture.h"
#include "testing/CpuTime.h"
#include "testing/RecordingNotifier.h"
#include "testing/Unprivileged.h"

#include "platform/Pty.h"
#include "platform/SerialDevice.h"

#include <deque>
#include <fcntl.h>
#include <map>
#include <sys/resource.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace {

using namespace std::chrono_literals;
using Events = std::vector<std::string>;

class SerialLink : public LinkFixture {
protected:
    // One line from the tracker, then DISCONNECT: the log holds its bytes in hex.
    void receiveOkThenClose()
    {
        ASSERT_TRUE(tracker.send("OK\r\n"));
        ASSERT_TRUE(dialogs.waitForMainSize(4));
        comm.ClosePort();
        EXPECT_EQ(readLog(), "4f 4b 0d 0a ");
    }
};

TEST_F(SerialLink, FailedOpenLeavesNothingOpen)
{
    const std::string plainFile = dir + "/not-a-tty";
    std::ofstream(plainFile) << "x";
    common::SerialDevice holder;  // another user of the port
    ASSERT_EQ(holder.open(tracker.portPath(), common::SerialSettings{}), "");

    for (const std::string& name : {dir + "/missing", plainFile, tracker.portPath()}) {
        EXPECT_FALSE(comm.OpenPort(name, CSerialComm::kBaud)) << name;
        EXPECT_FALSE(comm.IsOpen());
        EXPECT_FALSE(comm.LastError().empty());
        EXPECT_FALSE(std::filesystem::exists(logPath)) << name;
        EXPECT_EQ(comm.WriteComm("&DBGSQ,x\r\n"), 0u);
    }
    holder.close();
    EXPECT_TRUE(connect());
}

// The busiest thread's CPU time over the window, from /proc/self/task.
std::chrono::milliseconds busiestThreadCpu(std::chrono::milliseconds window)
{
    const auto sample = [] {
        std::map<std::string, long> ticks;
        for (const auto& task : std::filesystem::directory_iterator("/proc/self/task"))
            ticks[task.path().filename().string()] = common::testing::cpuTicks(task.path() / "stat");
        return ticks;
    };
    const auto before = sample();
    std::this_thread::sleep_for(window);
    long most = 0;
    for (const auto& [tid, now] : sample()) {
        const auto was = before.find(tid);
        most = std::max(most, now - (was == before.end() ? 0 : was->second));
    }
    return std::chrono::milliseconds(most * 1000 / ::sysconf(_SC_CLK_TCK));
}

// A device that goes away while connected ends the link as DISCONNECT does,
// says so once, and leaves no thread spinning.
TEST_F(SerialLink, DeviceThatGoesAwayEndsTheLinkOnceWithoutSpinning)
{
    common::Pty device;
    ASSERT_TRUE(comm.OpenPort(device.slavePath(), CSerialComm::kBaud)) << comm.LastError();
    ASSERT_TRUE(path.Start());
    ASSERT_EQ(device.write("HELLO\r\n", 7), 7u);
    ASSERT_TRUE(dialogs.waitForMainSize(7));
    device.close();
    ASSERT_TRUE(notifier.waitForCount(1, 5s));
    const auto cpu = busiestThreadCpu(2s);
    RecordProperty("busiest_thread_cpu_ms", static_cast<int>(cpu.count()));
    EXPECT_LT(cpu, 50ms) << "a thread spun for " << cpu.count() << " ms of 2000";
    EXPECT_EQ(notifier.texts(), std::vector<std::string>{kTextPortLost});
    EXPECT_EQ(notifier.boxes()[0].icon, common::BoxIcon::Error);
    EXPECT_FALSE(comm.IsOpen());
    EXPECT_FALSE(path.IsReceiving());
    EXPECT_EQ(comm.WriteComm("&DBGSQ,x\r\n"), 0u);

    // The port is free again: the next connection works.
    ASSERT_TRUE(connect());
    ASSERT_TRUE(tracker.send("AGAIN\r\n"));
    ASSERT_TRUE(dialogs.waitForMainSize(14));
    EXPECT_EQ(notifier.count(), 1u);
}

// A wake-up that cannot be made refuses the port: nothing could end the watch.
TEST_F(SerialLink, NoWakeUpNoConnection)
{
    const int lowest = ::dup(0);
    ASSERT_GE(lowest, 0);
    ::close(lowest);
    struct rlimit saved {};
    ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &saved), 0);
    struct rlimit limit = saved;
    limit.rlim_cur = static_cast<rlim_t>(lowest);
    ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &limit), 0);
    auto starved = std::make_unique<CSerialComm>();
    limit.rlim_cur = static_cast<rlim_t>(lowest) + 1;  // the device fits, the wake-up does not
    ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &limit), 0);
    starved->SetLogName(dir + "/starved.log");
    const bool opened = starved->OpenPort(tracker.portPath(), CSerialComm::kBaud);
    ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &saved), 0);
    EXPECT_NE(starved->LastError().find("wake-up"), std::string::npos) << starved->LastError();
    EXPECT_FALSE(starved->IsOpen());
    if (opened) {
        ADD_FAILURE() << "opened without a wake-up: closing it would wait for ever";
        (void)starved.release();
        return;
    }
    starved.reset();
    EXPECT_TRUE(connect());
}

TEST_F(SerialLink, WriteCommBeforeOpenAndAfterCloseSendsNothing)
{
    EXPECT_EQ(comm.WriteComm("BEFORE\r\n"), 0u);
    ASSERT_TRUE(connect());
    EXPECT_EQ(comm.WriteComm("OPEN\r\n"), 6u);
    ASSERT_TRUE(tracker.waitForReceived("OPEN\r\n", 5s));
    comm.ClosePort();
    EXPECT_EQ(comm.WriteComm("AFTER\r\n"), 0u);
    std::this_thread::sleep_for(50ms);  // give stray bytes a chance to show
    EXPECT_EQ(tracker.received(), "OPEN\r\n");
}

TEST_F(SerialLink, ReceiveLogHoldsEveryByteInHexAndIsPrivate)
{
    ASSERT_TRUE(connect());
    ASSERT_NO_FATAL_FAILURE(receiveOkThenClose());
    struct stat st {};
    ASSERT_EQ(::stat(logPath.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0600u);
}

// A log left from before, readable by others, is private again from the next connection on.
TEST_F(SerialLink, ExistingReceiveLogIsMadePrivateAtConnection)
{
    for (const ::mode_t before : {0644, 0666, 0604, 0700, 04600}) {
        SCOPED_TRACE(before);
        std::ofstream(logPath) << "old";
        ASSERT_EQ(::chmod(logPath.c_str(), before), 0);
        ASSERT_TRUE(connect());
        struct stat st {};
        ASSERT_EQ(::stat(logPath.c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 07777, 0600u);
        ASSERT_NO_FATAL_FAILURE(receiveOkThenClose());
        dialogs.clear();
    }
}

// Root may write another user's log, but it stays theirs, mode included.
TEST_F(SerialLink, AnotherUsersReceiveLogKeepsItsModeUnderRoot)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "only root can give the log to another user";
    std::ofstream(logPath) << "old";
    ASSERT_EQ(::chmod(logPath.c_str(), 0644), 0);
    ASSERT_EQ(::chown(logPath.c_str(), common::testing::kUnprivilegedId, common::testing::kUnprivilegedId), 0);
    ASSERT_TRUE(connect());
    ASSERT_NO_FATAL_FAILURE(receiveOkThenClose());
    struct stat st {};
    ASSERT_EQ(::stat(logPath.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0644u);
    EXPECT_EQ(st.st_uid, common::testing::kUnprivilegedId);
}

TEST_F(SerialLink, ReconnectStartsAnEmptyLog)
{
    ASSERT_TRUE(connect());
    ASSERT_TRUE(tracker.send("AB\r\n"));
    ASSERT_TRUE(dialogs.waitForMainSize(4));
    comm.ClosePort();
    EXPECT_EQ(readLog(), "41 42 0d 0a ");
    ASSERT_TRUE(connect());
    ASSERT_TRUE(tracker.send(std::string("C\0\r\n", 4)));
    ASSERT_TRUE(dialogs.waitForMainSize(8));
    comm.ClosePort();
    EXPECT_EQ(readLog(), "43 00 0d 0a ");
}

TEST_F(SerialLink, LogIsNotWrittenThroughALink)
{
    const std::string target = dir + "/target";
    std::ofstream(target) << "keep";
    std::filesystem::create_symlink(target, logPath);
    ASSERT_TRUE(connect());  // the link runs without a log
    ASSERT_TRUE(tracker.send("OK\r\n"));
    ASSERT_TRUE(dialogs.waitForMainSize(4));
    comm.ClosePort();
    std::ifstream in(target);
    std::string content;
    in >> content;
    EXPECT_EQ(content, "keep");
}

TEST_F(SerialLink, BytesArriveUntranslatedAndAreNotEchoed)
{
    ASSERT_TRUE(connect());
    const std::string bytes = "a\rb\nc\r\n";
    ASSERT_TRUE(tracker.send(bytes));
    ASSERT_TRUE(dialogs.waitForMainSize(bytes.size()));
    EXPECT_EQ(dialogs.mainText(), bytes);
    ASSERT_EQ(comm.WriteComm("Z"), 1u);
    ASSERT_TRUE(tracker.waitForReceived("Z", 5s));
    EXPECT_EQ(tracker.received(), "Z");
}

// The watch thread alone, with the test as the ring's consumer: a stream far
// larger than the ring, sent with no pause, arrives whole and in order.
TEST_F(SerialLink, LongStreamReachesTheRingInOrder)
{
    comm.SetReceivePath(nullptr);
    ASSERT_TRUE(comm.OpenPort(tracker.portPath(), CSerialComm::kBaud));
    const std::string stream = sim::TrackerSim::bulkPattern(300 * 1024, 7);
    std::thread sender([&] { EXPECT_TRUE(tracker.send(stream)); });
    std::string got;
    std::vector<std::uint8_t> buffer(CQueue::kRingSize);
    const auto until = std::chrono::steady_clock::now() + 30s;
    while (got.size() < stream.size() && std::chrono::steady_clock::now() < until) {
        const std::size_t n = comm.m_QueueRead.Get(buffer.data(), buffer.size());
        got.append(reinterpret_cast<const char*>(buffer.data()), n);
        if (n == 0)
            std::this_thread::sleep_for(1ms);
    }
    sender.join();
    ASSERT_EQ(got.size(), stream.size());
    EXPECT_TRUE(got == stream);
    comm.ClosePort();
    EXPECT_EQ(readLog().size(), 3 * stream.size());
}

TEST_F(SerialLink, LongStreamOfLinesIsDispatchedWhole)
{
    // A sender stalled by a loaded machine must not look like a quiet line.
    path.SetQuietFlush(5s);
    ASSERT_TRUE(connect());
    std::string stream;
    for (int i = 0; stream.size() < 200 * 1024; ++i)
        stream += "LINE " + std::to_string(i) + " " + std::string(static_cast<std::size_t>(i % 90), '.') + "\r\n";
    std::thread sender([&] { EXPECT_TRUE(tracker.send(stream)); });
    ASSERT_TRUE(dialogs.waitForMainSize(stream.size(), 30s));
    sender.join();
    EXPECT_TRUE(dialogs.mainText() == stream);
    for (const auto& e : dialogs.events())
        ASSERT_EQ(e.substr(e.size() - 2), "\r\n") << "a line was cut: " << e;
}

TEST_F(SerialLink, LineSplitAcrossWritesIsDispatchedOnce)
{
    // Gaps stay under the quiet time even on a loaded machine.
    path.SetQuietFlush(5s);
    ASSERT_TRUE(connect());
    ASSERT_TRUE(tracker.sendChunked("&HISTGR,1,2,3\r\n", 11, 50ms));
    ASSERT_TRUE(tracker.sendChunked("&REPOSR,abc,def\r\n$GPGGA,1,2\r\n", 3, 15ms));
    ASSERT_TRUE(dialogs.waitForEvents(4));
    EXPECT_EQ(dialogs.events(),
              (Events{"history:&HISTGR,1,2,3\r\n", "report:&REPOSR,abc,def\r\n", "nmea:$GPGGA,1,2\r\n", "parse:gga"}));
}

TEST_F(SerialLink, UnterminatedTextShowsAfterAQuietSpell)
{
    ASSERT_TRUE(connect());
    ASSERT_TRUE(tracker.send("PROMPT>"));
    ASSERT_TRUE(dialogs.waitForEvents(1));
    ASSERT_TRUE(tracker.send("MORE\r\n"));
    ASSERT_TRUE(dialogs.waitForEvents(2));
    EXPECT_EQ(dialogs.events(), (Events{"main:PROMPT>", "main:MORE\r\n"}));
}

TEST_F(SerialLink, EachKeywordReachesItsDialog)
{
    dialogs.lastConfsq = "&CONFSQ,ADMIN12,2,2,1,150,ADMIN12\r\n";
    ASSERT_TRUE(connect());
    const std::string lines = "&CONFGR,0,2,2\r\n"
                              "&CONFSR,2,2,1,151,1,152,2,153,C,154,9\r\n"
                              "&CONTSR,ADMIN12,D,3,1\r\n"
                              "&HISTGR,h\r\n"
                              "&REPORT,r\r\n"
                              "$GNGSA,A,3,70,71*00\r\n"
                              "$GLTTF,35\r\n"
                              "&UPDASQ,q\r\n"
                              "&UPDASR,s\r\n"
                              "&REPOSR,p\r\n"
                              "free text\r\n";
    ASSERT_TRUE(tracker.send(lines));
    const Events expected{"confgr:&CONFGR,0,2,2\r\n",
                          "status:Recv &CONFGR",
                          "confsr:&CONFSR,2,2,1,151,1,152,2,153,C,154,9\r\n",
                          "main:&CONFSR,2,2,1,151,1,152,2,153,C,154,9\r\n",
                          "status:Recv &CONFSR",
                          "portctl:&CONTSR,ADMIN12,D,3,1\r\n",
                          "history:&HISTGR,h\r\n",
                          "history:&REPORT,r\r\n",
                          "nmea:$GNGSA,A,3,70,71*00\r\n",
                          "parse:glogsa",
                          "ttf:35\r\n",
                          "updasq:&UPDASQ,q\r\n",
                          "updasr:&UPDASR,s\r\n",
                          "report:&REPOSR,p\r\n",
                          "main:free text\r\n"};
    ASSERT_TRUE(dialogs.waitForEvents(expected.size()));
    EXPECT_EQ(dialogs.events(), expected);
    EXPECT_EQ(notifier.count(), 0u);
}

// The port control exchange: the tracker answers a control-10 request with
// the new admin code, which the tool takes over.
TEST_F(SerialLink, PortControlReplyReplacesTheAdminCode)
{
    adminStore.SetAdminCode("OLDCODE");
    tracker.onRequest("&CONTSQ", [](const sim::TrackerRequest& r, sim::TrackerSim& t) {
        if (r.fields.size() >= 4)
            t.sendLine("&CONTSR," + r.fields[3] + "," + r.fields[1] + "," + r.fields[2] + "," + r.fields[3]);
    });
    ASSERT_TRUE(connect());
    ui.runAndWait([&] {
        ASSERT_EQ(comm.WriteComm("&CONTSQ,OLDCODE,DEV1,10,NEWCODE\r\n"), 33u);
        dispatcher.NotePortControlSent("10");
    });
    ASSERT_TRUE(dialogs.waitForEvents(2));
    EXPECT_EQ(dialogs.events(), (Events{"admin:NEWCODE", "portctl:&CONTSR,NEWCODE,DEV1,10,NEWCODE\r\n"}));
    EXPECT_EQ(adminStore.AdminCode(), "NEWCODE");
}

// DISCONNECT from inside a handler, as when the user presses it while a box
// that the handler opened runs its own event loop: the receive thread is
// waiting on that very handler.
TEST_F(SerialLink, DisconnectWhileTheReceiveThreadWaitsOnAHandler)
{
    struct Disconnecting : MainDialogSink {
        CSerialComm* comm = nullptr;
        std::atomic<int> calls{0};
        std::atomic<bool> closed{false};
        void AppendLog(std::string_view) override
        {
            if (calls++ == 0) {
                comm->ClosePort();
                closed = true;
            }
        }
        void ShowAdminCode(const std::string&) override {}
    } sink;
    sink.comm = &comm;
    ui.runAndWait([&] { comm.Directory().Register(static_cast<MainDialogSink*>(&sink)); });
    ASSERT_TRUE(connect());
    ASSERT_TRUE(tracker.send("ONE\r\nTWO\r\nTHREE\r\n"));
    const auto until = std::chrono::steady_clock::now() + 10s;
    while (!sink.closed && std::chrono::steady_clock::now() < until)
        std::this_thread::sleep_for(1ms);
    ASSERT_TRUE(sink.closed);
    ui.runAndWait([] {});
    EXPECT_FALSE(comm.IsOpen());
    EXPECT_FALSE(path.IsReceiving());
    EXPECT_EQ(sink.calls, 1);  // the rest of the batch belongs to the closed connection
    EXPECT_EQ(comm.WriteComm("X"), 0u);
}

// DISCONNECT on the UI thread while a hand-over is queued behind it: the
// receive thread gives up waiting, and the late hand-over does nothing.
// A hand-over that DISCONNECT cancels is dispatched once, before DISCONNECT
// ends; the queued task that runs afterwards does nothing.
TEST_F(SerialLink, HandOverCancelledByDisconnectIsDispatchedOnceBeforeItEnds)
{
    struct CountingInvoker : UiInvoker {
        UiInvoker& inner;
        std::atomic<int> entered{0};
        explicit CountingInvoker(UiInvoker& i) : inner(i) {}
        bool invokeBlocking(std::function<void()> task, const std::atomic<bool>& stop) override
        {
            ++entered;
            return inner.invokeBlocking(std::move(task), stop);
        }
        void post(std::function<void()> task) override { inner.post(std::move(task)); }
    } counting(ui);
    ReceivePath countedPath(comm.m_QueueRead, dispatcher, counting);
    comm.SetReceivePath(&countedPath);
    ASSERT_TRUE(comm.OpenPort(tracker.portPath(), CSerialComm::kBaud));
    ASSERT_TRUE(countedPath.Start());

    std::atomic<bool> closed{false};
    std::vector<std::string> eventsAtClose;
    ui.post([&] {
        // The UI thread is busy while the line arrives and is handed over.
        EXPECT_TRUE(tracker.send("LATE\r\n"));
        const auto until = std::chrono::steady_clock::now() + 10s;
        while (counting.entered == 0 && std::chrono::steady_clock::now() < until)
            std::this_thread::sleep_for(1ms);
        comm.ClosePort();
        eventsAtClose = dialogs.events();
        closed = true;
    });
    const auto until = std::chrono::steady_clock::now() + 20s;
    while (!closed && std::chrono::steady_clock::now() < until)
        std::this_thread::sleep_for(1ms);
    ASSERT_TRUE(closed);
    ui.runAndWait([] {});  // the queued hand-over has run by now
    EXPECT_EQ(counting.entered, 2);
    EXPECT_EQ(eventsAtClose, Events{"main:LATE\r\n"});
    EXPECT_EQ(dialogs.events(), eventsAtClose);
    comm.SetReceivePath(&path);
}

// The UI thread is held (a box is open): the ring fills, the watch thread
// waits for room instead of dropping reads, the notice is raised once, and
// every byte arrives after the UI thread is free again.
TEST_F(SerialLink, StalledConsumerLosesNothingAndIsReportedOnce)
{
    InlineInvoker noticePoster;  // notices reach the recorder at once
    comm.SetUi(&noticePoster, &notifier);
    ASSERT_TRUE(connect());
    dialogs.hold();
    std::string stream;
    for (int i = 0; stream.size() < 150 * 1024; ++i)
        stream += "STALL " + std::to_string(i) + " 0123456789abcdefghijklmnopqrstuvwxyz\r\n";
    std::thread sender([&] { EXPECT_TRUE(tracker.send(stream)); });
    ASSERT_TRUE(dialogs.waitUntilBlocked());
    ASSERT_TRUE(notifier.waitForCount(1, 20s));
    EXPECT_EQ(notifier.texts()[0].rfind("m_QueueRead full H[", 0), 0u) << notifier.texts()[0];
    dialogs.release();
    ASSERT_TRUE(dialogs.waitForMainSize(stream.size(), 30s));
    sender.join();
    EXPECT_TRUE(dialogs.mainText() == stream);
    EXPECT_EQ(notifier.count(), 1u);
}

TEST_F(SerialLink, ClosePortWhileIdleReturnsPromptly)
{
    ASSERT_TRUE(connect());
    std::this_thread::sleep_for(30ms);  // let both threads settle into their waits
    const auto start = std::chrono::steady_clock::now();
    comm.ClosePort();
    EXPECT_LT(std::chrono::steady_clock::now() - start, 2s);
    EXPECT_FALSE(comm.IsOpen());
    EXPECT_FALSE(path.IsReceiving());
}

TEST_F(SerialLink, HeldLineCutsAWriteShortAfterTheTimeout)
{
    ASSERT_TRUE(connect());
    ASSERT_TRUE(tracker.sendXoff());
    std::this_thread::sleep_for(100ms);  // set-up: let the line discipline take the XOFF
    const std::string big = sim::TrackerSim::bulkPattern(512 * 1024, 3);
    std::size_t sent = 0;
    std::chrono::steady_clock::duration took{};
    ui.runAndWait([&] {
        const auto start = std::chrono::steady_clock::now();
        sent = comm.WriteComm(big);
        took = std::chrono::steady_clock::now() - start;
    });
    EXPECT_LT(sent, big.size());
    EXPECT_GE(took, 700ms);
    EXPECT_LT(took, 5s);
    ASSERT_TRUE(tracker.sendXon());
    std::size_t rest = 0;
    ui.runAndWait([&] {
        for (int i = 0; i < 20 && sent + rest < big.size(); ++i)
            rest += comm.WriteComm(big.data() + sent + rest, big.size() - sent - rest);
    });
    EXPECT_EQ(sent + rest, big.size());
    ASSERT_TRUE(tracker.waitForSize(big.size(), 20s));
    EXPECT_TRUE(tracker.received() == big);
}

TEST_F(SerialLink, OpenTrafficCloseCycles)
{
    for (int cycle = 0; cycle < 5; ++cycle) {
        dialogs.clear();
        ASSERT_TRUE(connect()) << comm.LastError();
        const std::string line = "CYCLE " + std::to_string(cycle) + "\r\n";
        ASSERT_TRUE(tracker.send(line));
        ASSERT_TRUE(comm.WriteComm("&DBGSQ,ping\r\n") == 13u);
        ASSERT_TRUE(dialogs.waitForMainSize(line.size()));
        comm.ClosePort();
        EXPECT_EQ(dialogs.mainText(), line);
        EXPECT_EQ(readLog(), hexLog(line));
        EXPECT_EQ(comm.m_QueueRead.GetSize(), 0);
    }
}

// A UI thread that is the test's own thread: tasks handed over from other
// threads wait in a queue until the test runs them, so every interleaving of
// a hand-over with Stop is chosen, not hoped for.
class HeldInvoker : public UiInvoker {
public:
    bool invokeBlocking(std::function<void()> task, const std::atomic<bool>& stop) override
    {
        if (std::this_thread::get_id() == m_uiThread) {
            task();
            return true;
        }
        struct Call {
            std::mutex mutex;
            std::condition_variable cv;
            bool done = false;
        };
        auto call = std::make_shared<Call>();
        post([call, task = std::move(task)] {
            task();
            std::lock_guard lock(call->mutex);
            call->done = true;
            call->cv.notify_all();
        });
        std::unique_lock lock(call->mutex);
        while (!call->done) {
            if (stop.load(std::memory_order_acquire))
                return false;
            call->cv.wait_for(lock, 2ms);
        }
        return true;
    }

    void post(std::function<void()> task) override
    {
        std::lock_guard lock(m_mutex);
        m_tasks.push_back(std::move(task));
        m_cv.notify_all();
    }

    bool waitForQueued(std::size_t count, std::chrono::milliseconds timeout = 10s)
    {
        std::unique_lock lock(m_mutex);
        return m_cv.wait_for(lock, timeout, [&] { return m_tasks.size() >= count; });
    }

    std::size_t queued()
    {
        std::lock_guard lock(m_mutex);
        return m_tasks.size();
    }

    // Runs what is queued, in order, on the calling (UI) thread.
    void runQueued()
    {
        std::deque<std::function<void()>> tasks;
        {
            std::lock_guard lock(m_mutex);
            tasks.swap(m_tasks);
        }
        for (auto& task : tasks)
            task();
    }

private:
    const std::thread::id m_uiThread = std::this_thread::get_id();
    std::mutex m_mutex;
    std::condition_variable m_cv;
    std::deque<std::function<void()>> m_tasks;
};

// ReceivePath with the ring filled by hand and a held UI thread.
struct ReceivePathRig {
    ReceivePathRig() { dialogs.RegisterAll(directory); }

    void put(std::string_view bytes)
    {
        queue.Put(reinterpret_cast<const std::uint8_t*>(bytes.data()), static_cast<int>(bytes.size()));
        path.SignalDataEvent();
    }

    bool waitUntilDrained()
    {
        const auto until = std::chrono::steady_clock::now() + 10s;
        while (queue.GetSize() != 0) {
            if (std::chrono::steady_clock::now() > until)
                return false;
            std::this_thread::sleep_for(1ms);
        }
        return true;
    }

    HeldInvoker ui;
    DialogDirectory directory;
    PlainAdminCodeStore record;
    common::RecordingNotifier notifier;
    RecordingDialogs dialogs;
    LineDispatcher dispatcher{directory, record, notifier};
    CQueue queue;
    ReceivePath path{queue, dispatcher, ui};
};

// Where the hand-over of an unterminated piece stands when Stop comes.
enum class TailAtStop {
    InSplitter,             // not yet flushed: Stop flushes it
    HandedAndRun,           // the quiet flush's hand-over ran before Stop
    HandedStillQueued,      // Stop cancels the hand-over; its task runs afterwards
    HandedRunsDuringStop,   // Stop on another thread: the late task runs after the
                            // session ended, before Stop's own dispatch of it
};

class TailOnStop : public ::testing::TestWithParam<TailAtStop> {};

// A piece without CR LF is dispatched exactly once, whoever gets to it.
TEST_P(TailOnStop, IsDispatchedExactlyOnce)
{
    ReceivePathRig rig;
    const TailAtStop at = GetParam();
    rig.path.SetQuietFlush(at == TailAtStop::InSplitter ? std::chrono::hours(1) : std::chrono::milliseconds(20));
    ASSERT_TRUE(rig.path.Start());
    rig.put("ABC");
    switch (at) {
    case TailAtStop::InSplitter:
        ASSERT_TRUE(rig.waitUntilDrained());
        rig.path.Stop();  // joins the thread, so the splitter holds the piece
        EXPECT_EQ(rig.ui.queued(), 0u);
        break;
    case TailAtStop::HandedAndRun:
        ASSERT_TRUE(rig.ui.waitForQueued(1));
        rig.ui.runQueued();
        rig.path.Stop();
        break;
    case TailAtStop::HandedStillQueued:
        ASSERT_TRUE(rig.ui.waitForQueued(1));
        rig.path.Stop();
        rig.ui.runQueued();
        break;
    case TailAtStop::HandedRunsDuringStop: {
        ASSERT_TRUE(rig.ui.waitForQueued(1));
        std::thread stopper([&] { rig.path.Stop(); });
        // The second task is Stop's dispatch of what it found unclaimed: by
        // then the receive thread has ended and the late task runs first.
        ASSERT_TRUE(rig.ui.waitForQueued(2));
        rig.ui.runQueued();
        stopper.join();
        rig.ui.runQueued();
        break;
    }
    }
    EXPECT_EQ(rig.dialogs.events(), Events{"main:ABC"});
}

INSTANTIATE_TEST_SUITE_P(ReceivePathAlone, TailOnStop,
                         ::testing::Values(TailAtStop::InSplitter, TailAtStop::HandedAndRun,
                                           TailAtStop::HandedStillQueued, TailAtStop::HandedRunsDuringStop),
                         [](const ::testing::TestParamInfo<TailAtStop>& info) -> std::string {
                             switch (info.param) {
                             case TailAtStop::InSplitter: return "InSplitter";
                             case TailAtStop::HandedAndRun: return "HandedAndRun";
                             case TailAtStop::HandedStillQueued: return "HandedStillQueued";
                             case TailAtStop::HandedRunsDuringStop: return "HandedRunsDuringStop";
                             }
                             return "Unknown";
                         });

// The watch thread may queue and signal bytes between OpenPort and Start: the
// new receive thread drains them without waiting for another signal.
TEST(ReceivePathAlone, BytesQueuedBeforeStartAreDispatched)
{
    ReceivePathRig rig;
    rig.put("EARLY\r\n");
    ASSERT_TRUE(rig.path.Start());
    ASSERT_TRUE(rig.ui.waitForQueued(1));
    rig.ui.runQueued();
    EXPECT_EQ(rig.dialogs.events(), Events{"main:EARLY\r\n"});
    rig.path.Stop();
}

} // namespace
