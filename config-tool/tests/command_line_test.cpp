// Tarvik takes no options: anything on its command line is told on stderr with
// the usage line and ends it with status 2, before any window.
#include "testing/ProgramRun.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

struct BadLine {
    const char* name;  // the row's part of the test's name
    std::vector<std::string> args;
    const char* problem;
};

class TarvikCommandLine : public ::testing::TestWithParam<BadLine> {};

TEST_P(TarvikCommandLine, AnyArgumentEndsWithTheProblemTheUsageAndStatus2)
{
    std::vector<std::string> argv = {TARVIK_EXE};
    argv.insert(argv.end(), GetParam().args.begin(), GetParam().args.end());

    const auto run = common::testing::runProgram(argv, {"QT_QPA_PLATFORM=offscreen"}, std::chrono::seconds(10));

    ASSERT_TRUE(run.exited && run.status == 2) << run.describe();
    EXPECT_NE(run.err.find(std::string("Tarvik: ") + GetParam().problem + "\nusage: Tarvik\n"), std::string::npos)
        << run.err;
    EXPECT_EQ(run.out, "");
}

const BadLine kLines[] = {
    {"unknown_option", {"--port"}, "Unknown option 'port'."},
    {"unknown_short_option", {"-x"}, "Unknown option 'x'."},
    {"stray_argument", {"/dev/ttyUSB0"}, "Unexpected argument '/dev/ttyUSB0'."},
};

INSTANTIATE_TEST_SUITE_P(Tarvik, TarvikCommandLine, ::testing::ValuesIn(kLines),
                         [](const auto& info) { return std::string(info.param.name); });

} // namespace
