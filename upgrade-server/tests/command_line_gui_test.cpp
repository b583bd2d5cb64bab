// Pendrax's command line: an option it cannot use is told on stderr with the
// usage line as soon as the options are read, then shown in a box, and ends the
// run with status 2 before any window.
#include "PendraxApp.h"
#include "ServerTestSupport.h"
#include "testing/RecordingNotifier.h"

#include <gtest/gtest.h>

#include <unistd.h>

using namespace pendrax;

namespace {

constexpr const char* kUsageLine = "usage: Pendrax [--flash-dir DIR] [--port N]\n";

struct Outcome {
    std::optional<QString> problem;
    std::string errBeforeBox;  // stderr once the options were read, before any box
    int status = 0;
    std::vector<std::string> boxes;
};

// What main() does with a command line before its window: read it, then show a problem in a box.
Outcome readAndRefuse(const QStringList& arguments)
{
    Outcome run;
    StartOptions start;
    ::testing::internal::CaptureStderr();
    run.problem = readStartOptions(arguments, start);
    run.errBeforeBox = ::testing::internal::GetCapturedStderr();
    common::RecordingNotifier notifier;
    if (run.problem)
        run.status = showRefusal(*run.problem, notifier);
    run.boxes = notifier.texts();
    return run;
}

void expectRefused(const Outcome& run, const std::string& problem)
{
    ASSERT_TRUE(run.problem) << "the command line was taken";
    EXPECT_EQ(run.problem->toStdString(), problem);
    EXPECT_NE(run.errBeforeBox.find("Pendrax: " + problem + "\n" + kUsageLine), std::string::npos) << run.errBeforeBox;
    EXPECT_EQ(run.boxes, std::vector<std::string>{problem});
    EXPECT_EQ(run.status, 2);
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
    expectRefused(readAndRefuse(arguments), GetParam().problem);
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
    {"port_zeros_only", {"--port", "00000"}, kBadPort},
    {"port_above_65535_after_zeros", {"--port", "000065536"}, kBadPort},
    {"port_negative", {"--port", "-1"}, kBadPort},
    {"port_hexadecimal", {"--port", "0x10"}, kBadPort},
    {"port_with_a_blank", {"--port", " 6567"}, kBadPort},
    {"port_bad_with_a_good_folder", {"--flash-dir", "/tmp", "--port", "6567x"}, kBadPort},
    {"port_without_value", {"--flash-dir", "/tmp", "--port"}, "Missing value after '--port'."},
    {"unknown_option", {"--bogus"}, "Unknown option 'bogus'."},
    {"stray_argument", {"fw.bin"}, "Unexpected argument 'fw.bin'."},
};

INSTANTIATE_TEST_SUITE_P(Pendrax, PendraxCommandLine, ::testing::ValuesIn(kLines),
                         [](const auto& info) { return std::string(info.param.name); });

// A port is whole decimal digits within range, however many zeros lead it.
TEST(PendraxCommandLinePort, WholeDigitsWithinRangeAreTaken)
{
    const std::pair<QString, int> taken[] = {
        {"6567", 6567}, {"1", 1}, {"65535", 65535}, {"00047301", 47301}, {"0000000000000000000000065535", 65535},
    };
    for (const auto& [text, port] : taken) {
        StartOptions start;
        EXPECT_EQ(readStartOptions({"Pendrax", "--port", text}, start), std::nullopt) << text.toStdString();
        EXPECT_EQ(start.fixedPort, std::optional<quint16>(static_cast<quint16>(port))) << text.toStdString();
    }
}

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
        run = readAndRefuse({"Pendrax", "--flash-dir", "fw"});
    }
    std::filesystem::current_path(before);
    ASSERT_EQ(run.boxes.size(), 1u);
    EXPECT_EQ(run.boxes[0].rfind("Cannot use 'fw' for '--flash-dir': ", 0), 0u) << run.boxes[0];
    expectRefused(run, run.boxes[0]);
}

} // namespace
