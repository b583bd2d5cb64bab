// The flashing thread when the line itself fails under it: the receiver's port
// goes away, a write is cut short, or a stop leaves a reply owed.
#include "FlashRig.h"
#include "WaitUntil.h"

#include <gtest/gtest.h>

using namespace omsley;
using namespace rig;
using Clock = std::chrono::steady_clock;
using omsley::testing::WaitUntil;

namespace {

int Reads(Sim& rx)
{
    int n = 0;
    for (const auto& c : rx.Commands())
        n += c.code == ld::CmdRead;
    return n;
}

long long Ms(Clock::duration d)
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(d).count();
}

bool Has(const std::vector<std::string>& lines, const std::string& line)
{
    return std::find(lines.begin(), lines.end(), line) != lines.end();
}

// Fast steps, but the erase reply is waited for its field half minute: a run that
// ends well before shows that the wait was not run out.
LoaderTimings FieldEraseWait()
{
    LoaderTimings t = FastTimings();
    t.eraseReply = 30'000;
    return t;
}

bool AnyStartsWith(const std::vector<std::string>& lines, const std::string& prefix)
{
    return std::any_of(lines.begin(), lines.end(), [&](const std::string& l) { return l.rfind(prefix, 0) == 0; });
}

} // namespace

// The receiver unplugged at each stage: the run ends at once with the lost port
// in its log and its report, without a retry, a further wait or a "done".
TEST(FlashLink, APortLostMidRunEndsItAtOnce)
{
    struct Case {
        const char* name;
        Reset reset;
        int command;
        std::function<void(Sim::Config&)> setup;
        std::function<bool(FlashRunner&)> reached;
        std::string lostLine;  // the line that tells it (empty: none, no step was running)
        bool russian = false;
    };
    const Case cases[] = {
        {"waiting for the bootloader", Reset::Manual, CmdProgram,
         [](Sim::Config& c) { c.prompt = Sim::Prompt::Never; },
         [](FlashRunner& r) { return r.sink.Statuses().size() >= 3; },  // the countdown runs
         "  Connecting - Error: port lost"},
        {"waiting for the restart acknowledgement", Reset::AutoBinr, CmdProgram,
         [](Sim::Config& c) { c.ackRestart = false; },
         [](FlashRunner& r) { return r.session.receiver.Restarts() == 1; },
         "  Connecting - Error: port lost"},
        {"erasing", Reset::Manual, CmdProgram, [](Sim::Config& c) { c.eraseReply = -1; },
         [](FlashRunner& r) { return r.session.receiver.Erases() == 1; },
         "  Erasing flash - Error: port lost"},
        {"programming", Reset::Manual, CmdProgram, [](Sim::Config& c) { c.pacingBaud = 115200; },
         [](FlashRunner& r) { return r.session.receiver.BlocksTaken() >= 2; },
         "  Programming - Error: port lost"},
        {"programming, in Russian", Reset::Manual, CmdProgram, [](Sim::Config& c) { c.pacingBaud = 115200; },
         [](FlashRunner& r) { return r.session.receiver.BlocksTaken() >= 2; },
         "  Запись системы - ошибка (потеря связи с портом)", true},
        {"reading the versions back", Reset::Manual, CmdReadVersions, [](Sim::Config& c) { c.pacingBaud = 115200; },
         [](FlashRunner& r) { return Reads(r.session.receiver) >= 30; },  // into the firmware inquiry
         "  Inquiry of the firmware version - Error: port lost"},
        {"waiting for the user after the versions", Reset::Manual, CmdReadVersions, [](Sim::Config&) {},
         [](FlashRunner& r) { return r.sink.WaitShown(1, 0ms); }, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Sim::Config cfg = c.reset == Reset::Manual ? Manual() : Sim::Config{};
        c.setup(cfg);
        FlashRunner run(cfg, c.reset, Firmware(64 * 1024, std::nullopt), 115200, c.russian);
        run.worker->SetWriteCommand(c.command);
        ASSERT_TRUE(WaitUntil([&] { return c.reached(run); }, 60s));
        const auto lostAt = Clock::now();
        run.session.receiver.Vanish();
        ASSERT_TRUE(run.sink.WaitFinal(10s));
        const auto took = Clock::now() - lostAt;
        EXPECT_LT(took, 2s) << Ms(took) << " ms";  // about a tenth of that; room for a loaded machine
        EXPECT_EQ(*run.sink.final, ResultPortLost);
        const auto lines = WithoutTimes(run.sink.Lines());
        if (!c.lostLine.empty()) {
            EXPECT_TRUE(Has(lines, c.lostLine)) << ::testing::PrintToString(lines);
        }
        EXPECT_EQ(lines.back(), c.russian ? "Ошибка при выполнении - hh:mm:ss" : "Error - hh:mm:ss");
        EXPECT_FALSE(Has(lines, "Repeated execution"));
        EXPECT_FALSE(AnyStartsWith(lines, "  System restarting"));
        EXPECT_FALSE(AnyStartsWith(lines, "  Запуск системы"));
        run.worker->Stop();
        EXPECT_FALSE(run.session.client.Port().IsOpen());
    }
}

// After a stop the loader may still owe the erase its reply: it is waited for a
// few seconds, not the erase's own half minute, and the system is still started.
TEST(FlashLink, AfterAStopAnOwedReplyIsWaitedForAFewSecondsAtMost)
{
    struct Case {
        const char* name;
        int eraseReply;
        int eraseDelayMs;
    };
    const Case cases[] = {
        {"the erase is never answered", -1, 0},
        {"the erase is answered a second after the stop", ld::ReplyDone, 1000},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Sim::Config cfg = Manual();
        cfg.eraseReply = c.eraseReply;
        cfg.eraseDelayMs = c.eraseDelayMs;
        const LoaderTimings timings = FieldEraseWait();
        FlashRunner run(cfg, Reset::Manual, Firmware(4000, std::nullopt), 115200, false, {}, timings);
        run.worker->SetWriteCommand(CmdProgram);
        auto& rx = run.session.receiver;
        ASSERT_TRUE(rx.WaitFor([&] { return rx.Erases() == 1; }));
        const auto stoppedAt = Clock::now();
        run.worker->Stop(0ms);  // the form's bounded wait, run out
        ASSERT_TRUE(WaitUntil([&] { return run.worker->Finished(); }, 40s));
        const auto took = Clock::now() - stoppedAt;
        // The owed reply's few seconds and the loader's silence before its next command.
        EXPECT_LT(took, std::chrono::milliseconds(LoaderTimings{}.owedAfterStop + timings.beforeRetry + 1500))
            << Ms(took) << " ms";
        EXPECT_TRUE(rx.WaitFor([&] { return rx.SystemStarts() == 1; }, 5s));
        ASSERT_FALSE(rx.Commands().empty());
        EXPECT_EQ(rx.Commands().back().code, ld::CmdStart);
        EXPECT_FALSE(run.session.client.Port().IsOpen());
        EXPECT_FALSE(run.sink.final.has_value());
    }
}

// The receiver holds the line: the step whose bytes could not go fails at once
// with "not sent" and its own code, never waiting for a reply to them.
TEST(FlashLink, ACutWriteFailsItsStepAtOnce)
{
    struct Case {
        const char* name;
        int holdAfterBlocks;
        int holdForMs;                      // 0: for good
        std::chrono::milliseconds bound;    // 0: the line-time bound
        int result;
        std::vector<std::string> lines;     // among the log
        bool retried;
    };
    const Case cases[] = {
        {"the erase command", 0, 0, 0ms, ResultErase,
         {"  Erasing flash - Error: not sent", "  System restarting - Error: not sent"}, false},
        {"a program block, the line free again for the retry", 2, 300, 100ms, ResultSuccess,
         {"  Programming - Error: not sent", "  System restarting - done"}, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Sim::Config cfg = Manual();
        cfg.holdLineAfterBlocks = c.holdAfterBlocks;
        cfg.holdLineForMs = c.holdForMs;
        FlashRunner run(cfg, Reset::Manual, Firmware(6000, std::nullopt), 115200, false, {}, FieldEraseWait());
        run.session.client.Port().SetWriteBound(c.bound);
        run.worker->SetWriteCommand(CmdProgram);
        ASSERT_TRUE(run.sink.WaitFinal(15s));  // well before the erase's time-out
        EXPECT_EQ(*run.sink.final, c.result) << ::testing::PrintToString(WithoutTimes(run.sink.Lines()));
        const auto lines = WithoutTimes(run.sink.Lines());
        for (const auto& l : c.lines)
            EXPECT_TRUE(Has(lines, l)) << l << " in " << ::testing::PrintToString(lines);
        EXPECT_EQ(Has(lines, "Repeated execution"), c.retried);
        if (c.result == ResultSuccess) {
            EXPECT_EQ(run.FlashImage(), run.Image());
        }
    }
}
