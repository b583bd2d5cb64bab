// Tarvik takes no options: anything on its command line is told on stderr with
// the usage line and ends it with status 2, before any window, with a display
// or without one. Qt's own options are Qt's.
#include "testing/ProgramRun.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using common::testing::RefusedLine;

class TarvikCommandLine : public ::testing::TestWithParam<RefusedLine> {};

TEST_P(TarvikCommandLine, AnyArgumentEndsWithTheProblemTheUsageAndStatus2)
{
    common::testing::expectRefused(TARVIK_EXE, "Tarvik", "Tarvik", GetParam());
}

const RefusedLine kLines[] = {
    {"unknown_option", {"--port"}, "Unknown option 'port'."},
    {"unknown_short_option", {"-x"}, "Unknown option 'x'."},
    {"stray_argument", {"/dev/ttyUSB0"}, "Unexpected argument '/dev/ttyUSB0'."},
    {"version", {"--version"}, "Unknown option 'version'."},
    {"after_qt_options", {"-style", "fusion", "--style=fusion", "-reverse", "--port"}, "Unknown option 'port'."},
    {"after_a_platform", {"-platform", "offscreen", "COM1"}, "Unexpected argument 'COM1'."},
    {"style_without_value", {"-style"}, "Unknown options: s, t, y, l, e."},
};

INSTANTIATE_TEST_SUITE_P(Tarvik, TarvikCommandLine, ::testing::ValuesIn(kLines),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(TarvikWithoutDisplay, AnswersItsCommandLineAndSaysThatItHasNoDisplay)
{
    common::testing::expectAnswersWithoutDisplay(TARVIK_EXE, "Tarvik", "Tarvik", {"--port"});
}

// Qt's options still choose the platform and style: on the offscreen platform
// Tarvik needs no display and runs (its window up) until it is ended.
TEST(TarvikWithoutDisplay, QtsOwnOptionsReachQt)
{
    using namespace std::chrono_literals;
    const auto help = common::testing::runRow(TARVIK_EXE, {"-platform", "offscreen", "-style", "fusion", "--help"},
                                              common::testing::kNoDisplay);
    EXPECT_TRUE(help.exited && help.status == 0) << help.describe();
    const auto run = common::testing::runRow(TARVIK_EXE, {"-platform", "offscreen", "--style=fusion", "-reverse"},
                                             common::testing::kNoDisplay, 1500ms);
    EXPECT_TRUE(run.timedOut) << run.describe();
}

} // namespace
