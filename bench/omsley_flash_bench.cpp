// Programming a 512 KiB image into the simulated receiver with the line paced at
// 115200 baud. Efficiency = the line time of every byte both ways / the time the
// whole programming command took (bootloader entry to the final report).
#include "core/DMU.h"
#include "core/NavReceiverExU.h"
#include "core/LoaderConstants.h"
#include "core/SystemWriteThrU.h"
#include "receiver/ReceiverSim.h"

#include <benchmark/benchmark.h>
#include <condition_variable>
#include <mutex>

namespace {

// Ignores log and version callbacks. FinalReport stores the result and wakes Wait, which blocks
// until m_result is no longer the initial -1.
class WaitingSink : public omsley::ProgressSink {
public:
    void AddLog(const omsley::TProgressInfo&) override {}
    void ShowVersions(int, const omsley::TReceiverVersions&) override {}
    void FinalReport(int result, const omsley::TReceiverVersions&) override
    {
        // FinalReport and Wait can run on different threads, so m_result is only read or written
        // under m_mutex.
        std::lock_guard lock(m_mutex);
        m_result = result;
        m_cv.notify_all();
    }
    int Wait()
    {
        std::unique_lock lock(m_mutex);
        // The predicate guards against spurious wake-ups and against a report that arrives before
        // Wait starts.
        m_cv.wait(lock, [&] { return m_result >= 0; });
        return m_result;
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_cv;
    int m_result = -1;
};

void BM_Program512KiB(benchmark::State& state)
{
    constexpr int Baud = 115200;
    // A fixed-seed linear congruential generator fills the image. Each step keeps its top byte, so
    // every run programs the same 512 KiB.
    std::vector<std::uint8_t> file(512 * 1024);
    std::uint32_t x = 1;
    for (auto& b : file) {
        x = x * 1664525u + 1013904223u;
        b = static_cast<std::uint8_t>(x >> 24);
    }
    // The resident image is 17504 bytes of i*7 truncated to a byte.
    std::vector<std::uint8_t> resident(17504);
    for (std::size_t i = 0; i < resident.size(); ++i)
        resident[i] = static_cast<std::uint8_t>(i * 7);

    double efficiency = 0, seconds = 0, wireBytes = 0;
    for (auto _ : state) {
        sim::ReceiverSim::Config cfg;
        cfg.startInBoot = true;  // reset by hand just before the start
        cfg.pacingBaud = Baud;
        cfg.bootPrompt = omsley::loader::BootPrompt;
        cfg.promptAnswer = omsley::loader::PromptAnswer;
        sim::ReceiverSim receiver(cfg);
        receiver.Start();
        omsley::TNavReceiver client;
        omsley::FlashImages images;
        images.SystemImage = *omsley::buildSystemImage(file);
        images.ImageSum = omsley::byteSum(images.SystemImage);
        images.ResidentImage = resident;
        WaitingSink sink;
        omsley::TSystemWriteThr worker(client, receiver.SlavePath(), std::move(images), false, sink);
        // Timing starts just before the program command and stops when the final report arrives,
        // so it covers the whole programming sequence.
        const auto start = std::chrono::steady_clock::now();
        worker.SetWriteCommand(omsley::CmdProgram);
        const int result = sink.Wait();
        seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        worker.Stop();
        if (result != omsley::ResultSuccess) {
            state.SkipWithError("programming failed");
            break;
        }
        wireBytes = static_cast<double>(receiver.WireBytes());
        // Every byte is counted as ten bit times at Baud. For example, 600,000 wire bytes take
        // 600000*10/115200 ≈ 52.1 s on the line, and over 60 s measured that gives an efficiency
        // of about 0.87.
        efficiency = wireBytes * 10.0 / Baud / seconds;
        // With UseManualTime this value, not the loop's own clock, is the reported time.
        state.SetIterationTime(seconds);
    }
    state.counters["efficiency"] = efficiency;
    state.counters["seconds"] = seconds;
    state.counters["wire_bytes"] = wireBytes;
}

} // namespace

BENCHMARK(BM_Program512KiB)->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);
BENCHMARK_MAIN();
