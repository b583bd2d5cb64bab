// Tarvik takes no options: anything on its command line is told on stderr with
// the usage line and ends it with status 2, before any window.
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
};

INSTANTIATE_TEST_SUITE_P(Tarvik, TarvikCommandLine, ::testing::ValuesIn(kLines),
                         [](const auto& info) { return std::string(info.param.name); });

} // namespace
