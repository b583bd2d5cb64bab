// Receive-path throughput: 1 MB of mixed tracker lines through the ring, the
// line splitter and the dispatcher with a counting sink. The serial line
// delivers 5,760 bytes per second at 57600 baud.
#include "core/LineDispatcher.h"
#include "core/LineSplitter.h"
#include "core/Queue.h"
#include "core/ReceivePath.h"
#include "testing/TaskThreadInvoker.h"

#include <benchmark/benchmark.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

namespace {

// One object implements every handler interface. Each callback that carries a line adds one to
// lines, and the other callbacks do nothing, so lines counts dispatched lines whichever handler
// they reach.
struct CountingSinks : MainDialogSink,
                       ConfigurationHandler,
                       HistoryLogHandler,
                       PortControlHandler,
                       ReportRequestHandler,
                       FlashHandler,
                       SatelliteViewHandler {
    std::atomic<std::size_t> lines{0};  // each line ends in exactly one of the calls below
    // The counter is atomic because in the threaded benchmark it is written on the UI thread and
    // read on the benchmark thread. Relaxed order suffices because only the total is compared.
    void note(std::string_view) { lines.fetch_add(1, std::memory_order_relaxed); }
    void AppendLog(std::string_view t) override { note(t); }
    void ShowAdminCode(const std::string&) override {}
    void OnConfgrReply(std::string_view l) override { note(l); }
    void OnConfsrReply(std::string_view l) override { note(l); }
    std::string LastConfsq() const override { return {}; }
    void SetStatusText(const std::string&) override {}
    void AppendHistoryLog(std::string_view l) override { note(l); }
    void AppendPortControlLog(std::string_view l) override { note(l); }
    void AppendReportLog(std::string_view l) override { note(l); }
    void OnUpdasq(std::string_view l) override { note(l); }
    void OnUpdasr(std::string_view l) override { note(l); }
    void SetTtfText(std::string_view t) override { note(t); }
    void AppendSentence(std::string_view l) override { note(l); }
    void ParseSentence(NmeaRecord, std::string_view) override {}
    // The casts choose which Register overload receives the object, so it is listed under each of
    // these interface types.
    void registerAll(DialogDirectory& d)
    {
        d.Register(static_cast<MainDialogSink*>(this));
        d.Register(static_cast<HistoryLogHandler*>(this));
        d.Register(static_cast<PortControlHandler*>(this));
        d.Register(static_cast<ReportRequestHandler*>(this));
        d.Register(static_cast<FlashHandler*>(this));
        d.Register(static_cast<SatelliteViewHandler*>(this));
    }
};

struct NullNotifier : common::Notifier {
    common::BoxResult show(const common::BoxRequest&) override { return common::BoxResult::Ok; }
};

// The dispatcher with every dialog registered as one counting sink.
struct Dispatching {
    CountingSinks sinks;
    DialogDirectory directory;
    PlainAdminCodeStore record;
    NullNotifier notifier;
    // Declared after directory, record and notifier because it binds to them at construction. The
    // constructor body registers the sinks once all members exist.
    LineDispatcher dispatcher{directory, record, notifier};
    Dispatching() { sinks.registerAll(directory); }
};

const std::string& mixedLines()
{
    // Ten sample lines are repeated in order until the text reaches 1 MiB. Only whole lines are
    // appended, so the input always ends with a CRLF.
    static const std::string bytes = [] {
        const char* lines[] = {
            "$GPGGA,123519.00,4807.03812,N,01131.00000,E,1,08,0.9,545.4,M,46.9,M,,*47\r\n",
            "$GPGSV,3,1,11,03,03,111,00,04,15,270,00,06,01,010,00,13,06,292,00*74\r\n",
            "$GLGSV,2,1,07,65,20,045,33,66,55,120,41,72,10,300,25,81,60,200,44*6A\r\n",
            "$GNGSA,A,3,65,66,72,81,,,,,,,,,1.8,0.9,1.5*2E\r\n",
            "$GPRMC,123519.00,A,4807.038,N,01131.000,E,022.4,084.4,230394,003.1,W*6A\r\n",
            "&REPORT,DEV0001,20261213,150102,4807.0381,01131.0000,54,084,1\r\n",
            "&HISTGR,DEV0001,20261212,080000,4807.0381,01131.0000,0,0\r\n",
            "$GPTTF,35\r\n",
            "free text from the tracker\r\n",
            "&CONTSR,ABCDEFG,DEV0001,3,1\r\n",
        };
        std::string out;
        for (std::size_t i = 0; out.size() < 1024 * 1024; ++i)
            out += lines[i % (sizeof lines / sizeof *lines)];
        return out;
    }();
    return bytes;
}

// Counts CRLF pairs. The search resumes two characters past each match, so "\r\n\r\n" counts as
// two lines.
std::size_t lineCount(const std::string& bytes)
{
    std::size_t n = 0;
    for (std::size_t at = bytes.find("\r\n"); at != std::string::npos; at = bytes.find("\r\n", at + 2))
        ++n;
    return n;
}

// Everything on one core: the watch thread's put, then the receive thread's
// drain, split and dispatch, in turn.
void BM_ReceivePathOneCore(benchmark::State& state)
{
    const std::string& input = mixedLines();
    Dispatching d;
    CountingSinks& sinks = d.sinks;
    CQueue queue;
    LineSplitter splitter;
    LineBatch batch;
    std::vector<std::uint8_t> rx(CQueue::kRingSize);
    const std::size_t read = 4096;  // a typical read from the device
    for (auto _ : state) {
        const auto* p = reinterpret_cast<const std::uint8_t*>(input.data());
        std::size_t at = 0;
        while (at < input.size()) {
            // Put returns how many bytes the ring took, and at advances only by that. The drain
            // right after empties the ring, so each read of up to 4096 bytes finds room. The
            // splitter carries a partial line into the next call.
            at += queue.Put(p + at, std::min(read, input.size() - at));
            const std::size_t n = queue.Get(rx.data(), rx.size());
            splitter.SplitLines(std::string_view(reinterpret_cast<const char*>(rx.data()), n), batch);
            d.dispatcher.DispatchBatch(batch);
        }
    }
    // An empty count means no line reached a handler, so the figures would mean nothing.
    if (sinks.lines == 0)
        state.SkipWithError("nothing dispatched");
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * input.size()));
    // Input bytes are divided by the 5,760 bytes a second of the serial line at 57600 baud, and
    // kIsRate then divides by time, giving a speed-up over the line. For example, 100 MB/s reports
    // about 17,400.
    state.counters["x_line_rate"] = benchmark::Counter(static_cast<double>(state.iterations() * input.size()) / 5760.0,
                                                       benchmark::Counter::kIsRate);
}
BENCHMARK(BM_ReceivePathOneCore)->Unit(benchmark::kMillisecond);

// The real threads: a producer in the watch thread's place, the receive
// thread, and a headless UI thread that runs the dispatcher.
void BM_ReceivePathThreads(benchmark::State& state)
{
    const std::string& input = mixedLines();
    Dispatching d;
    CountingSinks& sinks = d.sinks;
    CQueue queue;
    TaskThreadInvoker ui;
    // Start runs the receive thread, which drains the queue and hands batches to the dispatcher
    // through the invoker's UI thread.
    ReceivePath path(queue, d.dispatcher, ui);
    path.Start();
    const auto* p = reinterpret_cast<const std::uint8_t*>(input.data());
    for (auto _ : state) {
        // lines keeps growing across iterations, so the goal is the current count plus the lines
        // in one copy of the input.
        const std::size_t target = sinks.lines + lineCount(input);
        std::size_t at = 0;
        while (at < input.size()) {
            // Put returns 0 when the ring is full. The signal is sent anyway and the yield lets
            // the receive thread drain before the next try.
            const std::size_t n = queue.Put(p + at, std::min<std::size_t>(4096, input.size() - at));
            at += n;
            path.SignalDataEvent();
            if (n == 0)
                std::this_thread::yield();
        }
        // The iteration ends only once the UI thread has dispatched every line of this copy, so
        // queued work is not carried into the next timing.
        while (sinks.lines < target)
            std::this_thread::yield();
    }
    path.Stop();
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * input.size()));
}
// Real time is used because the work runs on the receive and UI threads, not the benchmark thread.
BENCHMARK(BM_ReceivePathThreads)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

BENCHMARK_MAIN();
