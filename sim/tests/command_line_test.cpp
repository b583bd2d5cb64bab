// The simulators' command lines: numbers read strictly, and every option they
// cannot use refused with a one-line problem, the usage line and status 2.
#include "options/OptionReader.h"
#include "testing/ProgramRun.h"
#include "testing/TempDir.h"

#include <gtest/gtest.h>

#include <climits>
#include <optional>
#include <string>
#include <vector>

using sim::OptionReader;

// parseNumber accepts only plain decimal digits, with leading zeros allowed ("007" gives 7),
// inside min..max inclusive. Hex, signs, spaces, fractions, trailing junk and the empty string
// give nullopt. So do values past LLONG_MAX: "9223372036854775807" is taken, but the next number
// up is refused rather than wrapped.
TEST(OptionNumber, TakesWholeNumbersInRangeAndNothingElse)
{
    struct Case {
        const char* text;
        long long min, max;
        std::optional<long long> expected;
    };
    const Case cases[] = {
        {"1", 1, 65535, 1},
        {"65535", 1, 65535, 65535},
        {"6567", 1, 65535, 6567},
        {"0x19A7", 1, 65535, std::nullopt},
        {"0", 0, 255, 0},
        {"0xff", 0, 255, std::nullopt},
        {"0x10", 0, 255, std::nullopt},
        {"007", 0, 255, 7},
        {"255", 0, 255, 255},
        {"9223372036854775807", 0, LLONG_MAX, LLONG_MAX},
        {"0", 1, 65535, std::nullopt},
        {"65536", 1, 65535, std::nullopt},
        {"4000001", 1, 4'000'000, std::nullopt},
        {"", 0, 65535, std::nullopt},
        {"abc", 0, 65535, std::nullopt},
        {"-1", 0, 65535, std::nullopt},
        {"+1", 0, 65535, std::nullopt},
        {" 1", 0, 65535, std::nullopt},
        {"1 ", 0, 65535, std::nullopt},
        {"80x", 0, 65535, std::nullopt},
        {"1.5", 0, 65535, std::nullopt},
        {"0x", 0, 255, std::nullopt},
        {"0x1G", 0, 255, std::nullopt},
        {"0x100", 0, 255, std::nullopt},
        {"99999999999999999999", 1, 65535, std::nullopt},
        {"9223372036854775808", 0, LLONG_MAX, std::nullopt},
        {"0xFFFFFFFFFFFFFFFFFF", 0, LLONG_MAX, std::nullopt},
    };
    // The message names the text and its range, so a failing row identifies itself among the rest.
    for (const auto& c : cases)
        EXPECT_EQ(OptionReader::parseNumber(c.text, c.min, c.max), c.expected)
            << "'" << c.text << "' in " << c.min << ".." << c.max;
}

// The reader works as a cursor. next() yields an option name, then the caller picks number, text
// or path to take its value. After the first bad value, problem() holds the message and next()
// yields nothing more.
TEST(OptionReader, ReadsEveryKindOfValueUntilTheFirstProblem)
{
    // argv holds one value of each kind, an empty text, a bad number, and then an option that must
    // never be reached.
    const char* argv[] = {"sim", "--port", "1", "--prompt", "", "--file", "fw.bin", "--rate", "x", "--never"};
    OptionReader reader(static_cast<int>(std::size(argv)), argv);
    EXPECT_EQ(reader.next(), "--port");
    EXPECT_EQ(reader.number(1, 65535), 1);
    EXPECT_EQ(reader.next(), "--prompt");
    EXPECT_EQ(reader.text(), "") << "an empty text is a value";
    EXPECT_EQ(reader.next(), "--file");
    EXPECT_EQ(reader.path(), "fw.bin");
    EXPECT_FALSE(reader.failed());
    EXPECT_EQ(reader.next(), "--rate");
    // The problem message states the range asked for, here 1 to 9600.
    EXPECT_EQ(reader.number(1, 9600), std::nullopt);
    EXPECT_EQ(reader.problem(), "Bad value 'x' for '--rate': a whole number from 1 to 9600 is needed.");
    EXPECT_EQ(reader.next(), std::nullopt) << "nothing is read after a problem";
}

namespace {

// One bad command line: the arguments that follow the program path, and a piece of text the first
// stderr line must contain.
struct BadLine {
    const char* name;  // the row's part of the test's name
    std::vector<std::string> args;
    const char* named;  // what the problem line names
};

struct Simulator {
    const char* program;
    const char* path;
};

// Each parameter pairs one simulator with one bad line. The three instantiations below combine
// every simulator with its own table.
class SimulatorCommandLine : public ::testing::TestWithParam<std::tuple<Simulator, BadLine>> {};

// Runs the real executable with a 10 s limit. It must exit with status 2, its first stderr line
// must start with "program: " and name the problem, a later line must begin "usage: program ", and
// stdout must be empty.
TEST_P(SimulatorCommandLine, BadOptionEndsWithTheProblemTheUsageAndStatus2)
{
    const auto& [simulator, line] = GetParam();
    std::vector<std::string> argv = {simulator.path};
    argv.insert(argv.end(), line.args.begin(), line.args.end());

    const auto run = common::testing::runProgram(argv, {}, std::chrono::seconds(10));

    ASSERT_TRUE(run.exited && run.status == 2) << run.describe();
    // With no newline, find returns npos and substr keeps the whole text.
    const std::string firstLine = run.err.substr(0, run.err.find('\n'));
    // rfind with start position 0 is a starts-with test; a result of 0 means a match at the front.
    EXPECT_EQ(firstLine.rfind(std::string(simulator.program) + ": ", 0), 0u) << run.err;
    EXPECT_NE(firstLine.find(line.named), std::string::npos) << run.err;
    // The leading "\n" requires the usage to start its own line after the problem line.
    EXPECT_NE(run.err.find("\nusage: " + std::string(simulator.program) + " "), std::string::npos) << run.err;
    EXPECT_EQ(run.out, "") << "it started all the same";
}

// Every simulator answers --help with its usage line on stdout and status 0.
TEST(SimulatorHelp, AnswersWithTheUsageAndStatus0)
{
    for (const Simulator& simulator : {Simulator{"tracker-sim", TRACKER_SIM_EXE},
                                       Simulator{"tcp-tracker-sim", TCP_TRACKER_SIM_EXE},
                                       Simulator{"receiver-sim", RECEIVER_SIM_EXE}}) {
        SCOPED_TRACE(simulator.program);
        const auto run = common::testing::runProgram({simulator.path, "--help"}, {}, std::chrono::seconds(10));
        EXPECT_TRUE(run.exited && run.status == 0) << run.describe();
        // Help goes to stdout and starts with the usage line, while stderr stays empty.
        EXPECT_EQ(run.out.rfind("usage: " + std::string(simulator.program) + " ", 0), 0u) << run.out;
        EXPECT_EQ(run.err, "");
    }
}

// tracker-sim tells a script line it cannot play, with its number, before it opens a port.
TEST(TrackerSimScript, LineItCannotPlayIsToldBeforeItStarts)
{
    const common::testing::TempDir dir("tracker-script");
    const std::pair<const char*, const char*> scripts[] = {
        {"line ready\nchunk 4 50\n", "line 2: chunk needs a text to send"},
        {"# answers\non &DBGSQ &DBGSR,OK\non &FOO\n", "line 3: on needs a keyword and a reply"},
    };
    for (const auto& [text, problem] : scripts) {
        SCOPED_TRACE(problem);
        const std::string script = dir.write("bad.sim", text);
        const auto run =
            common::testing::runProgram({TRACKER_SIM_EXE, "--script", script}, {}, std::chrono::seconds(10));
        // A script problem exits with status 1 on one stderr line "tracker-sim: PATH, line N:
        // ...", unlike the status 2 of a bad option.
        EXPECT_TRUE(run.exited && run.status == 1) << run.describe();
        EXPECT_EQ(run.err, "tracker-sim: " + script + ", " + problem + "\n");
        EXPECT_EQ(run.out, "") << "it opened a port all the same";
    }
}

// The port tcp-tracker-sim takes when none is given is the one its usage line shows.
TEST(TcpTrackerSimUsage, ShowsThePortItUsesWhenNoneIsGiven)
{
    const auto help = common::testing::runProgram({TCP_TRACKER_SIM_EXE, "--help"}, {}, std::chrono::seconds(10));
    EXPECT_EQ(help.out.rfind("usage: tcp-tracker-sim --file NAME [--port N (6567)] [--wait S (30)] ", 0), 0u)
        << help.out;
    // --wait 0 keeps the run short. Without --port, either outcome must print the default port.
    const auto bare = common::testing::runProgram({TCP_TRACKER_SIM_EXE, "--file", "fw.bin", "--wait", "0"}, {},
                                                  std::chrono::seconds(10));
    EXPECT_NE((bare.out + bare.err).find("127.0.0.1:6567"), std::string::npos) << bare.out << bare.err;
}

// The row's name becomes the test name's suffix, so names must be unique within a table and made
// of letters, digits and underscores.
std::string rowName(const ::testing::TestParamInfo<SimulatorCommandLine::ParamType>& info)
{
    return std::get<1>(info.param).name;
}

// tracker-sim rows refuse empty paths, missing values and stray arguments. --hold-reply and
// --hold-ms must be at least 1, --hold-ms may not pass 86400000 (a day in milliseconds), and
// --hold-ms needs --hold-reply.
const BadLine kTrackerSimLines[] = {
    {"config_empty", {"--config", ""}, "'--config'"},
    {"script_empty", {"--script", ""}, "'--script'"},
    {"record_empty", {"--record", ""}, "'--record'"},
    {"upgrade_image_empty", {"--upgrade-image", ""}, "'--upgrade-image'"},
    {"config_without_value", {"--config"}, "Missing value after '--config'"},
    {"script_without_value", {"--nmea", "--script"}, "Missing value after '--script'"},
    {"unknown_option", {"--bogus"}, "Unknown option '--bogus'"},
    {"single_dash", {"-nmea"}, "Unknown option '-nmea'"},
    {"stray_argument", {"demo.sim"}, "Unexpected argument 'demo.sim'"},
    {"hold_reply_zero", {"--hold-reply", "0"}, "'0' for '--hold-reply'"},
    {"hold_reply_not_a_number", {"--hold-reply", "x"}, "'x' for '--hold-reply'"},
    {"hold_ms_zero", {"--hold-reply", "3", "--hold-ms", "0"}, "'0' for '--hold-ms'"},
    {"hold_ms_beyond_a_day", {"--hold-reply", "3", "--hold-ms", "86400001"}, "'--hold-ms'"},
    {"hold_ms_without_hold_reply", {"--hold-ms", "500"}, "'--hold-ms' needs '--hold-reply'"},
};

// Most rows also give a valid --file, so the only problem is the one under test. Where the bad
// option comes first, reading stops there and --file is never reached.
const BadLine kTcpTrackerSimLines[] = {
    {"port_not_a_number", {"--port", "abc", "--file", "fw.bin"}, "'abc' for '--port'"},
    {"port_empty", {"--port", "", "--file", "fw.bin"}, "'' for '--port'"},
    {"port_overflows", {"--port", "99999999999999999999", "--file", "fw.bin"}, "'--port'"},
    {"port_zero", {"--port", "0", "--file", "fw.bin"}, "'--port'"},
    {"port_above_65535", {"--port", "65536", "--file", "fw.bin"}, "'--port'"},
    {"port_negative", {"--port", "-1", "--file", "fw.bin"}, "'--port'"},
    {"port_with_sign", {"--port", "+80", "--file", "fw.bin"}, "'--port'"},
    {"port_with_space", {"--port", " 80", "--file", "fw.bin"}, "'--port'"},
    {"port_trailing_junk", {"--port", "80x", "--file", "fw.bin"}, "'--port'"},
    {"port_hexadecimal", {"--port", "0x10", "--file", "fw.bin"}, "'0x10' for '--port'"},
    {"wait_hexadecimal", {"--file", "fw.bin", "--wait", "0x10"}, "'0x10' for '--wait'"},
    {"wait_not_a_number", {"--file", "fw.bin", "--wait", "abc"}, "'abc' for '--wait'"},
    {"wait_negative", {"--file", "fw.bin", "--wait", "-5"}, "'--wait'"},
    {"wait_overflows", {"--file", "fw.bin", "--wait", "99999999999999999999"}, "'--wait'"},
    {"wait_beyond_a_day", {"--file", "fw.bin", "--wait", "86401"}, "'--wait'"},
    {"file_empty", {"--port", "6567", "--file", ""}, "'--file'"},
    {"file_not_given", {"--port", "6567"}, "Missing option '--file'"},
    {"out_empty", {"--file", "fw.bin", "--out", ""}, "'--out'"},
    {"compare_empty", {"--file", "fw.bin", "--compare", ""}, "'--compare'"},
    {"port_without_value", {"--file", "fw.bin", "--port"}, "Missing value after '--port'"},
    {"admin_without_value", {"--file", "fw.bin", "--admin"}, "Missing value after '--admin'"},
    {"device_short", {"--file", "fw.bin", "--device", "00001"}, "Bad value '00001' for '--device'"},
    {"device_long", {"--file", "fw.bin", "--device", "0000001"}, "Bad value '0000001' for '--device'"},
    {"device_empty", {"--file", "fw.bin", "--device", ""}, "Bad value '' for '--device'"},
    {"device_without_value", {"--file", "fw.bin", "--device"}, "Missing value after '--device'"},
    {"unknown_option", {"--file", "fw.bin", "--bogus", "1"}, "Unknown option '--bogus'"},
    {"stray_argument", {"--file", "fw.bin", "extra"}, "Unexpected argument 'extra'"},
};

// receiver-sim accepts --rate and --pace from 1 to 4000000 and --answer from 0 to 255, all in
// plain decimal only.
const BadLine kReceiverSimLines[] = {
    {"rate_not_a_number", {"--rate", "abc"}, "'abc' for '--rate'"},
    {"rate_empty", {"--rate", ""}, "'' for '--rate'"},
    {"rate_zero", {"--rate", "0"}, "'--rate'"},
    {"rate_negative", {"--rate", "-9600"}, "'--rate'"},
    {"rate_overflows", {"--rate", "99999999999999999999"}, "'--rate'"},
    {"rate_beyond_any_line", {"--rate", "4000001"}, "'--rate'"},
    {"rate_trailing_junk", {"--rate", "9600baud"}, "'--rate'"},
    {"pace_not_a_number", {"--pace", "abc"}, "'abc' for '--pace'"},
    {"pace_zero", {"--pace", "0"}, "'--pace'"},
    {"pace_empty", {"--pace", ""}, "'--pace'"},
    {"pace_hexadecimal", {"--pace", "0x10"}, "'0x10' for '--pace'"},
    {"rate_hexadecimal", {"--rate", "0x10"}, "'0x10' for '--rate'"},
    {"answer_hexadecimal", {"--answer", "0x41"}, "'0x41' for '--answer'"},
    {"answer_above_a_byte", {"--answer", "256"}, "'--answer'"},
    {"answer_hex_above_a_byte", {"--answer", "0x100"}, "'--answer'"},
    {"answer_bare_hex_prefix", {"--answer", "0x"}, "'--answer'"},
    {"answer_not_a_number", {"--answer", "ack"}, "'--answer'"},
    {"rate_without_value", {"--nmea", "--rate"}, "Missing value after '--rate'"},
    {"prompt_without_value", {"--prompt"}, "Missing value after '--prompt'"},
    {"unknown_option", {"--bogus"}, "Unknown option '--bogus'"},
    {"stray_argument", {"extra"}, "Unexpected argument 'extra'"},
};

// Combining a single-value generator with a table gives one test per row.
INSTANTIATE_TEST_SUITE_P(TrackerSim, SimulatorCommandLine,
                         ::testing::Combine(::testing::Values(Simulator{"tracker-sim", TRACKER_SIM_EXE}),
                                            ::testing::ValuesIn(kTrackerSimLines)),
                         rowName);
INSTANTIATE_TEST_SUITE_P(TcpTrackerSim, SimulatorCommandLine,
                         ::testing::Combine(::testing::Values(Simulator{"tcp-tracker-sim", TCP_TRACKER_SIM_EXE}),
                                            ::testing::ValuesIn(kTcpTrackerSimLines)),
                         rowName);
INSTANTIATE_TEST_SUITE_P(ReceiverSim, SimulatorCommandLine,
                         ::testing::Combine(::testing::Values(Simulator{"receiver-sim", RECEIVER_SIM_EXE}),
                                            ::testing::ValuesIn(kReceiverSimLines)),
                         rowName);

} // namespace
