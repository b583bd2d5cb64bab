// Omsley as started from a shell with options it cannot use: the problem and
// the usage line on stderr and status 2, before any window or settings file.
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

class OmsleyCommandLine : public ::testing::TestWithParam<BadLine> {};

TEST_P(OmsleyCommandLine, BadOptionEndsWithTheProblemTheUsageAndStatus2)
{
    std::vector<std::string> argv = {OMSLEY_EXE};
    argv.insert(argv.end(), GetParam().args.begin(), GetParam().args.end());

    const auto run = common::testing::runProgram(argv, {"QT_QPA_PLATFORM=offscreen"}, std::chrono::seconds(10));

    ASSERT_TRUE(run.exited && run.status == 2) << run.describe();
    EXPECT_NE(run.err.find(std::string("Omsley: ") + GetParam().problem + "\n"
                           "usage: Omsley [--settings FILE] [--resident FILE]\n"),
              std::string::npos)
        << run.err;
    EXPECT_EQ(run.out, "");
}

const BadLine kLines[] = {
    {"unknown_option", {"--bogus"}, "Unknown option 'bogus'."},
    {"settings_without_value", {"--settings"}, "Missing value after '--settings'."},
    {"settings_empty", {"--settings", ""}, "Empty value for '--settings'."},
    {"settings_empty_after_equals", {"--settings="}, "Empty value for '--settings'."},
    {"resident_empty", {"--resident", ""}, "Empty value for '--resident'."},
    {"resident_without_value", {"--settings", "/tmp/omsley-unused.ini", "--resident"},
     "Missing value after '--resident'."},
    {"stray_argument", {"fw.bin"}, "Unexpected argument 'fw.bin'."},
};

INSTANTIATE_TEST_SUITE_P(Omsley, OmsleyCommandLine, ::testing::ValuesIn(kLines),
                         [](const auto& info) { return std::string(info.param.name); });

} // namespace
