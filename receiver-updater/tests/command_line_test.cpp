// Omsley as started from a shell with options it cannot use: the problem and
// the usage line on stderr and status 2, before any window or settings file,
// with a display or without one.
#include "testing/ProgramRun.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using common::testing::RefusedLine;

class OmsleyCommandLine : public ::testing::TestWithParam<RefusedLine> {};

TEST_P(OmsleyCommandLine, BadOptionEndsWithTheProblemTheUsageAndStatus2)
{
    common::testing::expectRefused(OMSLEY_EXE, "Omsley", "Omsley [--settings FILE] [--resident FILE]", GetParam());
}

// Each row is a test name, the arguments and the problem line expected on stderr. The last two
// rows show Qt's own options taken out before the program checks its own: '-style' takes
// '--settings' as its value, which leaves 'fusion' as a stray argument.
const RefusedLine kLines[] = {
    {"unknown_option", {"--bogus"}, "Unknown option 'bogus'."},
    {"settings_without_value", {"--settings"}, "Missing value after '--settings'."},
    {"settings_empty", {"--settings", ""}, "Empty value for '--settings'."},
    {"settings_empty_after_equals", {"--settings="}, "Empty value for '--settings'."},
    {"resident_empty", {"--resident", ""}, "Empty value for '--resident'."},
    {"resident_without_value", {"--settings", "/tmp/omsley-unused.ini", "--resident"},
     "Missing value after '--resident'."},
    {"stray_argument", {"fw.bin"}, "Unexpected argument 'fw.bin'."},
    {"after_qt_options", {"--style=fusion", "-platform", "minimal", "--bogus"}, "Unknown option 'bogus'."},
    {"value_taken_by_qt", {"-style", "--settings", "fusion"}, "Unexpected argument 'fusion'."},
};

// The row's name becomes the test's suffix, so each must be unique and usable in a test name.
INSTANTIATE_TEST_SUITE_P(Omsley, OmsleyCommandLine, ::testing::ValuesIn(kLines),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(OmsleyWithoutDisplay, AnswersItsCommandLineAndSaysThatItHasNoDisplay)
{
    const std::string usage = "Omsley [--settings FILE] [--resident FILE]";
    common::testing::expectAnswersWithoutDisplay(OMSLEY_EXE, "Omsley", usage, {"--bogus"});
    // --version without a display must still exit with status 0 and print a line starting with the
    // program's name.
    const auto version = common::testing::runRow(OMSLEY_EXE, {"--version"}, common::testing::kNoDisplay);
    EXPECT_TRUE(version.exited && version.status == 0) << version.describe();
    EXPECT_EQ(version.out.rfind("Omsley ", 0), 0u) << version.out;
}

} // namespace
