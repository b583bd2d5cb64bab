/*
 * Helpers shared by the server tests. ServerFixture creates the Qt application, starts an
 * UpgradeServer on a fresh TempDir with RecordedEvents, and lets download() run a TcpTracker
 * through runTracker. The test thread keeps pumping events, because the server's sockets are
 * served there while the tracker blocks on its own thread. Call startServer before apply or
 * download, since both use server and port.
 */
#pragma once
// A server on loopback port 0 with a temporary firmware directory, events
// recorded, and the Qt event loop pumped while a simulated tracker runs on its
// own thread.
#include "UpgradeServer.h"
#include "tracker/TcpTracker.h"

#include <QCoreApplication>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <mutex>
#include <random>
#include <string>
#include <thread>
#include <vector>

namespace pendrax::testing {

inline QCoreApplication& app()
{
    if (!QCoreApplication::instance()) {
        // argc and argv are static because QCoreApplication needs them to stay valid while it
        // exists; the instance is never deleted.
        static int argc = 1;
        static char name[] = "pendrax_test";
        static char* argv[] = {name, nullptr};
        static QCoreApplication* instance = new QCoreApplication(argc, argv);
        (void)instance;
    }
    return *QCoreApplication::instance();
}

struct Notice {
    NoticeKind kind;
    std::string text;
};

// Events as the window would get them; read from the test's (UI) thread only.
class RecordedEvents : public ServerEvents {
public:
    void appendLog(const std::string& text) override { log.push_back(text); }
    void notice(NoticeKind kind, const std::string& text) override { notices.push_back({kind, text}); }
    // Only the last opened file and the last progress are kept; earlier calls are overwritten.
    void fileOpened(const std::string& name, std::uint32_t total) override
    {
        openedName = name;
        openedTotal = total;
    }
    void progress(std::uint32_t s, std::uint32_t t) override
    {
        sent = s;
        total = t;
    }
    void connected(const QString& address, quint16 port) override
    {
        ++connections;
        peer = address.toStdString() + ":" + std::to_string(port);
    }
    void disconnected() override { ++disconnections; }

    // Counts by exact kind. countLog matches whole log texts, while logContains matches any
    // substring.
    std::size_t countNotices(NoticeKind kind) const
    {
        std::size_t n = 0;
        for (const auto& notice : notices)
            n += notice.kind == kind;
        return n;
    }
    std::size_t countLog(const std::string& text) const
    {
        std::size_t n = 0;
        for (const auto& line : log)
            n += line == text;
        return n;
    }
    bool logContains(const std::string& piece) const
    {
        for (const auto& line : log)
            if (line.find(piece) != std::string::npos)
                return true;
        return false;
    }

    std::vector<std::string> log;
    std::vector<Notice> notices;
    std::string openedName;
    std::uint32_t openedTotal = 0, sent = 0, total = 0;
    int connections = 0, disconnections = 0;
    std::string peer;
};

inline std::string randomBytes(std::size_t n, unsigned seed)
{
    // The same seed gives the same bytes, so a failing case repeats; each char keeps the low byte
    // of a 32-bit draw.
    std::mt19937 rng(seed);
    std::string s(n, '\0');
    for (auto& c : s)
        c = static_cast<char>(rng());
    return s;
}

class TempDir {
public:
    TempDir()
    {
        // mkdtemp replaces the trailing XXXXXX in place, so pattern becomes the created
        // directory's path.
        std::string pattern = (std::filesystem::temp_directory_path() / "pendrax-XXXXXX").string();
        if (!::mkdtemp(pattern.data()))
            throw std::runtime_error("mkdtemp failed");
        m_path = pattern;
    }
    ~TempDir()
    {
        std::error_code ec;
        // The error_code overload keeps a failed removal from throwing out of the destructor.
        std::filesystem::remove_all(m_path, ec);
    }
    const std::filesystem::path& path() const { return m_path; }
    void write(const std::string& name, const std::string& bytes) const
    {
        // Binary mode keeps bytes such as CR LF exactly as given.
        std::ofstream(m_path / name, std::ios::binary).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    }

private:
    std::filesystem::path m_path;
};

// Pumps the event loop until `done` or the time-out; true when done.
inline bool pumpUntil(const std::function<bool()>& done, std::chrono::milliseconds timeout = std::chrono::seconds(20))
{
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    // done() is checked first, so a condition that already holds returns without processing any
    // event.
    while (!done()) {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        // Each batch processes events for up to 5 ms, then sleeps 1 ms so the loop does not spin.
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

// Runs `body` on a thread (the tracker) while the event loop runs here (the server).
// `onPump` runs on this thread between event batches (to pass server-side facts to the tracker).
inline void runTracker(const std::function<void()>& body, const std::function<void()>& onPump = {},
                       std::chrono::milliseconds timeout = std::chrono::seconds(60))
{
    // Atomic because the tracker thread sets it while this thread reads it.
    std::atomic<bool> finished{false};
    std::thread tracker([&] {
        body();
        finished = true;
    });
    const bool ok = pumpUntil(
        [&] {
            if (onPump)
                onPump();
            return finished.load();
        },
        timeout);
    // The join comes before the assertion, because ASSERT returns at once and destroying a
    // joinable std::thread terminates the program.
    tracker.join();
    ASSERT_TRUE(ok) << "the simulated tracker did not finish in time";
}

class ServerFixture : public ::testing::Test {
protected:
    // Each fixture test has the application object before any Qt object is made.
    void SetUp() override { app(); }

    void startServer(std::chrono::milliseconds replyTimeout = ServerOptions{}.replyTimeout,
                     std::chrono::milliseconds quietTime = std::chrono::seconds(5),
                     const std::filesystem::path& directory = {})
    {
        ServerOptions options;
        // An empty directory argument means the fixture's TempDir.
        options.directory = directory.empty() ? dir.path() : directory;
        // Port 0 lets the system choose a free port, which serverPort() reads back after listen.
        options.port = 0;
        options.address = QHostAddress::LocalHost;
        options.replyTimeout = replyTimeout;
        options.quietTime = quietTime;
        server = std::make_unique<UpgradeServer>(shared, options, events);
        // listen() returns an empty text on success, else the reason it failed.
        ASSERT_EQ(server->listen(), QString());
        port = server->serverPort();
        ASSERT_NE(port, 0);
    }

    void apply(const std::string& admin = "1234567", const std::string& device = "000001")
    {
        // A refused apply fails the test, though the ASSERT only leaves this helper.
        ASSERT_TRUE(server->session().apply(admin, device));
    }

    // One tracker connects and downloads `name`; a failed connect is the state's error.
    sim::DownloadState download(const std::string& name, const sim::TcpTrackerOptions& options = {})
    {
        sim::DownloadState state;
        runTracker([&] {
            sim::TcpTracker tracker(options);
            // A failed connect skips the download and records the tracker's error in the returned
            // state.
            if (tracker.connect(port))
                tracker.download(name, state);
            else
                state.error = tracker.lastError();
        });
        return state;
    }

    TempDir dir;
    CSharedState shared;
    RecordedEvents events;
    std::unique_ptr<UpgradeServer> server;
    quint16 port = 0;
};

} // namespace pendrax::testing
