// The flashing thread end to end against the simulated receiver over a
// pseudo-terminal: bootloader entry, loader upload, erase, programming with its
// retry, version read-back and the start of the new system.
#include "FlashRig.h"
#include "core/LoaderConstants.h"

#include <gtest/gtest.h>

using namespace omsley;
using namespace rig;
namespace ld = omsley::loader;

namespace {

// Reply waits no loaded machine outlasts. A late reply is what the retry is
// for; a test about something else must not see its run repeated for one.
LoaderTimings Patient()
{
    // Six reply waits are raised to 60'000 ms (a minute) on top of the fast step timings, so a
    // slow machine never triggers the retry by accident.
    LoaderTimings t = FastTimings();
    t.restartAck = t.loaderReady = t.eraseReply = t.blockReply = t.sumReply = t.readReply = 60'000;
    return t;
}

// Nor does the simulated receiver give up on a block for a slow sender.
Sim::Config Patient(Sim::Config cfg)
{
    // The simulated receiver's resync silence gets the same minute, so a slowly sent block is not
    // dropped halfway.
    cfg.resyncSilenceMs = 60'000;
    return cfg;
}

} // namespace

// Worked example for a 3-byte file: the image is 11 bytes, and the erase command carries 11 as a
// little-endian 32-bit value.
TEST(FlashProtocol, WorkedExampleBytes)
{
    const Bytes file{0x01, 0x02, 0xFF};
    const Bytes image = *buildSystemImage(file);
    EXPECT_EQ(TSystemWriteThr::LoaderCommand(ld::CmdErase, static_cast<std::uint32_t>(image.size())),
              (Bytes{0x00, 0xC2, 0x01, 0x00, 0x33, 0x0B, 0x00, 0x00, 0x00}));
    // Each program block is 1024 bytes of image padded with 0xFF, plus a 4-byte trailer. The
    // image's first 4 bytes hold the file length 3.
    Bytes block = TSystemWriteThr::ProgramBlock(image, 0);
    ASSERT_EQ(block.size(), 1028u);
    EXPECT_EQ(Bytes(block.begin(), block.begin() + 11), (Bytes{0x03, 0, 0, 0, 0x02, 0x01, 0, 0, 0x01, 0x02, 0xFF}));
    EXPECT_TRUE(std::all_of(block.begin() + 11, block.begin() + 1024, [](auto b) { return b == 0xFF; }));
    // Trailer 0x0003F213 = 258579: the image's byte sum of 264 (3+2+1+1+2+255) plus 1013 fill
    // bytes of 255, so it is the sum of all 1024 block bytes.
    EXPECT_EQ(Bytes(block.end() - 4, block.end()), (Bytes{0x13, 0xF2, 0x03, 0x00}));
    EXPECT_EQ(byteSum(image), 264u);
    // The read argument 0x01042000 (bytes 00 20 04 01, little-endian) is FirmwareArea +
    // ProbeDistance.
    EXPECT_EQ(TSystemWriteThr::LoaderCommand(ld::CmdRead, ld::FirmwareArea + ld::ProbeDistance),
              (Bytes{0x00, 0xC2, 0x01, 0x00, 0x5B, 0x00, 0x20, 0x04, 0x01}));
    // The upload adds an 8-byte header: the payload length 17504 (0x4460) written twice as
    // little-endian 32-bit values.
    const Bytes upload = TSystemWriteThr::ResidentUpload(Bytes(17504, 1));
    EXPECT_EQ(upload.size(), 17512u);
    EXPECT_EQ(Bytes(upload.begin(), upload.begin() + 8), (Bytes{0x60, 0x44, 0, 0, 0x60, 0x44, 0, 0}));
}

// One full programming run per reset mode and line rate, checking the flash contents, the
// receiver's counters, the line settings it saw and the exact log in both languages.
TEST(FlashRun, FullProgrammingInEachModeLeavesTheImageInFlash)
{
    struct Case {
        const char* name;
        Reset reset;
        int rate;
        bool russian;
        // Only the first speed is compared; the last one must be 115200 in every case.
        std::vector<unsigned> lineSpeeds;  // the line as the receiver saw it, in order
    };
    const Case cases[] = {
        {"Manual", Reset::Manual, 115200, false, {115200}},
        {"Auto BINR at 9600", Reset::AutoBinr, 9600, false, {9600, 115200}},
        {"Auto NMEA at 38400", Reset::AutoNmea, 38400, true, {38400, 115200}},
        {"Auto NMEA at 115200 (no reopen)", Reset::AutoNmea, 115200, false, {115200}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Sim::Config cfg = c.reset == Reset::Manual ? Manual() : Sim::Config{};
        // Auto NMEA needs a receiver running NMEA firmware; every other case gets BINR.
        cfg.firmware = c.reset == Reset::AutoNmea ? Sim::Firmware::Nmea : Sim::Firmware::Binr;
        cfg.rate = c.rate;
        FlashRunner run(Patient(cfg), c.reset, Firmware(BigFile, BigDescriptorAt), c.rate, c.russian, {}, Patient());
        run.worker->SetWriteCommand(CmdProgram);
        ASSERT_TRUE(run.sink.WaitFinal());
        EXPECT_EQ(*run.sink.final, ResultSuccess);
        run.worker->Stop();  // joins: the report is the worker's last act
        EXPECT_TRUE(run.worker->Finished());
        EXPECT_EQ(run.FlashImage(), run.Image());
        auto& rx = run.session.receiver;
        // Only the automatic modes send a restart; in manual mode the user resets the receiver.
        EXPECT_EQ(rx.Restarts(), c.reset == Reset::Manual ? 0 : 1);
        EXPECT_EQ(rx.PromptAnswers(), 1);
        EXPECT_EQ(rx.ResidentUploads(), 1);
        EXPECT_EQ(rx.Erases(), 1);
        EXPECT_TRUE(rx.WaitFor([&] { return rx.SystemStarts() == 1; }, 5s));
        std::vector<unsigned> speeds;
        bool oddAtLoader = false;
        for (auto l : rx.LineSettings()) {
            speeds.push_back(l.speed);
            // This is reassigned on each pass, so only the last line setting decides the check. It
            // flags 115200 with odd parity outside Auto BINR.
            oddAtLoader = l.speed == 115200 && l.parOdd && c.reset != Reset::AutoBinr;
        }
        EXPECT_FALSE(oddAtLoader);
        EXPECT_EQ(speeds.back(), 115200u);
        EXPECT_EQ(speeds.front(), c.lineSpeeds.front());
        EXPECT_FALSE(run.session.client.Port().IsOpen());
        // The versions come from the simulated receiver's bootloader and from the descriptor at
        // BigDescriptorAt in the programmed file.
        EXPECT_EQ(run.sink.versions.Bootloader.Version, "1.0.2");
        EXPECT_EQ(run.sink.versions.Bootloader.Date, "26/11/09");
        EXPECT_EQ(run.sink.versions.Firmware.Version, "1.23");
        EXPECT_EQ(run.sink.versions.Firmware.Date, "26/11/09");
        EXPECT_EQ(run.sink.versions.Firmware.Time, "12:34:56");
        if (c.russian) {
            EXPECT_EQ(WithoutTimes(run.sink.Lines()),
                      (std::vector<std::string>{"  Ожидание ответа загрузчика - выполнено",
                                                "  Загрузка резидента - выполнено",
                                                "  Стирание области памяти - выполнено",
                                                "  Запись системы - выполнено",
                                                "  Запрос версии загрузчика - выполнено  .::1.0.2::26/11/09::.",
                                                "  Запрос версии системы - выполнено  .::1.23::26/11/09::.",
                                                "  Запуск системы - выполнено",
                                                "Выполнение завершено - hh:mm:ss"}));
        } else {
            EXPECT_EQ(WithoutTimes(run.sink.Lines()),
                      (std::vector<std::string>{"  Connecting - done",
                                                "  Initialization - done",
                                                "  Erasing flash - done",
                                                "  Programming - done",
                                                "  Inquiry of the bootloader version - done  .::1.0.2::26/11/09::.",
                                                "  Inquiry of the firmware version - done  .::1.23::26/11/09::.",
                                                "  System restarting - done",
                                                "Execution is finished - hh:mm:ss"}));
        }
    }
}

// The erase argument is the file length plus 8. Blocks are that size divided by 1024, rounded up.
// The progress percentage is blocks sent × 102400 / image size, truncated. For 2048: 102400/2056 =
// 49, 204800/2056 = 99, 307200/2056 = 149. For 3: 102400/11 = 9309.
TEST(FlashRun, SizesGiveBlocksEraseArgumentAndPercentages)
{
    struct Case {
        std::size_t fileLength;
        std::uint32_t eraseArgument;
        int blocks;
        std::vector<std::string> percents;
    };
    const Case cases[] = {
        {1016, 1024, 1, {"0%", "100%"}},
        {2048, 2056, 3, {"0%", "49%", "99%", "149%"}},
        {3, 11, 1, {"0%", "9309%"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.fileLength);
        FlashRunner run(Patient(Manual()), Reset::Manual, Firmware(c.fileLength, std::nullopt),
                        115200, false, {}, Patient());
        run.worker->SetWriteCommand(CmdProgram);
        ASSERT_TRUE(run.sink.WaitFinal());
        EXPECT_EQ(*run.sink.final, ResultSuccess);
        auto& rx = run.session.receiver;
        EXPECT_EQ(rx.BlocksTaken(), c.blocks);
        ASSERT_FALSE(rx.Commands().empty());
        EXPECT_EQ(rx.Commands().front().code, ld::CmdErase);
        EXPECT_EQ(rx.Commands().front().argument, c.eraseArgument);
        EXPECT_EQ(run.FlashImage(), run.Image());
        // The fill beyond the image reads back as erased flash.
        auto after = rx.FlashBytes(ld::FirmwareArea + c.eraseArgument, 64);
        EXPECT_TRUE(std::all_of(after.begin(), after.end(), [](auto b) { return b == 0xFF; }));
        std::vector<std::string> percents;
        for (const auto& s : run.sink.Statuses())
            if (!s.empty() && s.back() == '%')
                percents.push_back(s);
        EXPECT_EQ(percents, c.percents);
        // No descriptor in the file: the firmware line ends in "no data", still a success.
        EXPECT_TRUE(run.sink.HasLineStartingWith("  Inquiry of the firmware version - no data"));
    }
}

// The receiver signals "no more" after block 0, so only one block is taken. The run goes to "CRC
// checking" with two percent statuses: the 0% before the block and the one after it.
TEST(FlashRun, NoMoreBlocksAfterTheFirstGoesStraightToTheImageSum)
{
    Sim::Config cfg = Manual();
    cfg.blockFault = Sim::BlockFault::NoMore;
    cfg.blockFaultAt = 0;
    cfg.sumReply = ld::ReplySumOk;  // the loader is content with what it has
    FlashRunner run(Patient(cfg), Reset::Manual, Firmware(5000, std::nullopt), 115200, false, {}, Patient());
    run.worker->SetWriteCommand(CmdProgram);
    ASSERT_TRUE(run.sink.WaitFinal());
    EXPECT_EQ(*run.sink.final, ResultSuccess);
    EXPECT_EQ(run.session.receiver.BlocksTaken(), 1);
    auto statuses = run.sink.Statuses();
    EXPECT_NE(std::find(statuses.begin(), statuses.end(), "CRC checking"), statuses.end());
    EXPECT_EQ(std::count_if(statuses.begin(), statuses.end(), [](auto& s) { return !s.empty() && s.back() == '%'; }), 2);
}

// Block 1 goes unanswered once: the first pass logs "not answer", the retry erases a second time
// and then completes, and the flash must match the image.
TEST(FlashRun, ABlockLostOnceIsRecoveredByTheRetry)
{
    Sim::Config cfg = Manual();
    cfg.blockFault = Sim::BlockFault::SilentOnce;
    cfg.blockFaultAt = 1;
    FlashRunner run(cfg, Reset::Manual, Firmware(4000, std::nullopt));
    run.worker->SetWriteCommand(CmdProgram);
    ASSERT_TRUE(run.sink.WaitFinal());
    EXPECT_EQ(*run.sink.final, ResultSuccess);
    auto lines = WithoutTimes(run.sink.Lines());
    EXPECT_NE(std::find(lines.begin(), lines.end(), "  Programming - Error: not answer"), lines.end());
    EXPECT_NE(std::find(lines.begin(), lines.end(), "Repeated execution"), lines.end());
    EXPECT_EQ(lines.back(), "Execution is finished - hh:mm:ss");
    EXPECT_EQ(run.session.receiver.Erases(), 2);
    EXPECT_EQ(run.FlashImage(), run.Image());
}

// Reading versions leaves the loader resident and the port open, so the later programming run
// needs no second restart, prompt answer or upload.
TEST(FlashCommands, VersionsThenProgrammingReusesTheLoader)
{
    FlashRunner run(Patient(Sim::Config{}), Reset::AutoBinr, Firmware(BigFile, BigDescriptorAt),
                    115200, false, {}, Patient());
    run.worker->SetWriteCommand(CmdReadVersions);
    ASSERT_TRUE(run.sink.WaitShown(1));
    EXPECT_EQ(run.sink.shown[0], ResultSuccess);
    EXPECT_EQ(run.sink.versions.Bootloader.Version, "1.0.2");
    EXPECT_EQ(run.sink.versions.Firmware.Version, "");  // nothing programmed yet
    auto& rx = run.session.receiver;
    // A read given up on under load may still reach the receiver late; after
    // that the line stays quiet while the worker waits for the user.
    std::size_t commandsBefore = rx.Commands().size();
    // Polls for up to 5 s until the receiver's command count stays the same across 100 ms, so late
    // reads are absorbed before the quiet check.
    for (int i = 0; i < 50; ++i) {
        std::this_thread::sleep_for(100ms);
        if (rx.Commands().size() == commandsBefore)
            break;
        commandsBefore = rx.Commands().size();
    }
    std::this_thread::sleep_for(300ms);
    EXPECT_EQ(rx.Commands().size(), commandsBefore);  // waits quietly for the user
    EXPECT_TRUE(run.session.client.Port().IsOpen());

    // A second versions request must be served by reads alone, without touching the restart,
    // prompt or upload counters checked below.
    run.worker->SetWriteCommand(CmdReadVersions);  // versions again: reads only
    ASSERT_TRUE(run.sink.WaitShown(2));
    run.worker->SetWriteCommand(CmdProgram);
    ASSERT_TRUE(run.sink.WaitFinal());
    EXPECT_EQ(*run.sink.final, ResultSuccess);
    EXPECT_EQ(rx.Restarts(), 1);
    EXPECT_EQ(rx.ResidentUploads(), 1);
    EXPECT_EQ(rx.PromptAnswers(), 1);
    EXPECT_EQ(run.FlashImage(), run.Image());
    EXPECT_EQ(run.sink.versions.Firmware.Version, "1.23");
}

// The callback sets the programming command from inside the versions report, before the worker
// starts waiting; the run must still program to a success.
TEST(FlashCommands, ACommandGivenAsTheVersionsAreReportedIsNotLost)
{
    FlashRunner run(Patient(Manual()), Reset::Manual, Firmware(4000, std::nullopt), 115200, false, {}, Patient());
    // The click lands while the report is being made, before the worker waits.
    run.sink.onShow = [&] { run.worker->SetWriteCommand(CmdProgram); };
    run.worker->SetWriteCommand(CmdReadVersions);
    ASSERT_TRUE(run.sink.WaitFinal(30s));
    EXPECT_EQ(*run.sink.final, ResultSuccess);
    EXPECT_EQ(run.FlashImage(), run.Image());
}

// A stop while the worker waits after the versions report still starts the system, ends without a
// final result, closes the port and logs the start as the last line.
TEST(FlashCommands, StopWhileWaitingStartsTheSystemWithoutAReport)
{
    FlashRunner run(Patient(Manual()), Reset::Manual, Firmware(4000, std::nullopt), 115200, false, {}, Patient());
    run.worker->SetWriteCommand(CmdReadVersions);
    ASSERT_TRUE(run.sink.WaitShown(1));
    run.worker->Stop();
    EXPECT_TRUE(run.worker->Finished());
    auto& rx = run.session.receiver;
    EXPECT_TRUE(rx.WaitFor([&] { return rx.SystemStarts() == 1; }, 5s));
    EXPECT_FALSE(run.sink.final.has_value());
    EXPECT_FALSE(run.session.client.Port().IsOpen());
    EXPECT_EQ(run.sink.Lines().back(), "  System restarting - done");
}

// At the real line pace a 64 KiB file (65 blocks) takes a while. Fewer than 64 blocks taken shows
// the stop cut programming short, and the system is still started.
TEST(FlashCommands, StopDuringProgrammingEndsPromptly)
{
    Sim::Config cfg = Manual();
    cfg.pacingBaud = 115200;  // a real line's pace: the blocks take a while
    FlashRunner run(cfg, Reset::Manual, Firmware(64 * 1024, std::nullopt), 115200, false, {}, Patient());
    run.worker->SetWriteCommand(CmdProgram);
    auto& rx = run.session.receiver;
    ASSERT_TRUE(rx.WaitFor([&] { return rx.BlocksTaken() >= 2; }, 30s));
    run.worker->Stop();  // returns once the worker has ended
    EXPECT_TRUE(run.worker->Finished());
    EXPECT_FALSE(run.sink.final.has_value());
    EXPECT_TRUE(rx.WaitFor([&] { return rx.SystemStarts() == 1; }, 5s))
        << testing::PrintToString(run.sink.Lines()) << " state " << int(rx.CurrentState());
    EXPECT_LT(rx.BlocksTaken(), 64);
}

// While the bootloader prompt never comes, a stop leaves the receiver with no commands and no
// system start.
TEST(FlashCommands, StopBeforeTheBootloaderAnswersSendsNothingMore)
{
    Sim::Config cfg = Manual();
    cfg.prompt = Sim::Prompt::Never;
    FlashRunner run(cfg, Reset::Manual, Firmware(100, std::nullopt));
    run.worker->SetWriteCommand(CmdProgram);
    ASSERT_TRUE(run.session.receiver.WaitFor([&] { return run.session.client.Port().IsOpen(); }, 5s));
    run.worker->Stop();
    EXPECT_FALSE(run.sink.final.has_value());
    EXPECT_EQ(run.session.receiver.SystemStarts(), 0);
    EXPECT_TRUE(run.session.receiver.Commands().empty());
}
