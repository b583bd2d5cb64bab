// Pendrax's command line: an option it cannot use is shown in a box, told on
// stderr with the usage line, and ends the run with status 2 before any window.
#include "PendraxApp.h"
#include "ServerTestSupport.h"
#include "testing/RecordingNotifier.h"

#include <QApplication>
#include <QDialog>
#include <QTimer>

#include <gtest/gtest.h>

#include <unistd.h>

using namespace pendrax;

namespace {

constexpr const char* kUsageLine = "usage: Pendrax [--flash-dir DIR] [--port N]\n";

struct Outcome {
    int status;
    std::vector<std::string> boxes;
    std::string err;
    bool networkChecked;
};

// A window opened by an option wrongly taken is closed again, so that the run
// ends and the test fails instead of waiting.
Outcome runWithWatchdog(const QStringList& arguments)
{
    QTimer watchdog;
    QObject::connect(&watchdog, &QTimer::timeout, [] {
        for (QWidget* w : QApplication::topLevelWidgets())
            if (auto* dialog = qobject_cast<QDialog*>(w); dialog && dialog->isVisible())
                dialog->reject();
    });
    watchdog.start(1000);
    common::RecordingNotifier notifier;
    bool networkChecked = false;
    ::testing::internal::CaptureStderr();
    const int status = runPendrax(arguments, notifier, [&] { return networkChecked = true; });
    return {status, notifier.texts(), ::testing::internal::GetCapturedStderr(), networkChecked};
}

void expectRefused(const Outcome& run, const std::string& problem)
{
    EXPECT_EQ(run.status, 2);
    EXPECT_EQ(run.boxes, std::vector<std::string>{problem});
    EXPECT_NE(run.err.find("Pendrax: " + problem + "\n" + kUsageLine), std::string::npos) << run.err;
    EXPECT_FALSE(run.networkChecked) << "the options are read first";
}

struct BadLine {
    const char* name;  // the row's part of the test's name
    QStringList args;
    const char* problem;
};

class PendraxCommandLine : public ::testing::TestWithParam<BadLine> {};

TEST_P(PendraxCommandLine, BadOptionIsShownToldWithTheUsageAndEndsWithStatus2)
{
    QStringList arguments{QStringLiteral("Pendrax")};
    arguments += GetParam().args;
    expectRefused(runWithWatchdog(arguments), GetParam().problem);
}

constexpr const char* kBadPort = "The port number must be a number from 1 to 65535.";

const BadLine kLines[] = {
    {"flash_dir_empty", {"--flash-dir", ""}, "Empty value for '--flash-dir'."},
    {"flash_dir_empty_after_equals", {"--flash-dir="}, "Empty value for '--flash-dir'."},
    {"flash_dir_without_value", {"--flash-dir"}, "Missing value after '--flash-dir'."},
    {"port_not_a_number", {"--port", "abc"}, kBadPort},
    {"port_empty", {"--port", ""}, kBadPort},
    {"port_zero", {"--port", "0"}, kBadPort},
    {"port_above_65535", {"--port", "65536"}, kBadPort},
    {"port_overflows", {"--port", "99999999999999999999"}, kBadPort},
    {"port_negative", {"--port", "-1"}, kBadPort},
    {"port_bad_with_a_good_folder", {"--flash-dir", "/tmp", "--port", "6567x"}, kBadPort},
    {"port_without_value", {"--flash-dir", "/tmp", "--port"}, "Missing value after '--port'."},
    {"unknown_option", {"--bogus"}, "Unknown option 'bogus'."},
    {"stray_argument", {"fw.bin"}, "Unexpected argument 'fw.bin'."},
};

INSTANTIATE_TEST_SUITE_P(Pendrax, PendraxCommandLine, ::testing::ValuesIn(kLines),
                         [](const auto& info) { return std::string(info.param.name); });

// A relative folder needs the current folder; one removed under the program
// is told like any other bad value, not thrown out of the program.
TEST(PendraxCommandLineFolder, RelativeFolderWithoutACurrentFolderIsRefused)
{
    const std::filesystem::path before = std::filesystem::current_path();
    Outcome run{};
    {
        pendrax::testing::TempDir gone;
        ASSERT_EQ(::chdir(gone.path().c_str()), 0);
        std::filesystem::remove(gone.path());
        run = runWithWatchdog({"Pendrax", "--flash-dir", "fw"});
    }
    std::filesystem::current_path(before);
    ASSERT_EQ(run.boxes.size(), 1u);
    EXPECT_EQ(run.boxes[0].rfind("Cannot use 'fw' for '--flash-dir': ", 0), 0u) << run.boxes[0];
    expectRefused(run, run.boxes[0]);
}

} // namespace
