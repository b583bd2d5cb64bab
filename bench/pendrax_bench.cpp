// A 999,999-byte firmware file from the upgrade server to the simulated tracker
// over loopback, the tracker answering every frame at once: frames a second,
// and the server's CPU time per frame (the server's thread only).
#include "UpgradeServer.h"

#include "tracker/TcpTracker.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QTimer>
#include <benchmark/benchmark.h>

#include <atomic>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <random>
#include <thread>

namespace {

// Discards every server event, so no logging or UI work adds to the measured time.
class QuietEvents : public pendrax::ServerEvents {
public:
    void appendLog(const std::string&) override {}
    void notice(pendrax::NoticeKind, const std::string&) override {}
    void fileOpened(const std::string&, std::uint32_t) override {}
    void progress(std::uint32_t, std::uint32_t) override {}
    void connected(const QString&, quint16) override {}
    void disconnected() override {}
};

// Returns CPU time used by the calling thread only, as seconds plus nanoseconds.
double threadCpuSeconds()
{
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) * 1e-9;
}

void BM_ServeFullSizeFile(benchmark::State& state)
{
    int argc = 1;
    char name[] = "pendrax_bench";
    char* argv[] = {name, nullptr};
    // The static means at most one application object is made per process, and only if none exists
    // yet. Later calls reuse it.
    static QCoreApplication* app = QCoreApplication::instance() ? nullptr : new QCoreApplication(argc, argv);
    (void)app;

    // The same seed gives the same 999,999-byte file on every call. It is rewritten before the
    // server is built.
    const auto dir = std::filesystem::temp_directory_path() / "pendrax-bench";
    std::filesystem::create_directories(dir);
    {
        std::mt19937 rng(1);
        std::string file(999'999, '\0');
        for (auto& c : file)
            c = static_cast<char>(rng());
        std::ofstream(dir / "fw.bin", std::ios::binary) << file;
    }
    CSharedState shared;
    QuietEvents events;
    pendrax::ServerOptions options;
    options.directory = dir;
    // Port 0 lets the system pick a free port. The tracker reads it afterwards through
    // serverPort().
    options.port = 0;
    options.address = QHostAddress::LocalHost;
    pendrax::UpgradeServer server(shared, options, events);
    // listen() returns an error text, which is empty on success.
    if (!server.listen().isEmpty()) {
        state.SkipWithError("cannot listen on loopback");
        return;
    }
    server.session().apply("1234567", "000001");

    double frames = 0, serverCpu = 0;
    for (auto _ : state) {
        std::atomic<bool> done{false};
        sim::DownloadState download;
        // The tracker runs on its own thread so this thread is free to run the event loop that
        // serves it. done is set whether or not connect succeeded, so the loop always ends.
        std::thread tracker([&] {
            sim::TcpTracker t;
            if (t.connect(server.serverPort()))
                t.download("fw.bin", download);
            done = true;
        });
        // The event loop sleeps between socket events, as the program's does.
        QEventLoop loop;
        // Every 10 ms the timer checks done and quits the loop. Between checks the loop waits for
        // socket events.
        QTimer poll;
        QObject::connect(&poll, &QTimer::timeout, &loop, [&] {
            if (done)
                loop.quit();
        });
        poll.start(10);
        // Thread CPU time is read around exec() only, so it counts this thread's serving work and
        // the loop's own overhead, summed over iterations.
        const double cpu0 = threadCpuSeconds();
        loop.exec();
        serverCpu += threadCpuSeconds() - cpu0;
        // Join before reading download, which the tracker thread writes.
        tracker.join();
        if (!download.complete || download.data.size() != 999'999) {
            state.SkipWithError(("download failed: " + download.error).c_str());
            break;
        }
        frames += static_cast<double>(download.frames.size());
    }
    // kIsRate turns the frame total into frames per second over the run. For example, 0.5 s of
    // server CPU over 1,000 frames reports 500 µs per frame.
    state.counters["frames_per_s"] = benchmark::Counter(frames, benchmark::Counter::kIsRate);
    state.counters["server_cpu_us_per_frame"] = frames > 0 ? serverCpu / frames * 1e6 : 0;
    std::filesystem::remove_all(dir);
}
// Real time is used because the download's waiting happens inside the event loop and on the
// tracker thread.
BENCHMARK(BM_ServeFullSizeFile)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);

} // namespace

BENCHMARK_MAIN();
