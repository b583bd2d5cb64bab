// The main form with the real flashing thread against the simulated receiver.
#include "MainFU.h"
#include "MainFormTestSupport.h"
#include "testing/TempDir.h"
#include "core/LoaderConstants.h"
#include "receiver/ReceiverSim.h"
#include "testing/RecordingNotifier.h"

#include <QApplication>
#include <QListWidget>
#include <QPushButton>
#include <QTest>
#include <QThread>

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <optional>

using namespace omsley;
using common::testing::TempDir;
using omsley::testing::pumpEventsUntil;
using omsley::testing::residentBytes;
namespace ld = omsley::loader;

namespace {

// The default of 60 s is long because these tests run the real flashing thread against the
// simulator at serial speeds.
template <class Pred>
bool waitUntil(Pred pred, std::chrono::milliseconds timeout = std::chrono::seconds(60))
{
    return pumpEventsUntil(pred, timeout);
}

// A firmware file reaching just past the read-back's probe, its descriptor near the end,
// so that the version read-back needs few block reads.
std::string firmwareWithDescriptor()
{
    // The file is ProbeDistance + 500 bytes long, so it reaches just past the probe distance. It
    // is filled with (i*7+1) truncated to a byte, so its contents vary along the file.
    std::string fw(ld::ProbeDistance + 500, '\0');
    for (std::size_t i = 0; i < fw.size(); ++i)
        fw[i] = static_cast<char>(i * 7 + 1);
    // The 93-byte descriptor holds the text fields the read-back looks for. The success report in
    // AutoModeProgrammingEndToEnd expects "2.14 (26/11/09)" from this file.
    std::string d(93, '\0');
    d.replace(0, 13, "=== Device ID");
    d.replace(20, 6, "RX5813");
    d.replace(26, 1, "2");
    d.replace(29, 2, "14");
    d.replace(32, 11, "Nov 26 2009");
    d.replace(44, 8, "12:34:56");
    // The descriptor starts 300 bytes before the end, so it ends 207 bytes before the end, inside
    // the file.
    fw.replace(fw.size() - 300, d.size(), d);
    return fw;
}

class FlashFormTest : public ::testing::Test {
protected:
    // Writes the firmware, the resident file and a settings file that names the simulator's port,
    // then builds TDM and the form. The port is taken from `rx`, so the simulator must be started
    // before make is called.
    void make(sim::ReceiverSim& rx, int resetType, std::optional<LoaderTimings> timings = std::nullopt)
    {
        firmware = dir.write("fw.bin", firmwareWithDescriptor());
        dir.write("ResidentBin.bin", residentBytes());
        dir.write("Omsley.ini", "ComPort=" + rx.SlavePath() + "\nComRate=115200\nSystemFile=" + firmware +
                                    "\nProtocol=BINR\nResetType=" + std::to_string(resetType) + "\nLang=0\n");
        // The resident comes from the single file written above. LoadSettings must run before the
        // form is built, since the form reads dm's settings.
        dm = std::make_unique<TDM>(dir.path("Omsley.ini"), notifier, ResidentSource{{dir.path("ResidentBin.bin")}, {}});
        dm->LoadSettings();
        MainFDeps deps;
        deps.notifier = &notifier;
        // Any nonempty path counts as present, so the simulator's slave path passes the port
        // check.
        deps.portExists = [](const std::string& p) { return !p.empty(); };
        deps.listPorts = [] { return std::vector<std::string>{}; };
        deps.programDir = dir.dir();
        // Without timings, MainFDeps keeps its default workers. With timings, workers built by
        // flashingThreads with those timings replace them.
        if (timings)
            deps.flashWorkers = flashingThreads(*timings);
        form = std::make_unique<TMainF>(*dm, deps);   // the real flashing thread
        form->show();
        // Processing events once lets the shown form finish its start-up before a button is
        // clicked.
        QCoreApplication::processEvents();
    }
    // Resetting the form here runs its destructor, which waits for the flashing thread, before the
    // fixture's other members go.
    void TearDown() override { form.reset(); }
    void click(const char* name) { QTest::mouseClick(form->findChild<QPushButton*>(name), Qt::LeftButton); }

    TempDir dir;
    std::string firmware;
    common::RecordingNotifier notifier;
    std::unique_ptr<TDM> dm;
    std::unique_ptr<TMainF> form;
};

// In manual mode the simulator starts already in its boot state. In auto mode it must be reset
// into it. Either way it answers the loader's boot prompt and expects the test's resident bytes.
sim::ReceiverSim::Config config(bool manual)
{
    sim::ReceiverSim::Config cfg;
    cfg.bootPrompt = ld::BootPrompt;
    cfg.promptAnswer = ld::PromptAnswer;
    cfg.startInBoot = manual;
    cfg.expectedResident = residentBytes();
    return cfg;
}

} // namespace

// A full auto-mode run with ResetType 0 and the real thread: connect, upload the resident, erase,
// program, read back the version, then start the system.
TEST_F(FlashFormTest, AutoModeProgrammingEndToEnd)
{
    sim::ReceiverSim rx(config(false));
    rx.Start();
    make(rx, 0);
    click("ProgBut");
    // The success box is shown only after the thread ends, so a single box marks the end of the
    // run.
    ASSERT_TRUE(waitUntil([&] { return notifier.count() == 1; }));
    // rfind(…, 0) == 0 checks that the text starts with the expected prefix.
    EXPECT_EQ(notifier.boxes()[0].text.rfind("Execution is successfully completed\r\rFirmware version: 2.14 (26/11/09)", 0),
              0u)
        << notifier.boxes()[0].text;
    EXPECT_EQ(notifier.boxes()[0].icon, common::BoxIcon::Information);
    // The simulator's flash at FirmwareArea must hold exactly the image that dm built from the
    // file.
    EXPECT_EQ(rx.FlashBytes(ld::FirmwareArea, dm->SystemImage.size()), dm->SystemImage);
    // WaitFor is needed because the start command may reach the simulator after the box has been
    // shown.
    EXPECT_TRUE(rx.WaitFor([&] { return rx.SystemStarts() == 1; }));
    EXPECT_FALSE(form->Busy());
    EXPECT_EQ(form->state(), TMainF::State::Idle);
    auto* log = form->findChild<QListWidget*>("LogBox");
    ASSERT_GE(log->count(), 3);
    EXPECT_EQ(log->item(1)->text(), "  BINR connecting - done");
    EXPECT_TRUE(log->item(log->count() - 1)->text().startsWith("Execution is finished - "));
}

// With ResetType 1 the receiver is already in the loader. Versions Info reads the bootloader
// version and leaves the loader waiting in state VersionsShown.
TEST_F(FlashFormTest, ManualVersionsThenCloseStartsTheSystemWithoutAReport)
{
    sim::ReceiverSim rx(config(true));
    rx.Start();
    make(rx, 1);
    click("VerCheckBut");
    ASSERT_TRUE(waitUntil([&] { return notifier.count() == 1; }));
    EXPECT_EQ(notifier.boxes()[0].text, "Bootloader version: 1.0.2 (26/11/09)") << notifier.boxes()[0].text;
    EXPECT_EQ(form->state(), TMainF::State::VersionsShown);
    EXPECT_FALSE(form->Busy());
    EXPECT_EQ(rx.SystemStarts(), 0);

    // Closing in VersionsShown must still send the start command, and must not erase or report
    // anything.
    EXPECT_TRUE(form->close());   // not busy: no question
    EXPECT_TRUE(rx.WaitFor([&] { return rx.SystemStarts() == 1; }));
    EXPECT_EQ(rx.Erases(), 0);
    QCoreApplication::processEvents();
    EXPECT_EQ(notifier.count(), 1u);
}

// Versions Info followed by Programming in auto mode. The waiting loader is used again: one
// restart and one resident upload in total, and the log grows on.
TEST_F(FlashFormTest, VersionsThenProgrammingReusesTheLoader)
{
    sim::ReceiverSim rx(config(false));
    rx.Start();
    make(rx, 0);
    click("VerCheckBut");
    ASSERT_TRUE(waitUntil([&] { return notifier.count() == 1; }));
    auto* log = form->findChild<QListWidget*>("LogBox");
    const int linesAfterVersions = log->count();
    click("ProgBut");
    EXPECT_TRUE(form->Busy());
    // The answer is queued before close(), because close() asks the question at once.
    notifier.queueAnswer(common::BoxResult::No);
    // A "No" keeps the run going. The next boxes are this question and then the final report,
    // three boxes in all.
    EXPECT_FALSE(form->close());   // busy: asked, and No keeps it running
    ASSERT_TRUE(waitUntil([&] { return notifier.count() == 3; }));
    EXPECT_EQ(notifier.boxes()[1].caption, "Warning");
    EXPECT_EQ(notifier.boxes()[2].text.rfind("Execution is successfully completed", 0), 0u) << notifier.boxes()[2].text;
    EXPECT_GT(log->count(), linesAfterVersions);   // the log was not emptied
    // A second restart or upload would mean the programming step had not reused the loader left by
    // Versions Info.
    EXPECT_EQ(rx.Restarts(), 1);
    EXPECT_EQ(rx.ResidentUploads(), 1);
    EXPECT_EQ(rx.Erases(), 1);
    EXPECT_EQ(rx.FlashBytes(ld::FirmwareArea, dm->SystemImage.size()), dm->SystemImage);
}

// Closing mid-operation with "Yes": the window goes within the half second that
// Stop may wait (with room for a loaded machine), whatever the thread waits for,
// and the receiver is still started from the loader.
TEST_F(FlashFormTest, ClosingMidOperationReturnsAtOnceAndTheSystemIsStillStarted)
{
    using namespace std::chrono_literals;
    // Counts the read commands the simulator has received so far.
    auto reads = [](sim::ReceiverSim& rx) {
        int n = 0;
        for (const auto& c : rx.Commands())
            n += c.code == ld::CmdRead;
        return n;
    };
    // Each case makes the simulator slow or silent at one stage, starts the given button, and
    // closes the window once `reached` holds.
    const struct Case {
        const char* name;
        std::function<void(sim::ReceiverSim::Config&)> setup;
        const char* button;
        std::function<bool(sim::ReceiverSim&)> reached;
    } cases[] = {
        {"during a 3 s erase", [](sim::ReceiverSim::Config& c) { c.eraseDelayMs = 3000; }, "ProgBut",
         [](sim::ReceiverSim& rx) { return rx.Erases() == 1; }},
        {"during programming", [](sim::ReceiverSim::Config& c) { c.pacingBaud = 115200; }, "ProgBut",
         [](sim::ReceiverSim& rx) { return rx.BlocksTaken() >= 2; }},
        {"during a loader that stays silent", [](sim::ReceiverSim::Config& c) { c.eraseReply = -1; }, "ProgBut",
         [](sim::ReceiverSim& rx) { return rx.Erases() == 1; }},
        {"during the read-back", [](sim::ReceiverSim::Config& c) { c.pacingBaud = 115200; }, "VerCheckBut",
         [&](sim::ReceiverSim& rx) { return reads(rx) >= 30; }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        sim::ReceiverSim::Config cfg = config(true);
        c.setup(cfg);
        sim::ReceiverSim rx(cfg);
        rx.Start();
        notifier.clear();
        LoaderTimings timings;
        // With 4000 ms the thread gives up on the silent erase well inside the wait below.
        timings.eraseReply = 4000;  // the silent loader is given up on sooner than in the field
        make(rx, 1, timings);
        click(c.button);
        // The form must be busy at this point; otherwise close() would not ask, and the timing
        // below would measure nothing.
        ASSERT_TRUE(waitUntil([&] { return c.reached(rx); }, 60s));
        ASSERT_TRUE(form->Busy());
        // Snapshots taken at the stop. The checks below allow one more command, for a command that
        // was already in flight when close() was called.
        const int readsAtStop = reads(rx);
        const int blocksAtStop = rx.BlocksTaken();

        // The answer is queued first, since close() asks while the thread is still busy.
        notifier.queueAnswer(common::BoxResult::Yes);
        const auto t0 = std::chrono::steady_clock::now();
        EXPECT_TRUE(form->close());
        const auto took = std::chrono::steady_clock::now() - t0;
        // close() must return within 600 ms, which is Stop's half-second wait plus room for a
        // loaded machine.
        EXPECT_LT(took, 600ms) << std::chrono::duration_cast<std::chrono::milliseconds>(took).count() << " ms";

        // Even after a stop, the receiver is told to start, so it is not left waiting in its
        // loader.
        EXPECT_TRUE(rx.WaitFor([&] { return rx.SystemStarts() == 1; }, 20s)) << "no start command";
        EXPECT_LE(reads(rx), readsAtStop + 1);         // no read command after the stop
        EXPECT_LE(rx.BlocksTaken(), blocksAtStop + 1);  // nor a block
        form.reset();                                   // the end waits for the thread
        QCoreApplication::processEvents();
        // A report after a stop would be a second box.
        ASSERT_EQ(notifier.count(), 1u);                // the question, and no report
        EXPECT_EQ(notifier.boxes()[0].caption, "Warning");
    }
}

// The receiver unplugged mid-programming: one box that says the port was lost,
// within a second, and the settings are usable again.
TEST_F(FlashFormTest, PortLostMidProgrammingIsToldAtOnce)
{
    using namespace std::chrono_literals;
    // Pacing at 115200 slows programming enough that Vanish lands between blocks.
    sim::ReceiverSim::Config cfg = config(false);
    cfg.pacingBaud = 115200;
    sim::ReceiverSim rx(cfg);
    rx.Start();
    make(rx, 0);
    click("ProgBut");
    ASSERT_TRUE(waitUntil([&] { return rx.BlocksTaken() >= 2; }));
    const auto lostAt = std::chrono::steady_clock::now();
    // Vanish removes the port as unplugging would, while the thread is writing blocks.
    rx.Vanish();
    ASSERT_TRUE(waitUntil([&] { return notifier.count() == 1; }, 10s));
    const auto took = std::chrono::steady_clock::now() - lostAt;
    // The loss is reported within 2 s, not after a block timeout.
    EXPECT_LT(took, 2s) << std::chrono::duration_cast<std::chrono::milliseconds>(took).count() << " ms";
    EXPECT_EQ(notifier.boxes()[0].text, "Error: connection with the port is lost");
    EXPECT_EQ(form->state(), TMainF::State::Idle);
    EXPECT_FALSE(form->Busy());
    EXPECT_TRUE(form->findChild<QPushButton*>("ProgBut")->isEnabled());
    EXPECT_TRUE(form->findChild<QWidget*>("PortCombo")->isEnabled());
    auto* log = form->findChild<QListWidget*>("LogBox");
    std::vector<QString> lines;
    for (int i = 0; i < log->count(); ++i)
        lines.push_back(log->item(i)->text());
    // The programming step is marked exactly once as failed on port loss.
    EXPECT_EQ(std::count(lines.begin(), lines.end(), "  Programming - Error: port lost"), 1);
    EXPECT_TRUE(lines.back().startsWith("Error - "));
    // After a lost port the thread neither repeats the run nor tries to restart the system.
    for (const auto& l : lines)
        EXPECT_FALSE(l == "Repeated execution" || l.startsWith("  System restarting")) << l.toStdString();
}

// "Yes" during an erase the receiver never answers: the window goes at once and
// the program lets the port go a few seconds later, not after the erase's half
// minute; the loader still gets its start command.
TEST_F(FlashFormTest, AfterYesDuringASilentEraseThePortIsFreeWithinSeconds)
{
    using namespace std::chrono_literals;
    sim::ReceiverSim::Config cfg = config(true);
    // An eraseReply of -1 makes the simulator never answer the erase.
    cfg.eraseReply = -1;
    sim::ReceiverSim rx(cfg);
    rx.Start();
    // LoaderTimings{} is passed explicitly so that any timings in the default workers do not
    // shorten the erase wait.
    make(rx, 1, LoaderTimings{});   // the field's timings: 30 s for the erase
    click("ProgBut");
    ASSERT_TRUE(waitUntil([&] { return rx.Erases() == 1; }, 60s));
    notifier.queueAnswer(common::BoxResult::Yes);
    const auto t0 = std::chrono::steady_clock::now();
    EXPECT_TRUE(form->close());
    // close() must return at once even though the thread is inside a 30 s wait.
    EXPECT_LT(std::chrono::steady_clock::now() - t0, 600ms);
    form.reset();   // what the program's end waits for
    const auto held = std::chrono::steady_clock::now() - t0;
    // Destroying the form must end within 8 s, far short of the erase timeout.
    EXPECT_LT(held, 8s) << std::chrono::duration_cast<std::chrono::milliseconds>(held).count() << " ms";
    // The start command still goes out from the loader after the stop.
    EXPECT_TRUE(rx.WaitFor([&] { return rx.SystemStarts() == 1; }, 5s));
    EXPECT_TRUE(PortExists(rx.SlavePath()));   // another start can open it
}
