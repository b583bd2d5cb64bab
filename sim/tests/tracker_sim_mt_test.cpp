// The simulated tracker, driven from the tool's side of the pseudo-terminal
// through the plain serial device.
#include "platform/SerialDevice.h"
#include "tracker/SimScript.h"
#include "tracker/TrackerSim.h"
#include "tracker/UpgradeBehaviour.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <memory>
#include <sstream>
#include <thread>

namespace {

using namespace std::chrono_literals;

// The tool's end of the pseudo-terminal, opened with XON/XOFF on so that an XOFF from the tracker
// can hold its writes. An empty error means the open succeeded.
class ToolSide {
public:
    explicit ToolSide(const std::string& path)
    {
        common::SerialSettings s;
        s.xonXoff = true;
        error = device.open(path, s);
    }
    // Collects what arrives until `count` bytes are there or the time is up.
    std::string readAtLeast(std::size_t count, std::chrono::milliseconds timeout = 10s)
    {
        const auto until = std::chrono::steady_clock::now() + timeout;
        char buffer[4096];
        // Bytes pile up in the member got across calls, so count is a running total since
        // construction, and a later call returns the earlier bytes too. On timeout it returns what
        // it has, which may be less than count.
        while (got.size() < count && std::chrono::steady_clock::now() < until) {
            if (device.waitReadable(20ms) == common::SerialDevice::Wait::Readable) {
                const long n = device.read(buffer, sizeof buffer);
                if (n > 0)
                    got.append(buffer, static_cast<std::size_t>(n));
            }
        }
        return got;
    }
    bool send(std::string_view text) { return device.write(text.data(), text.size()) == text.size(); }

    common::SerialDevice device;
    std::string error;
    std::string got;
};

TEST(TrackerLine, SplitsKeywordAndFields)
{
    struct Case {
        std::string line, keyword;
        std::vector<std::string> fields;
    } cases[] = {
        {"&CONFGQ,ABCDEFG,2", "&CONFGQ", {"ABCDEFG", "2"}},
        {"&DBGSQ", "&DBGSQ", {}},
        {"&CONTSQ,A,,,", "&CONTSQ", {"A", "", "", ""}},
        {"", "", {}},
    };
    // The keyword is everything before the first comma, and the fields are the rest split at
    // commas. Trailing empty fields are kept, four for "&CONTSQ,A,,,". A line with no comma has no
    // fields, and the raw line is kept unchanged.
    for (const auto& c : cases) {
        const auto r = sim::parseTrackerLine(c.line);
        EXPECT_EQ(r.keyword, c.keyword) << c.line;
        EXPECT_EQ(r.fields, c.fields) << c.line;
        EXPECT_EQ(r.line, c.line);
    }
}

TEST(TrackerLine, ScriptEscapes)
{
    // Covers \r, \n, \t, \\, \x41 and \0. The expected string is built with an explicit length of
    // 8 so that its embedded NUL is kept.
    EXPECT_EQ(sim::unescapeScriptText("a\\r\\n\\t\\\\\\x41\\0z"), std::string("a\r\n\t\\A\0z", 8));
    // A \x without two hex digits, and a lone trailing backslash, pass through as written.
    EXPECT_EQ(sim::unescapeScriptText("\\xZZ\\"), "\\xZZ\\");
}

TEST(TrackerLine, BulkPatternAvoidsFlowControlBytes)
{
    // The pattern is fixed by its seed: the same seed repeats it byte for byte and another seed
    // changes it. Neither XON (0x11) nor XOFF (0x13) appears, though NUL does.
    const std::string a = sim::TrackerSim::bulkPattern(100000, 5);
    EXPECT_EQ(a.size(), 100000u);
    EXPECT_EQ(a.find('\x11'), std::string::npos);
    EXPECT_EQ(a.find('\x13'), std::string::npos);
    EXPECT_NE(a.find('\0'), std::string::npos);
    EXPECT_EQ(a, sim::TrackerSim::bulkPattern(100000, 5));
    EXPECT_NE(a, sim::TrackerSim::bulkPattern(100000, 6));
}

TEST(TrackerSim, RecordsRequestsAndAnswersThroughResponders)
{
    sim::TrackerSim tracker;
    tracker.replyWith("&CONFGQ", {"&CONFGR,A", "&CONFGR,B"});
    tracker.onRequest("&HISTGQ", [](const sim::TrackerRequest& r, sim::TrackerSim& t) {
        t.sendLine("&HISTGR," + r.fields.at(1));
    });
    ToolSide tool(tracker.portPath());
    ASSERT_EQ(tool.error, "");
    // Flow-control bytes from the tool's line discipline are not part of a line.
    ASSERT_TRUE(tool.send("&CONF\x13GQ,CODE,2\r\n&HISTGQ,CODE,DEV9,x\r\n&UNKNOWN\r\n"));
    // The unknown keyword gets no reply but is still recorded. Waiting for it, as the last line,
    // means the two earlier lines have been handled.
    ASSERT_TRUE(tracker.waitForRequest("&UNKNOWN", 5s));
    const auto requests = tracker.requests();
    ASSERT_EQ(requests.size(), 3u);
    // The first request parses as &CONFGQ even though its bytes held an XOFF, while received()
    // keeps the raw bytes, XOFF included.
    EXPECT_EQ(requests[0].keyword, "&CONFGQ");
    EXPECT_EQ(requests[1].fields, (std::vector<std::string>{"CODE", "DEV9", "x"}));
    const std::string expected = "&CONFGR,A\r\n&CONFGR,B\r\n&HISTGR,DEV9\r\n";
    EXPECT_EQ(tool.readAtLeast(expected.size()), expected);
    EXPECT_EQ(tracker.received(), "&CONF\x13GQ,CODE,2\r\n&HISTGQ,CODE,DEV9,x\r\n&UNKNOWN\r\n");
}

TEST(TrackerSim, SendsChunksWithGapsAndBinaryBytes)
{
    sim::TrackerSim tracker;
    ToolSide tool(tracker.portPath());
    ASSERT_EQ(tool.error, "");
    const std::string bytes("ab\0cd\xff\r\nxyz", 10);
    const auto start = std::chrono::steady_clock::now();
    // Ten bytes in pieces of three go out as 3, 3, 3 and 1, with a 20 ms gap between consecutive
    // pieces.
    ASSERT_TRUE(tracker.sendChunked(bytes, 3, 20ms));
    EXPECT_GE(std::chrono::steady_clock::now() - start, 60ms);  // three gaps at least
    EXPECT_EQ(tool.readAtLeast(bytes.size()), bytes);
}

TEST(TrackerSim, XoffHoldsTheToolsOutputUntilXon)
{
    sim::TrackerSim tracker;
    ToolSide tool(tracker.portPath());
    ASSERT_EQ(tool.error, "");
    // The tracker's XOFF stops the tool's side from sending, because ToolSide turned XON/XOFF on.
    ASSERT_TRUE(tracker.sendXoff());
    std::this_thread::sleep_for(100ms);  // set-up: the line discipline takes the XOFF
    // 256 KiB with no XON or XOFF bytes in it, so the data cannot itself release or hold the flow.
    const std::string big = sim::TrackerSim::bulkPattern(256 * 1024, 9);
    // With output held, a 300 ms write is expected to fill the buffers and return short.
    const std::size_t sent = tool.device.write(big.data(), big.size(), 300ms);
    EXPECT_LT(sent, big.size());
    ASSERT_TRUE(tracker.sendXon());
    const std::size_t rest = tool.device.write(big.data() + sent, big.size() - sent, 10s);
    EXPECT_EQ(sent + rest, big.size());
    ASSERT_TRUE(tracker.waitForSize(big.size(), 10s));
    EXPECT_TRUE(tracker.received() == big);
}

TEST(TrackerSim, ScriptPlaysLinesAndInstallsAnswers)
{
    sim::TrackerSim tracker;
    ToolSide tool(tracker.portPath());
    ASSERT_EQ(tool.error, "");
    // Comment lines are skipped. line adds CR LF, send writes its text unescaped, chunk 2 5 sends
    // CDEF\r\n in two-byte pieces, and both on lines stay installed for one keyword.
    std::istringstream script("# demo\n"
                              "line &REPORT,1\n"
                              "send A\\0B\n"
                              "chunk 2 5 CDEF\\r\\n\n"
                              "on &REPOSQ &REPOSR,one\n"
                              "on &REPOSQ &REPOSR,two\n"
                              "sleep 1\n");
    std::ostringstream log;
    EXPECT_EQ(sim::runTrackerScript(script, tracker, log), "");
    // 11 + 3 + 6 bytes: the report line, A NUL B, and CDEF with its line end. The explicit length
    // keeps the NUL.
    const std::string played("&REPORT,1\r\nA\0BCDEF\r\n", 20);
    EXPECT_EQ(tool.readAtLeast(played.size()), played);
    ASSERT_TRUE(tool.send("&REPOSQ,X\r\n"));
    // got still holds the played bytes, so the expected text starts with them. One request draws
    // both answers, in the order they were installed.
    EXPECT_EQ(tool.readAtLeast(played.size() + 22), played + "&REPOSR,one\r\n&REPOSR,two\r\n");

    std::istringstream bad("line ok\nfrobnicate\n");
    // Errors come back as text naming the 1-based line; an empty string means the script played.
    EXPECT_EQ(sim::runTrackerScript(bad, tracker, log), "line 2: unknown command \"frobnicate\"");
}

// A script is read whole before it plays: a line that cannot be played as
// written is refused with its number, whatever command it holds.
TEST(TrackerScript, LineThatCannotBePlayedIsRefusedWithItsNumber)
{
    // Range texts that the refusal messages append; a value outside its range is then quoted after
    // ", not".
    const std::string size = " (a whole number from 1 to 1000000)";
    const std::string gap = " (a whole number from 0 to 86400000)";
    const std::string count = " (a whole number from 1 to 100000000)";
    const std::pair<const char*, std::string> refused[] = {
        {"chunk 4 50", "chunk needs a text to send"},
        {"chunk 4 50 ", "chunk needs a text to send"},
        {"chunk 4", "chunk needs a gap in ms" + gap},
        {"chunk", "chunk needs a size" + size},
        {"chunk 0 50 x", "chunk needs a size" + size + ", not '0'"},
        {"chunk -1 50 x", "chunk needs a size" + size + ", not '-1'"},
        {"chunk 1000001 50 x", "chunk needs a size" + size + ", not '1000001'"},
        {"chunk 4 x y", "chunk needs a gap in ms" + gap + ", not 'x'"},
        {"chunk 4 50x y", "chunk needs a gap in ms" + gap + ", not '50x'"},
        {"send", "send needs a text to send"},
        {"send ", "send needs a text to send"},
        {"sleep", "sleep needs a time in ms" + gap},
        {"sleep -5", "sleep needs a time in ms" + gap + ", not '-5'"},
        {"sleep 1.5", "sleep needs a time in ms" + gap + ", not '1.5'"},
        {"sleep 86400001", "sleep needs a time in ms" + gap + ", not '86400001'"},
        {"sleep 10 20", "sleep takes nothing more than that, not '20'"},
        {"xoff now", "xoff takes nothing more than that, not 'now'"},
        {"xon 1", "xon takes nothing more than that, not '1'"},
        {"bulk", "bulk needs a byte count" + count},
        {"bulk 0", "bulk needs a byte count" + count + ", not '0'"},
        {"bulk 1e3", "bulk needs a byte count" + count + ", not '1e3'"},
        {"bulk 100000001", "bulk needs a byte count" + count + ", not '100000001'"},
        {"bulk 5 6", "bulk takes nothing more than that, not '6'"},
        {"on", "on needs a keyword and a reply"},
        {"on &FOO", "on needs a keyword and a reply"},
        {"on &FOO ", "on needs a keyword and a reply"},
        {"frobnicate 1", "unknown command \"frobnicate\""},
    };
    for (const auto& [line, problem] : refused) {
        // Comments and blank lines count, and the good line before it is not kept.
        std::istringstream script(std::string("# a comment\n\nline ok\n  ") + line + "\nline after\n");
        const sim::TrackerScript read = sim::readTrackerScript(script);
        EXPECT_EQ(read.problem, "line 4: " + problem) << line;
        // A refused script yields no steps at all, not even the ones before the bad line.
        EXPECT_TRUE(read.steps.empty()) << line;
    }

    // A bare line gives empty text, \\r after the keyword becomes a CR, and trailing spaces after
    // xon are accepted. \\0 becomes one NUL, and the last chunk sits exactly on both upper limits.
    std::istringstream good("line\non &X \\r\nchunk 4 50 abc\nsleep 0\nbulk 1\nxoff\nxon  \nsend \\0\n"
                            "chunk 1000000 86400000 x\n");
    const sim::TrackerScript read = sim::readTrackerScript(good);
    EXPECT_EQ(read.problem, "");
    ASSERT_EQ(read.steps.size(), 9u);
    EXPECT_EQ(read.steps[0].text, "");
    EXPECT_EQ(read.steps[1].keyword, "&X");
    EXPECT_EQ(read.steps[1].text, "\r");
    EXPECT_EQ(read.steps[2].size, 4);
    EXPECT_EQ(read.steps[2].ms, 50);
    EXPECT_EQ(read.steps[2].text, "abc");
    EXPECT_EQ(read.steps[7].text, std::string(1, '\0'));
    EXPECT_EQ(read.steps[8].ms, 86400000);
}

// A script with a bad line plays none of its good ones.
TEST(TrackerSim, ScriptWithABadLinePlaysNothing)
{
    sim::TrackerSim tracker;
    ToolSide tool(tracker.portPath());
    ASSERT_EQ(tool.error, "");
    std::istringstream script("line first\non &REPOSQ &REPOSR,one\nchunk 4 50\n");
    std::ostringstream log;
    EXPECT_EQ(sim::runTrackerScript(script, tracker, log), "line 3: chunk needs a text to send");
    EXPECT_EQ(tool.readAtLeast(1, 200ms), "");
    ASSERT_TRUE(tool.send("&REPOSQ,X\r\n"));
    EXPECT_EQ(tool.readAtLeast(1, 200ms), "") << "no answer was set";
}

// The demo's tracker keeps quiet until the tool has the port open: its script
// waits at the first step that sends, then plays; a gate that says no ends it.
TEST(TrackerSim, GatedScriptWaitsUntilTheToolHasThePort)
{
    sim::TrackerSim tracker;
    EXPECT_FALSE(tracker.toolAttached());
    std::atomic<int> gateCalls{0};
    std::atomic<bool> done{false};
    std::ostringstream log;
    std::string result = "not run";
    std::thread player([&] {
        std::istringstream script("on &REPOSQ &REPOSR,one\nline &REPORT,1\nline &REPORT,2\n");
        result = sim::runTrackerScript(script, tracker, log, [&] {
            ++gateCalls;
            // The gate polls every 5 ms for up to 20 s and answers whether the tool has opened the
            // port.
            const auto until = std::chrono::steady_clock::now() + 20s;
            while (!tracker.toolAttached() && std::chrono::steady_clock::now() < until)
                std::this_thread::sleep_for(5ms);
            return tracker.toolAttached();
        });
        done = true;
    });
    // Spin until the script has reached the gate.
    while (gateCalls == 0)
        std::this_thread::sleep_for(1ms);
    EXPECT_FALSE(done);  // held at the first line, nothing sent

    {
        ToolSide tool(tracker.portPath());
        ASSERT_EQ(tool.error, "");
        EXPECT_TRUE(tracker.toolAttached());
        EXPECT_EQ(tool.readAtLeast(22), "&REPORT,1\r\n&REPORT,2\r\n");
        player.join();
        EXPECT_EQ(result, "");
        // The script has two sending lines, and the gate was asked twice.
        EXPECT_EQ(gateCalls, 2);
        EXPECT_EQ(log.str(), "");
    }
    // With the tool's end closed at the end of the scope, the tracker reports no tool again.
    EXPECT_FALSE(tracker.toolAttached());

    std::istringstream refused("line never\n");
    // A gate that answers false ends the script quietly. The result is empty, not an error, and
    // nothing is sent.
    EXPECT_EQ(sim::runTrackerScript(refused, tracker, log, [] { return false; }), "");
    ToolSide late(tracker.portPath());
    EXPECT_EQ(late.readAtLeast(1, 200ms), "");
}

// Upgrade frames written out by hand, as the tool would send them.
std::string upgradeFrame(int id, const std::string& lengthAndPayload)
{
    // Two fixed fields, then the frame id, then the optional length and payload.
    std::string body = "&UPDASQ,ABCDEFG,654321," + std::to_string(id);
    if (!lengthAndPayload.empty())
        body += "," + lengthAndPayload;
    // The checksum XORs every byte of the body, from the & to the end of the payload. It is
    // written as two uppercase hex digits after one more comma, and that comma is not summed.
    unsigned x = 0;
    for (unsigned char c : body)
        x ^= c;
    char sum[3];
    std::snprintf(sum, sizeof sum, "%02X", x);
    return body + "," + sum + "\r\n";
}

std::string sized(const std::string& payload)
{
    char len[8];
    // Six zero-padded digits of length, then the payload: "fw.bin" becomes "000006,fw.bin".
    std::snprintf(len, sizeof len, "%06zu", payload.size());
    return std::string(len) + "," + payload;
}

TEST(TrackerSim, UpgradeFramesPassAroundTheLineSplitter)
{
    // Data that would cut a line short, start a new frame or pause a line.
    std::string image = std::string("\r\n&UPDASQ,\r\n,\0\x11\x13", 15) + sim::TrackerSim::bulkPattern(1000, 3);
    // Newlines pad the image to 2048 + 100 = 2148 bytes, the length frame 3 announces. So it
    // splits into blocks of 1024, 1024 and 100.
    image += std::string(1024 * 2 - image.size() + 100, '\n');
    const std::string blocks[] = {image.substr(0, 1024), image.substr(1024, 1024), image.substr(2048)};
    // A stray XON sits between the first two data frames, and there is a PING line on each side.
    // Only the two PINGs are meant for the line splitter.
    const std::string upload = "&PING\r\n" + upgradeFrame(1, sized("fw.bin")) + upgradeFrame(2, sized("A")) +
                               upgradeFrame(3, "002148,fw.bin") + upgradeFrame(4, sized(blocks[0])) +
                               "\x11" + upgradeFrame(4, sized(blocks[1])) + upgradeFrame(4, sized(blocks[2])) +
                               upgradeFrame(5, sized("END")) + "&PING\r\n";
    // The tracker's request line falls between status 1 and status 3. The three status 4 replies
    // match the three data frames, and the PONGs bracket the rest.
    const std::string answers = "&PONG\r\n&UPDASR,654321,1\r\n&UPDASQ,1234567,654321,1,000006,fw.bin,52\r\n"
                                "&UPDASR,654321,3\r\n&UPDASR,654321,4\r\n&UPDASR,654321,4\r\n&UPDASR,654321,4\r\n"
                                "&UPDASR,654321,5\r\n&PONG\r\n";
    // All in one write, and in pieces that end inside the prefix, the data and the checksum.
    for (const std::size_t chunk : {std::size_t{0}, std::size_t{3}, std::size_t{509}}) {
        sim::TrackerSim tracker;
        tracker.replyWith("&PING", {"&PONG"});
        std::vector<std::string> images;
        sim::UpgradeTrackerOptions options;
        options.deviceId = "654321";
        sim::UpgradeBehaviour upgrade(tracker, options,
                                      [&images](const sim::UpgradeTracker& t) { images.push_back(t.image()); });
        ToolSide tool(tracker.portPath());
        ASSERT_EQ(tool.error, "");
        for (std::size_t at = 0; at < upload.size(); at += chunk ? chunk : upload.size()) {
            ASSERT_TRUE(tool.send(upload.substr(at, chunk ? chunk : upload.npos)));
            if (chunk)
                std::this_thread::sleep_for(1ms);
        }
        EXPECT_EQ(tool.readAtLeast(answers.size()), answers) << "chunk " << chunk;
        // inspect runs the function on the tracker's upgrade state and returns its result.
        EXPECT_EQ(upgrade.inspect([](const sim::UpgradeTracker& t) { return t.problems(); }),
                  std::vector<std::string>{});
        // The callback ran once, before the last reply went out.
        const auto got = upgrade.inspect([&images](const sim::UpgradeTracker&) { return images; });
        ASSERT_EQ(got.size(), 1u);
        // The image came through byte for byte despite the CR LF, prefix and flow-control bytes
        // inside it.
        EXPECT_TRUE(got[0] == image) << "chunk " << chunk;
        const auto lines = tracker.requests();
        // Only the two PINGs were parsed as lines; nothing from the frames or the stray XON was.
        ASSERT_EQ(lines.size(), 2u) << "frames reached the line splitter";
        EXPECT_EQ(lines[1].line, "&PING");
    }
}

// A held reply goes out after its time, and the behaviour going away (Ctrl-C)
// cuts a long hold short instead of waiting it out.
TEST(TrackerSim, UpgradeReplyHeldForItsTimeAndNoLonger)
{
    // There is no frame 1 here, so the only reply before the data is the 18-byte status 3.
    const std::string announce = upgradeFrame(2, sized("A")) + upgradeFrame(3, "000010,fw.bin");
    const std::string block = upgradeFrame(4, sized("0123456789"));
    const struct {
        std::chrono::milliseconds hold;
        bool leaveEarly;
    } cases[] = {{600ms, false}, {60s, true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.hold.count());
        sim::TrackerSim tracker;
        sim::UpgradeTrackerOptions options;
        options.deviceId = "654321";
        // The reply to the first data frame is held for the case's time.
        options.faults.push_back({.dataFrame = 1, .kind = sim::UpgradeFault::Kind::Late, .delay = c.hold});
        // Held by pointer so that the behaviour can be destroyed while its reply is still held.
        auto upgrade = std::make_unique<sim::UpgradeBehaviour>(tracker, options);
        ToolSide tool(tracker.portPath());
        ASSERT_EQ(tool.error, "");
        ASSERT_TRUE(tool.send(announce));
        ASSERT_EQ(tool.readAtLeast(18), "&UPDASR,654321,3\r\n");
        const auto sent = std::chrono::steady_clock::now();
        ASSERT_TRUE(tool.send(block));
        if (!c.leaveEarly) {
            // got accumulates, so the 36 bytes are the earlier status 3 plus the held status 4.
            EXPECT_EQ(tool.readAtLeast(36), "&UPDASR,654321,3\r\n&UPDASR,654321,4\r\n");
            EXPECT_GE(std::chrono::steady_clock::now() - sent, c.hold);
            continue;
        }
        const auto until = sent + 10s;
        // Wait until the tracker has taken in the data frame, so the reply is surely being held
        // when the behaviour goes.
        while (upgrade->inspect([](const sim::UpgradeTracker& t) { return t.framesOf(4); }) == 0 &&
               std::chrono::steady_clock::now() < until)
            std::this_thread::sleep_for(5ms);
        const auto leaving = std::chrono::steady_clock::now();
        // Destroying the behaviour must end the 60 s hold well within 10 s.
        upgrade.reset();
        EXPECT_LT(std::chrono::steady_clock::now() - leaving, 10s);
        EXPECT_EQ(tool.readAtLeast(36, 200ms), "&UPDASR,654321,3\r\n") << "the held reply went out";
    }
}

} // namespace

TEST(TrackerSim, RemovingAResponderWaitsForItsRunningCall)
{
    // Its owner is destroyed right after removing it: a call still running
    // would touch freed memory.
    sim::TrackerSim tracker;
    std::atomic<bool> entered{false};
    std::atomic<bool> finished{false};
    // The 200 ms sleep keeps the call running while removeResponder is made.
    tracker.onRequest("&SLOWQ", [&](const sim::TrackerRequest&, sim::TrackerSim&) {
        entered = true;
        std::this_thread::sleep_for(200ms);
        finished = true;
    });
    ToolSide tool(tracker.portPath());
    ASSERT_EQ(tool.error, "");
    ASSERT_TRUE(tool.send("&SLOWQ\r\n"));
    const auto until = std::chrono::steady_clock::now() + 10s;
    while (!entered && std::chrono::steady_clock::now() < until)
        std::this_thread::sleep_for(1ms);
    ASSERT_TRUE(entered);
    tracker.removeResponder("&SLOWQ");
    // removeResponder is expected to have blocked until the running call returned.
    EXPECT_TRUE(finished);
}
