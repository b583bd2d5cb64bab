// Receive-to-view cost: 1 MB through the line splitter and the dispatcher into
// the main dialog's log, shown offscreen, once without a line break and once
// in 100-character lines. The bytes come 1,000 at a time, each read followed
// by the quiet spell that hands out an unterminated piece and by the event
// loop's turn (layout and paint), as when a tracker sends at the line's rate.
// The two times should be close: a piece costs the same whatever came before.
#include "QtUiInvoker.h"
#include "TarvikContext.h"
#include "TarvikDlg.h"
#include "core/LineSplitter.h"

#include <QApplication>

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <memory>
#include <string>

namespace {

struct NullNotifier : common::Notifier {
    common::BoxResult show(const common::BoxRequest&) override { return common::BoxResult::Ok; }
};

std::string megabyte(bool lineBreaks)
{
    std::string out;
    while (out.size() < 1024 * 1024)
        out += lineBreaks ? std::string(98, 'x') + "\r\n" : std::string(100, 'x');
    return out;
}

// The main dialog shown, its link not connected: the dispatcher is fed directly.
struct MainLogRig {
    PlainAdminCodeStore adminCode;
    NullNotifier notifier;
    QtUiInvoker ui;
    TarvikContext context{adminCode, notifier, ui};
    CTarvikDlg dlg{context, [] { return std::vector<std::string>{}; }};
    LineSplitter splitter;
    LineBatch batch;
    MainLogRig()
    {
        dlg.show();
        QApplication::processEvents();
    }
};

void BM_ReceiveToMainLog(benchmark::State& state)
{
    const std::string input = megabyte(state.range(0) != 0);
    const std::size_t read = 1000;  // one `send` of the tracker
    for (auto _ : state) {
        state.PauseTiming();
        auto rig = std::make_unique<MainLogRig>();
        state.ResumeTiming();
        for (std::size_t at = 0; at < input.size(); at += read) {
            rig->splitter.SplitLines(std::string_view(input).substr(at, read), rig->batch);
            rig->context.dispatcher.DispatchBatch(rig->batch);
            if (rig->splitter.FlushTail(rig->batch))
                rig->context.dispatcher.DispatchBatch(rig->batch);
            QApplication::processEvents();
        }
        state.PauseTiming();
        rig.reset();
        state.ResumeTiming();
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * input.size()));
}
BENCHMARK(BM_ReceiveToMainLog)->ArgName("line_breaks")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->Iterations(3);

} // namespace

int main(int argc, char** argv)
{
    ::setenv("QT_QPA_PLATFORM", "offscreen", 0);
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
