// Each fault the simulated receiver can inject ends the flashing run with its
// result code and log text, never reported as a success.
#include "FlashRig.h"

#include <gtest/gtest.h>

using namespace omsley;
using namespace rig;

// Each case configures one fault on the simulated receiver, runs a programming pass against a
// 4000-byte file, and checks the result code, the log, whether a retry happened, how many erases
// and start commands arrived, and that the port is closed at the end.
TEST(FlashRun, EachInjectedFaultEndsWithItsCodeAndText)
{
    struct Case {
        const char* name;
        Reset reset;
        std::function<void(Sim::Config&)> fault;
        // Only its presence in the log is checked, so lines logged after the failing step do not
        // affect the match.
        std::string lastStatusLine;  // the line where the run stopped
        int result;
        // Erase commands the simulated receiver counted; programming faults expect 2 because the
        // retry erases again before it fails once more.
        int erases;
        bool retried;
        bool startSeen;  // the receiver took the start command
        // Left empty unless the case needs a port path that cannot be opened, which then appears
        // in the connecting error.
        std::string comPort = {};
    };
    // In this table a silent image sum is logged the same as a 00h reply. A bootloader reset while
    // programming ends with the erase code, because the retry's erase is answered with the first
    // byte of the bootloader prompt.
    const Case cases[] = {
        {"no restart acknowledgement", Reset::AutoBinr, [](Sim::Config& c) { c.ackRestart = false; },
         "  Connecting - Error: no restart acknowledgement", ResultBootloader, 0, false, false},
        {"port cannot be reopened", Reset::AutoBinr, [](Sim::Config&) {},
         "  Connecting - Error: could not open /nonexistent/ttyRX", ResultBootloader, 0, false, false, "/nonexistent/ttyRX"},
        {"no prompt", Reset::Manual, [](Sim::Config& c) { c.prompt = Sim::Prompt::Never; },
         "  Connecting - Error: not answer", ResultBootloader, 0, false, false},
        {"no FLASH PROG", Reset::Manual, [](Sim::Config& c) { c.loaderReady = false; },
         "  Initialization - Error", ResultResident, 0, false, false},
        {"erase silent", Reset::Manual, [](Sim::Config& c) { c.eraseReply = -1; },
         "  Erasing flash - Error: not answer", ResultErase, 1, false, true},
        {"erase 3F", Reset::Manual, [](Sim::Config& c) { c.eraseReply = 0x3F; },
         "  Erasing flash - Error (3Fh)", ResultErase, 1, false, true},
        {"block always silent", Reset::Manual,
         [](Sim::Config& c) { c.blockFault = Sim::BlockFault::SilentAlways; c.blockFaultAt = 2; },
         "  Programming - Error: not answer", ResultProgram, 2, true, true},
        {"block reply 55", Reset::Manual,
         [](Sim::Config& c) { c.blockFault = Sim::BlockFault::Byte; c.blockFaultByte = 0x55; c.blockFaultAt = 1; },
         "  Programming - Error (55h)", ResultProgram, 2, true, true},
        {"sum reply 00", Reset::Manual, [](Sim::Config& c) { c.sumReply = 0x00; },
         "  Programming - Error (00h)", ResultProgram, 2, true, true},
        {"sum silent", Reset::Manual, [](Sim::Config& c) { c.sumReply = -1; },
         "  Programming - Error (00h)", ResultProgram, 2, true, true},
        {"bootloader reset mid-programming", Reset::Manual,
         // The block and the retry's erase meet a bootloader, and the start command too.
         [](Sim::Config& c) { c.blockFault = Sim::BlockFault::ResetToBoot; c.blockFaultAt = 1; },
         // Its prompt's first byte is taken as the replies.
         "  Erasing flash - Error (" + Hex(ld::BootPrompt[0]) + "h)", ResultErase, 1, true, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Manual-reset cases start from the Manual() configuration and the others from the default
        // Sim::Config, before the fault lambda changes one field.
        Sim::Config cfg = c.reset == Reset::Manual ? Manual() : Sim::Config{};
        c.fault(cfg);
        FlashRunner run(cfg, c.reset, Firmware(4000, std::nullopt), 115200, false, c.comPort);
        // Setting the command starts the worker on the programming run; everything below waits on
        // what it reports.
        run.worker->SetWriteCommand(CmdProgram);
        ASSERT_TRUE(run.sink.WaitFinal());
        EXPECT_EQ(*run.sink.final, c.result);
        // Timestamps are masked as hh:mm:ss, so a failed run must end with the literal line "Error
        // - hh:mm:ss".
        auto lines = WithoutTimes(run.sink.Lines());
        ASSERT_GE(lines.size(), 2u);
        EXPECT_EQ(lines.back(), "Error - hh:mm:ss");
        EXPECT_NE(std::find(lines.begin(), lines.end(), c.lastStatusLine), lines.end())
            << testing::PrintToString(lines);
        const bool retried = std::find(lines.begin(), lines.end(), "Repeated execution") != lines.end();
        EXPECT_EQ(retried, c.retried);
        auto& rx = run.session.receiver;
        // The start command can reach the receiver after the final report, so it is waited for up
        // to 5 s; when none is expected, the count must already be zero.
        if (c.startSeen)
            EXPECT_TRUE(rx.WaitFor([&] { return rx.SystemStarts() == 1; }, 5s));
        else
            EXPECT_EQ(rx.SystemStarts(), 0);
        EXPECT_EQ(rx.Erases(), c.erases);
        EXPECT_FALSE(run.session.client.Port().IsOpen());
    }
}

