// Pendrax started from a shell with no display: its command line is answered
// all the same (the box it shows as well needs a display, the lines on stderr
// do not), and a start that needs its window says in one line why it cannot.
#include "testing/ProgramRun.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using common::testing::RefusedLine;

constexpr const char* kUsage = "Pendrax [--flash-dir DIR] [--port N]";

class PendraxWithoutDisplay : public ::testing::TestWithParam<RefusedLine> {};

TEST_P(PendraxWithoutDisplay, BadOptionEndsWithTheProblemTheUsageAndStatus2)
{
    common::testing::expectRefusedIn(common::testing::kNoDisplay, PENDRAX_EXE, "Pendrax", kUsage, GetParam());
}

const RefusedLine kLines[] = {
    {"port_zero", {"--port", "0"}, "The port number must be a number from 1 to 65535."},
    {"port_hexadecimal", {"--port", "0x10"}, "The port number must be a number from 1 to 65535."},
    {"flash_dir_empty", {"--flash-dir", ""}, "Empty value for '--flash-dir'."},
    {"unknown_option", {"-style", "fusion", "--bogus"}, "Unknown option 'bogus'."},
};

INSTANTIATE_TEST_SUITE_P(Pendrax, PendraxWithoutDisplay, ::testing::ValuesIn(kLines),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(PendraxWithoutDisplay, AnswersItsCommandLineAndSaysThatItHasNoDisplay)
{
    common::testing::expectAnswersWithoutDisplay(PENDRAX_EXE, "Pendrax", kUsage, {"--port", "0"});
    const auto version = common::testing::runRow(PENDRAX_EXE, {"--version"}, common::testing::kNoDisplay);
    EXPECT_TRUE(version.exited && version.status == 0) << version.describe();
    EXPECT_EQ(version.out, "Pendrax 1.2.0.0\n");
}

} // namespace
