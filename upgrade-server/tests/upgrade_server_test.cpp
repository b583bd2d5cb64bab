// The upgrade server end to end over loopback TCP, against the simulated tracker.
#include "PendraxApp.h"
#include "ServerTestSupport.h"
#include "testing/ProgramRun.h"

#include "tracker/TcpTracker.h"
#include "upgrade/UpgradeFrame.h"

#include <sys/stat.h>

using namespace pendrax;
using namespace pendrax::testing;
using namespace std::chrono_literals;

namespace {

std::vector<std::uint8_t> asBytes(const std::string& s)
{
    return {s.begin(), s.end()};
}

std::string asString(const std::vector<std::uint8_t>& v)
{
    return {v.begin(), v.end()};
}

// The frames the configuration tool's encoder builds for the same file and ids.
std::vector<std::string> framesTarvikWouldSend(const std::string& admin, const std::string& device,
                                               const std::string& name, const std::string& file)
{
    std::vector<std::string> frames;
    frames.push_back(asString(upgrade::buildAckFrame(admin, device).bytes));
    frames.push_back(asString(
        upgrade::buildFileInfoFrame(admin, device, static_cast<std::uint32_t>(file.size()), name).bytes));
    std::size_t offset = 0;
    for (;;) {
        const std::size_t n = std::min<std::size_t>(1024, file.size() - offset);
        const auto block = asBytes(file.substr(offset, n));
        frames.push_back(asString(upgrade::buildDataFrame(admin, device, block).bytes));
        offset += n;
        if (n < 1024)
            break;
    }
    frames.push_back(asString(upgrade::buildEndFrame(admin, device).bytes));
    return frames;
}

class TransferSizes : public ServerFixture, public ::testing::WithParamInterface<std::size_t> {};

} // namespace

TEST_P(TransferSizes, FileArrivesByteIdenticalInTarviksFrames)
{
    const std::size_t size = GetParam();
    const std::string file = randomBytes(size, static_cast<unsigned>(size) + 7);
    dir.write("fw_v2.bin", file);
    startServer();
    apply();

    const sim::DownloadState state = download("fw_v2.bin");
    ASSERT_TRUE(state.complete) << state.error;
    EXPECT_EQ(state.data, file);
    EXPECT_EQ(state.dataFrames, static_cast<int>(size / 1024 + 1));
    EXPECT_EQ(state.frames, framesTarvikWouldSend("1234567", "000001", "fw_v2.bin", file));

    ASSERT_TRUE(pumpUntil([&] { return events.countNotices(NoticeKind::Complete) == 1; }));
    EXPECT_FALSE(server->replyTimerActive());
    EXPECT_EQ(events.openedName, "fw_v2.bin");
    EXPECT_EQ(events.openedTotal, size);
    EXPECT_EQ(events.sent, size);
    EXPECT_EQ(events.notices.size(), 1u);
}

INSTANTIATE_TEST_SUITE_P(Sizes, TransferSizes, ::testing::Values(0, 1, 1023, 1024, 1025, 2048, 2500, 999'999));

TEST_F(ServerFixture, RequestIsAnsweredWithKnownFramesAndLogLines)
{
    dir.write("fw_v2.bin", std::string(2500, 'x'));
    startServer();

    // Before any Apply the frames carry empty admin code and device ID.
    sim::DownloadState before;
    runTracker([&] {
        sim::TcpTracker tracker;
        if (tracker.connect(port))
            tracker.requestFile("fw_v2.bin", before);
    });
    ASSERT_EQ(before.frames.size(), 2u) << before.error;
    EXPECT_EQ(before.frames[0], "&UPDASQ,,,2,000001,A,7A\r\n");
    EXPECT_EQ(before.frames[1], "&UPDASQ,,,3,002500,fw_v2.bin,7D\r\n");
    // Frame 3 left unanswered: the server as shipped waits 15 s for the reply.
    ASSERT_TRUE(server->replyTimerActive());
    EXPECT_GT(server->replyTimerRemaining(), 13s);
    EXPECT_LE(server->replyTimerRemaining(), 15s);

    apply();
    sim::DownloadState after;
    runTracker([&] {
        sim::TcpTracker tracker;
        if (tracker.connect(port))
            tracker.download("fw_v2.bin", after);
    });
    ASSERT_TRUE(after.complete) << after.error;
    EXPECT_EQ(after.frames.front(), "&UPDASQ,1234567,000001,2,000001,A,4B\r\n");
    EXPECT_EQ(after.frames[1], "&UPDASQ,1234567,000001,3,002500,fw_v2.bin,4C\r\n");
    EXPECT_EQ(after.frames.back(), "&UPDASQ,1234567,000001,5,000003,END,40\r\n");

    ASSERT_TRUE(pumpUntil([&] { return events.countNotices(NoticeKind::Complete) == 1; }));
    const std::string recvRequest = "recv " + sim::buildRequestLine("1234567", "000001", "fw_v2.bin");
    const auto at = std::find(events.log.begin(), events.log.end(), recvRequest);
    ASSERT_LE(at + 5, events.log.end());
    const std::vector<std::string> opening(at, at + 5);
    EXPECT_EQ(opening, (std::vector<std::string>{
                           recvRequest,
                           "Finding file is successful\n",
                           "File open is successful \n",
                           "send &UPDASQ (Update ID : 2) \n",
                           "send &UPDASQ (Update ID : 3) \n",
                       }));
}

// The program's options as its command line leaves them: the reply timer runs
// the whole 15 s from the frame it waits on.
TEST_F(ServerFixture, ShippedReplyTimeOutIsFifteenSeconds)
{
    StartOptions start;
    ASSERT_EQ(readStartOptions({"Pendrax", "--flash-dir", QString::fromStdString(dir.path().string())}, start),
              std::nullopt);
    EXPECT_EQ(start.server.replyTimeout, 15s);

    dir.write("fw.bin", std::string(2500, 'x'));
    startServer(start.server.replyTimeout);
    apply();
    const auto asked = std::chrono::steady_clock::now();
    sim::DownloadState state;
    runTracker([&] {
        sim::TcpTracker tracker;
        if (tracker.connect(port))
            tracker.requestFile("fw.bin", state);
    });
    ASSERT_EQ(state.frames.size(), 2u) << state.error;  // frame 3 left unanswered
    ASSERT_TRUE(server->replyTimerActive());
    const auto remaining = server->replyTimerRemaining();
    const auto since = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - asked);
    EXPECT_LE(remaining, 15s);
    EXPECT_GE(remaining + since + 10ms, 15s);  // started at frame 3, with the whole 15 s
    EXPECT_EQ(events.notices.size(), 0u);
}

// Names that must not reach outside the directory, or name no regular file.
TEST_F(ServerFixture, UnsafeOrMissingNamesAreRefusedAndNothingIsSent)
{
    dir.write("fw.bin", "firmware");
    std::filesystem::create_directory(dir.path() / "sub");
    dir.write("sub/x", "secret");
    std::filesystem::create_directory(dir.path() / "adir.bin");
    ASSERT_EQ(::mkfifo((dir.path() / "pipe.bin").c_str(), 0600), 0);
    startServer();
    apply();

    // Names with a path are refused as such; the others are not in the directory.
    const std::vector<std::string> withPath = {
        "../x", "..\\x", "sub/x", "/etc/passwd", (dir.path() / "fw.bin").string(), "..", ".", std::string("fw.bin\0x", 8),
    };
    const std::vector<std::string> notThere = {"adir.bin", "pipe.bin", "missing.bin"};
    std::vector<std::string> refused = withPath;
    refused.insert(refused.begin() + 7, notThere.begin(), notThere.end());
    sim::DownloadState state;
    runTracker([&] {
        sim::TcpTracker tracker;
        if (!tracker.connect(port))
            return;
        for (const auto& name : refused)
            tracker.send(sim::buildRequestLine("1234567", "000001", name));
        // The first frame after all of them answers this request.
        tracker.download("fw.bin", state);
    });
    ASSERT_TRUE(state.complete) << state.error;
    EXPECT_EQ(state.frames[1], asString(upgrade::buildFileInfoFrame("1234567", "000001", 8, "fw.bin").bytes));
    EXPECT_EQ(state.data, "firmware");
    EXPECT_EQ(events.countNotices(NoticeKind::NotFound), notThere.size());
    const std::string directory = FirmwareDirectory(dir.path()).displayText();
    EXPECT_EQ(events.notices.front().text, "adir.bin is not exist in " + directory);
    EXPECT_EQ(directory.back(), '/');
    EXPECT_EQ(events.countLog("Refused file name \"../x\": a name may not hold a path\n"), 1u);
    std::size_t refusals = 0;
    for (auto line = events.log.begin(); line != events.log.end(); ++line) {
        if (!line->starts_with("Refused file name \""))
            continue;
        ++refusals;
        ASSERT_NE(line + 1, events.log.end());
        EXPECT_TRUE(line[1].starts_with("recv &UPDASQ")) << "a refusal is one line, yet " << line[1] << " follows";
    }
    EXPECT_EQ(refusals, withPath.size());
}

TEST_F(ServerFixture, WildcardServesFirstRegularFileInNameOrderCaseInsensitively)
{
    std::filesystem::create_directory(dir.path() / "0dir.bin");
    dir.write("b_fw.bin", "second");
    dir.write("a_fw.BIN", "first");
    dir.write("c.txt", "other");
    startServer();
    apply();

    struct Case {
        std::string name;
        std::string expected;
    };
    const std::vector<Case> cases = {
        {"*.bin", "first"}, {"?_FW.bin", "first"}, {"B_FW.BIN", "second"}, {"*", "first"}, {"c.*", "other"},
    };
    for (const auto& c : cases) {
        const sim::DownloadState state = download(c.name);
        ASSERT_TRUE(state.complete) << c.name << ": " << state.error;
        EXPECT_EQ(state.data, c.expected) << c.name;
        EXPECT_EQ(state.fileName, c.name) << "frame 3 carries the name as requested";
    }
}

// Case decides nothing but a tie: "B.bin" comes after "a.bin", and "a.BIN" before "a.bin".
TEST_F(ServerFixture, NameOrderIgnoresCaseAndBreaksTiesByBytes)
{
    dir.write("B.bin", "upper b");
    dir.write("a.bin", "lower a");
    dir.write("a.BIN", "lower a, upper extension");
    startServer();
    apply();
    struct Case {
        std::string name;
        std::string expected;
    };
    const std::vector<Case> cases = {
        {"*.bin", "lower a, upper extension"},
        {"?.bin", "lower a, upper extension"},
        {"a.bin", "lower a"},  // the entry of that very name
        {"b.*", "upper b"},
    };
    for (const auto& c : cases) {
        const sim::DownloadState state = download(c.name);
        ASSERT_TRUE(state.complete) << c.name << ": " << state.error;
        EXPECT_EQ(state.data, c.expected) << c.name;
    }
}

// The directory is reached through a link of its own; links inside it are
// served only where they resolve inside it. A sibling whose name begins with
// the directory's ("real-old" beside "real") is outside too.
TEST_F(ServerFixture, OnlyWhatResolvesInsideTheDirectoryIsServed)
{
    namespace fs = std::filesystem;
    fs::create_directories(dir.path() / "real" / "sub");
    fs::create_directories(dir.path() / "outside");
    fs::create_directories(dir.path() / "real-old");
    dir.write("outside/secret.bin", "secret");
    dir.write("real-old/secret.bin", "old secret");
    dir.write("real/fw.bin", "firmware");
    dir.write("real/sub/inner.bin", "inner");
    fs::create_directory_symlink(dir.path() / "real", dir.path() / "flash");
    fs::create_symlink("../outside/secret.bin", dir.path() / "real" / "a_out.bin");
    fs::create_symlink(dir.path() / "outside" / "secret.bin", dir.path() / "real" / "zlink_out.bin");
    fs::create_symlink("fw.bin", dir.path() / "real" / "link_in.bin");
    fs::create_symlink("sub/inner.bin", dir.path() / "real" / "link_sub.bin");
    fs::create_symlink("../real-old/secret.bin", dir.path() / "real" / "sibling.bin");
    fs::create_symlink(dir.path() / "real-old" / "secret.bin", dir.path() / "real" / "sibling_abs.bin");
    startServer(15s, 5s, dir.path() / "flash" / "");
    apply();

    struct Case {
        std::string name;
        std::optional<std::string> expected;  // nothing: refused
    };
    const std::vector<Case> cases = {
        {"a_out.bin", std::nullopt},   {"zlink_out.bin", std::nullopt}, {"zlink*", std::nullopt},
        {"*.bin", "firmware"},         {"a*", std::nullopt},            {"link_in.bin", "firmware"},
        {"link_sub.bin", "inner"},     {"fw.bin", "firmware"},         {"sibling.bin", std::nullopt},
        {"sibling_abs.bin", std::nullopt}, {"sib*", std::nullopt},
    };
    for (const auto& c : cases) {
        const std::size_t notFoundBefore = events.countNotices(NoticeKind::NotFound);
        sim::DownloadState state;
        runTracker([&] {
            sim::TcpTracker tracker;
            if (!tracker.connect(port))
                return;
            if (c.expected) {
                tracker.download(c.name, state);
                return;
            }
            // A refused request gets nothing: the next frame answers a request that is served.
            tracker.send(sim::buildRequestLine("1234567", "000001", c.name));
            tracker.download("fw.bin", state);
        });
        ASSERT_TRUE(state.complete) << c.name << ": " << state.error;
        EXPECT_EQ(state.data, c.expected.value_or("firmware")) << c.name;
        EXPECT_EQ(state.fileName, c.expected ? c.name : "fw.bin") << c.name;
        EXPECT_EQ(events.countNotices(NoticeKind::NotFound), notFoundBefore + (c.expected ? 0 : 1)) << c.name;
    }
}

TEST_F(ServerFixture, FilesAndNamesThatDoNotFitAFrameAreRefused)
{
    dir.write("big.bin", std::string(1'000'000, 'b'));
    dir.write("fw.bin", "ok");
    startServer();
    apply();
    const std::string longName = std::string(1400, '*');  // would match fw.bin: a frame 3 of over 1349 bytes

    sim::DownloadState state;
    runTracker([&] {
        sim::TcpTracker tracker;
        if (!tracker.connect(port))
            return;
        tracker.send(sim::buildRequestLine("1234567", "000001", "big.bin"));
        tracker.send(sim::buildRequestLine("1234567", "000001", longName));
        tracker.download("fw.bin", state);
    });
    ASSERT_TRUE(state.complete) << state.error;
    EXPECT_EQ(events.countNotices(NoticeKind::FileError), 1u);
    EXPECT_EQ(events.countNotices(NoticeKind::FrameTooLong), 1u);
    EXPECT_NE(events.notices.front().text.find("999999"), std::string::npos) << events.notices.front().text;
}

TEST_F(ServerFixture, LinesSplitAcrossSegmentsAreReassembled)
{
    const std::string file = randomBytes(2500, 3);
    dir.write("fw.bin", file);
    startServer();
    apply();
    // Cut points inside the keyword, before and at the status digit, and in the CR LF.
    for (std::size_t cut : {1u, 7u, 14u, 15u, 16u, 17u}) {
        sim::TcpTrackerOptions options;
        options.splitAt = cut;
        const sim::DownloadState state = download("fw.bin", options);
        ASSERT_TRUE(state.complete) << "cut at " << cut << ": " << state.error;
        EXPECT_EQ(state.data, file);
    }
    // Two replies in one write are both handled: the second repeats frame 5.
    sim::DownloadState state;
    std::optional<sim::UpdateFrameSeen> again;
    runTracker([&] {
        sim::TcpTracker tracker;
        if (!tracker.connect(port) || !tracker.requestFile("fw.bin", state) || !tracker.continueDownload(state, 3))
            return;
        tracker.sendRaw(sim::buildReplyLine("000001", 4) + sim::buildReplyLine("000001", 4));
        auto first = tracker.readFrame(5s);
        again = tracker.readFrame(5s);
        if (!first || first->updateId != 5)
            again.reset();
    });
    ASSERT_TRUE(again.has_value());
    EXPECT_EQ(again->updateId, 5);
}

TEST_F(ServerFixture, UnterminatedLineIsHandledAfterQuietTime)
{
    dir.write("fw.bin", "data");
    startServer(15s, 100ms);
    apply();
    std::optional<sim::UpdateFrameSeen> frame;
    runTracker([&] {
        sim::TcpTracker tracker;
        if (!tracker.connect(port))
            return;
        std::string request = sim::buildRequestLine("1234567", "000001", "fw.bin");
        request.resize(request.size() - 2);  // no CR LF
        tracker.sendRaw(request);
        frame = tracker.readFrame(10s);
    });
    ASSERT_TRUE(frame.has_value());
    EXPECT_EQ(frame->updateId, 2);
}

TEST_F(ServerFixture, SilentTrackerTimesOutAndLateReplyContinues)
{
    const std::string file = randomBytes(3000, 9);
    dir.write("fw.bin", file);
    startServer(200ms);
    apply();

    sim::DownloadState state;
    std::atomic<bool> timedOut{false};
    runTracker([&] {
        sim::TcpTracker tracker;
        if (!tracker.connect(port) || !tracker.requestFile("fw.bin", state) || !tracker.continueDownload(state, 1))
            return;
        // Silent until the server has given up, then a late status 4.
        const auto deadline = std::chrono::steady_clock::now() + 20s;
        while (!timedOut && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(5ms);
        tracker.reply(4);
        tracker.continueDownload(state);
    }, [&] { timedOut = events.countNotices(NoticeKind::NoReply) > 0; });
    ASSERT_TRUE(state.complete) << state.error;
    EXPECT_EQ(state.data, file);
    EXPECT_EQ(events.countLog(upgrade::kTextNoReply), 0u);
    EXPECT_EQ(events.countNotices(NoticeKind::NoReply), 1u);
}

TEST_F(ServerFixture, ReconnectingTrackerContinuesTheTransfer)
{
    const std::string file = randomBytes(5000, 11);
    dir.write("fw.bin", file);
    startServer();
    apply();

    sim::DownloadState state;
    bool firstSawEof = false;
    runTracker([&] {
        sim::TcpTracker first;
        if (!first.connect(port) || !first.requestFile("fw.bin", state) || !first.continueDownload(state, 2))
            return;
        // A second tracker connects: the first connection is closed by the server.
        sim::TcpTracker second;
        if (!second.connect(port))
            return;
        firstSawEof = first.waitForEof(10s);
        second.reply(4);  // continues where the first left off
        second.continueDownload(state);
    });
    EXPECT_TRUE(firstSawEof);
    ASSERT_TRUE(state.complete) << state.error;
    EXPECT_EQ(state.data, file);
    ASSERT_TRUE(pumpUntil([&] { return events.countNotices(NoticeKind::Complete) == 1; }));
    EXPECT_EQ(events.connections, 2);
    EXPECT_TRUE(events.logContains("replaced by"));
    EXPECT_TRUE(events.notices.size() == 1 && events.notices[0].kind == NoticeKind::Complete);
    // Only the second tracker's own close counts: the replaced socket's close is not reported.
    ASSERT_TRUE(pumpUntil([&] { return !server->hasConnection(); }));
    pumpUntil([] { return false; }, 50ms);
    EXPECT_EQ(events.disconnections, 1);
}

TEST_F(ServerFixture, GarbageAndHugeLinesLeaveTheServerServing)
{
    const std::string file = randomBytes(1500, 5);
    dir.write("fw.bin", file);
    startServer();
    apply();

    struct Flood {
        const char* what;
        std::string bytes;
    };
    std::string crlfs;
    for (int i = 0; i < 4096; ++i)
        crlfs += "\r\n";
    const std::vector<Flood> floods = {
        {"1 MB of noise", sim::garbageBytes(1 << 20, 1)},
        {"a 1 MB line", std::string(1 << 20, 'A') + "\r\n"},
        {"8 KB of CR LF", crlfs},
        {"short keyword lines", "&UPDASR\r\n&UPDASR,1\r\n&UPDASQ\r\n&UPDASQ,a,b,1,0\r\n,,,,,,\r\n"},
        {"status before any file", "&UPDASR,000001,4\r\n"},
    };
    for (const auto& flood : floods) {
        const std::size_t noticesBefore = events.notices.size();
        const std::size_t completeBefore = events.countNotices(NoticeKind::Complete);
        const std::string marker = std::string("\r\nhandled: ") + flood.what + "\r\n";
        std::atomic<bool> markerSeen{false};
        sim::DownloadState state;
        runTracker([&] {
            sim::TcpTracker noisy;
            if (noisy.connect(port))
                noisy.sendRaw(flood.bytes);
            // The flood is read to its end before the next tracker replaces this one.
            // The marker goes again until seen: a read of more than 300 lines drops the rest of it.
            const auto deadline = std::chrono::steady_clock::now() + 20s;
            while (!markerSeen && std::chrono::steady_clock::now() < deadline) {
                noisy.sendRaw(marker);
                for (int i = 0; i < 50 && !markerSeen; ++i)
                    std::this_thread::sleep_for(2ms);
            }
            noisy.disconnect();
            sim::TcpTracker tracker;
            if (tracker.connect(port))
                tracker.download("fw.bin", state);
        }, [&] { markerSeen = events.countLog(marker.substr(2)) > 0; });
        ASSERT_TRUE(state.complete) << flood.what << ": " << state.error;
        EXPECT_EQ(state.data, file);
        ASSERT_TRUE(pumpUntil([&] { return events.countNotices(NoticeKind::Complete) > completeBefore; }));
        std::vector<NoticeKind> kinds;
        for (std::size_t i = noticesBefore; i < events.notices.size(); ++i)
            if (events.notices[i].kind != NoticeKind::TooManyLines)
                kinds.push_back(events.notices[i].kind);
        EXPECT_EQ(kinds, std::vector<NoticeKind>{NoticeKind::Complete}) << flood.what << ": only the completion notice";
    }
    EXPECT_GE(events.countNotices(NoticeKind::TooManyLines), 1u) << "8 KB of CR LF are more than 300 lines";
    EXPECT_EQ(events.countLog("Dropped a received line of 1048578 bytes (longer than 4096)\n"), 1u);
    EXPECT_EQ(events.countLog(upgrade::kTextNoImage), 0u) << "a file was served before the status came";
}

TEST_F(ServerFixture, StatusBeforeAnyRequestAndMalformedRequestsSendNothing)
{
    dir.write("fw.bin", "abc");
    startServer();
    apply();
    sim::DownloadState state;
    runTracker([&] {
        sim::TcpTracker tracker;
        if (!tracker.connect(port))
            return;
        tracker.sendRaw("&UPDASR,000001,3\r\n&UPDASR,000001,4\r\n");
        tracker.sendRaw("&UPDASQ,1234567,000001,1,000006\r\n");         // no sixth field at all
        tracker.sendRaw("&UPDASQ,1234567,000001,1,000006,fw.bin\r\n");  // no comma closes the name
        tracker.download("fw.bin", state);
    });
    ASSERT_TRUE(state.complete) << state.error;
    EXPECT_EQ(state.frames.front(), "&UPDASQ,1234567,000001,2,000001,A,4B\r\n");
    EXPECT_EQ(events.countLog(upgrade::kTextNoImage), 2u);
    EXPECT_EQ(events.countLog("Malformed request without a file name field: nothing sent\n"), 2u);
}

// The tracker simulator as a person runs it (`tcp-tracker-sim --out F`): the
// file received is written to F, and a write that fails, on a full disk or past
// the file-size limit, is told with its reason and ends it with status 1.
TEST_F(ServerFixture, TrackerProgramWritesTheFileItReceivedOrSaysWhyItCannot)
{
    const std::string file = randomBytes(5000, 11);
    dir.write("fw.bin", file);
    startServer();
    apply();
    struct Row {
        const char* name;
        std::string out;
        std::string limit;  // the shell's `ulimit -f` (blocks of 512 bytes), or empty
        const char* reason;  // nullptr: written
    };
    const Row rows[] = {
        {"written", (dir.path() / "got.bin").string(), "", nullptr},
        {"full_disk", "/dev/full", "", "No space left on device"},
        {"size_limit", (dir.path() / "big.bin").string(), "1", "File too large"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const std::vector<std::string> tracker = {TCP_TRACKER_SIM_EXE, "--port", std::to_string(port), "--file",
                                                  "fw.bin", "--admin", "1234567", "--device", "000001", "--out", row.out};
        std::vector<std::string> argv = tracker;
        if (!row.limit.empty()) {
            argv = {"/bin/sh", "-c", "ulimit -f " + row.limit + " && exec \"$0\" \"$@\""};
            argv.insert(argv.end(), tracker.begin(), tracker.end());
        }
        common::testing::ProgramRun run;
        runTracker([&] { run = common::testing::runProgram(argv); });
        if (!row.reason) {
            EXPECT_TRUE(run.exited && run.status == 0) << run.describe();
            std::ifstream in(row.out, std::ios::binary);
            EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), file);
            continue;
        }
        EXPECT_TRUE(run.exited && run.status == 1) << run.describe();
        EXPECT_EQ(run.err, "tracker: cannot write " + row.out + ": " + row.reason + "\n");
    }
}

TEST_F(ServerFixture, PortInUseIsReported)
{
    startServer();
    CSharedState otherShared;
    RecordedEvents otherEvents;
    ServerOptions options;
    options.directory = dir.path();
    options.address = QHostAddress::LocalHost;
    options.port = port;
    UpgradeServer second(otherShared, options, otherEvents);
    const QString error = second.listen();
    EXPECT_FALSE(error.isEmpty());
    EXPECT_FALSE(second.isListening());
    EXPECT_TRUE(server->isListening());
}

// The reply timer is a time-out: it may fire late, never early (Qt's coarse
// timers may be up to 5 % early, depending on when they were started). Each
// request restarts it at another moment.
TEST(ServerReplyTimer, NeverFiresBeforeItsTimeOut)
{
    app();
    struct TimedEvents : RecordedEvents {
        std::vector<std::chrono::steady_clock::time_point> opened, expired;
        void fileOpened(const std::string& name, std::uint32_t total) override
        {
            opened.push_back(std::chrono::steady_clock::now());  // just before the timer starts
            RecordedEvents::fileOpened(name, total);
        }
        void notice(NoticeKind kind, const std::string& text) override
        {
            if (kind == NoticeKind::NoReply)
                expired.push_back(std::chrono::steady_clock::now());
            RecordedEvents::notice(kind, text);
        }
    } events;
    TempDir dir;
    dir.write("fw.bin", "firmware");
    CSharedState shared;
    constexpr auto timeout = 400ms;
    constexpr int rounds = 8;
    ServerOptions options;
    options.directory = dir.path();
    options.port = 0;
    options.address = QHostAddress::LocalHost;
    options.replyTimeout = timeout;
    UpgradeServer server(shared, options, events);
    ASSERT_EQ(server.listen(), QString());
    const quint16 port = server.serverPort();

    std::atomic<int> expired{0};
    runTracker(
        [&] {
            sim::TcpTracker tracker;
            if (!tracker.connect(port))
                return;
            for (int i = 0; i < rounds; ++i) {
                // Frames 2 and 3 are read and left unanswered.
                if (!tracker.sendRaw(sim::buildRequestLine("1234567", "000001", "fw.bin")) ||
                    !tracker.readFrame(5s) || !tracker.readFrame(5s))
                    return;
                const auto deadline = std::chrono::steady_clock::now() + 10s;
                while (expired < i + 1 && std::chrono::steady_clock::now() < deadline)
                    std::this_thread::sleep_for(std::chrono::milliseconds(3 + 7 * i));  // vary the phase
            }
        },
        [&] { expired = static_cast<int>(events.expired.size()); });
    ASSERT_EQ(events.expired.size(), static_cast<std::size_t>(rounds));
    ASSERT_EQ(events.opened.size(), static_cast<std::size_t>(rounds));
    for (int i = 0; i < rounds; ++i) {
        const auto i_ = static_cast<std::size_t>(i);
        EXPECT_GE(events.expired[i_] - events.opened[i_], timeout) << "round " << i << " fired early";
    }
}
