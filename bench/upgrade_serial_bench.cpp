// Firmware upload over the serial link to the tracker simulator on a
// pseudo-terminal: the real serial object, receive thread and dispatcher, the
// flash controller on a stand-in UI thread.
//   BM_UploadPaced57600: the simulator takes bytes no faster than 57600 baud 8N1
//     (5,760 bytes a second) and answers each frame at once (its reply also
//     paced). efficiency = wire time of every byte both ways / measured time.
//   BM_UploadUnpaced: no pacing; frames per second through the whole path.
#include "core/FlashController.h"
#include "core/SerialFlashLink.h"
#include "testing/LinkRig.h"
#include "testing/TaskThreadInvoker.h"

#include <benchmark/benchmark.h>

#include <fstream>

using namespace std::chrono_literals;
using namespace tarvik;
using namespace upgrade;

namespace {

constexpr std::size_t kImageBytes = 100'000;

// start and stop do nothing, so no reply timeout can fire during a run.
struct NoTimer : ReplyTimer {
    void start() override {}
    void stop() override {}
};

// One object serves as both view and file chooser. chooseFile returns the image path that Rig
// sets, and trackerFileName passes the bare name through unchanged.
struct QuietView : FlashView, FileChooser {
    std::string path;
    void appendLog(const std::string&) override {}
    void showProgress(std::uint32_t, std::uint32_t) override {}
    void showFilePath(const std::string&) override {}
    void resetProgress(std::uint32_t) override {}
    void focusDialog() override {}
    std::optional<std::string> chooseFile() override { return path; }
    std::string trackerFileName(const std::string& bareName) override { return bareName; }
};

// Forwards the two upgrade reply kinds to the controller. c must be set before registration, which
// the Rig constructor does.
struct Handler : FlashHandler {
    FlashController* c = nullptr;
    void OnUpdasq(std::string_view line) override { c->onUpdasq(line); }
    void OnUpdasr(std::string_view line) override { c->onUpdasr(line); }
};

// Member order matters: link is built on comm, and controller binds to adminStore, device, link,
// timer, notifier and view, once as FlashView and once as FileChooser. So these are declared
// before controller.
struct Rig : UpgradeLinkRig<TaskThreadInvoker> {
    SerialFlashLink link{comm};
    NoTimer timer;
    QuietView view;
    std::string device;
    FlashController controller{adminStore, device, link, timer, view, view, notifier};
    Handler handler;

    explicit Rig(unsigned baud) : LinkRig("/tmp/upgrade-serial-bench-XXXXXX")
    {
        // The simulated tracker is replaced by one paced at baud. The unpaced benchmark passes 0.
        tracker = std::make_unique<sim::UpgradeTrackerPort>(sim::UpgradeTrackerOptions{}, baud);
        view.path = dir + "/fw.bin";
        std::string image(kImageBytes, '\0');
        // The image is 100,000 bytes of (i*7919)>>3 truncated to a char, written to the file
        // chooseFile returns.
        for (std::size_t i = 0; i < image.size(); ++i)
            image[i] = static_cast<char>((i * 7919) >> 3);
        std::ofstream(view.path, std::ios::binary) << image;
        handler.c = &controller;
        // Registration, opening the pseudo-terminal and onOpen all run on the UI thread and
        // complete before the constructor returns. A failed open throws.
        ui.runAndWait([this] {
            comm.Directory().Register(&handler);
            if (!connect(tracker->slavePath()))
                throw std::runtime_error("cannot open " + tracker->slavePath());
            controller.onOpen("1234567", "123456");
        });
    }
    // Closing the port and unregistering run on the UI thread, where the handler was registered.
    ~Rig()
    {
        ui.runAndWait([this] {
            comm.ClosePort();
            comm.Directory().Unregister(&handler);
        });
    }
    // One whole upload; false when it did not complete.
    bool upload()
    {
        // One upload succeeds only when exactly one more notice arrives within 120 s and the
        // latest text is kTextComplete.
        const auto before = notifier.count();
        ui.runAndWait([this] { controller.onStart(view.path); });
        return notifier.waitForCount(before + 1, 120s) && notifier.texts().back() == kTextComplete;
    }
};

void BM_UploadPaced57600(benchmark::State& state)
{
    constexpr unsigned kBaud = 57600;
    Rig rig(kBaud);
    double wireSeconds = 0, measured = 0;
    for (auto _ : state) {
        // The simulator's counters run across uploads, so only the difference from these snapshots
        // is charged to this one.
        const auto in0 = rig.tracker->bytesReceived(), out0 = rig.tracker->bytesSent();
        const auto t0 = std::chrono::steady_clock::now();
        if (!rig.upload()) {
            state.SkipWithError("upload did not complete");
            break;
        }
        const std::chrono::duration<double> took = std::chrono::steady_clock::now() - t0;
        const auto bytes = (rig.tracker->bytesReceived() - in0) + (rig.tracker->bytesSent() - out0);
        // Each byte counts as ten bit times at 57600 baud. For example, 110,000 bytes both ways
        // give about 19.1 s of wire time.
        wireSeconds += static_cast<double>(bytes) * 10.0 / kBaud;
        measured += took.count();
        state.SetIterationTime(took.count());
    }
    // efficiency is total wire seconds over total measured seconds, and 0 if nothing was measured.
    state.counters["efficiency"] = measured > 0 ? wireSeconds / measured : 0;
    state.counters["wire_s"] = wireSeconds;
    state.counters["measured_s"] = measured;
}
// A single paced upload, timed by hand so that only the upload call counts.
BENCHMARK(BM_UploadPaced57600)->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);

void BM_UploadUnpaced(benchmark::State& state)
{
    Rig rig(0);
    std::int64_t frames = 0;
    for (auto _ : state) {
        // inspect reads the simulator's frame list. The difference before and after gives the
        // frames one upload used.
        const auto before = rig.tracker->inspect([](const sim::UpgradeTracker& t) { return t.frames().size(); });
        if (!rig.upload()) {
            state.SkipWithError("upload did not complete");
            break;
        }
        frames += static_cast<std::int64_t>(
            rig.tracker->inspect([](const sim::UpgradeTracker& t) { return t.frames().size(); }) - before);
    }
    state.counters["frames_per_s"] = benchmark::Counter(static_cast<double>(frames), benchmark::Counter::kIsRate);
    // Throughput is counted as the image size per iteration, not bytes on the wire.
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kImageBytes));
}
// The unpaced upload repeats for at least two seconds. Real time is used because the work runs on
// other threads.
BENCHMARK(BM_UploadUnpaced)->Unit(benchmark::kMillisecond)->MinTime(2.0)->UseRealTime();

} // namespace

BENCHMARK_MAIN();
