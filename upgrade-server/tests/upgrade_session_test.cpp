// The exchange without sockets: line reassembly, name checks, replies by state, Apply.
#include "core/FirmwareDirectory.h"
#include "core/LineAssembler.h"
#include "core/ShownText.h"
#include "core/UpgradeSession.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

using namespace pendrax;

namespace {

struct Lines : LineAssembler::Handler {
    void onLine(std::string_view line) override { lines.emplace_back(line); }
    void onOverlongLine(std::size_t length) override { dropped.push_back(length); }
    std::vector<std::string> lines;
    std::vector<std::size_t> dropped;
};

} // namespace

// Cuts the reply at every position from 0 through its full length, so one of the two reads is
// empty at each end. Each split must still yield the whole line, CR LF included, exactly once,
// with nothing left pending.
TEST(LineAssembler, ReplyCutAtEveryPositionIsHandledOnce)
{
    const std::string reply = "&UPDASR,000001,4\r\n";
    for (std::size_t cut = 0; cut <= reply.size(); ++cut) {
        LineAssembler assembler;
        Lines out;
        assembler.feed(std::string_view(reply).substr(0, cut), out);
        assembler.feed(std::string_view(reply).substr(cut), out);
        EXPECT_EQ(out.lines, std::vector<std::string>{reply}) << "cut at " << cut;
        EXPECT_FALSE(assembler.hasPending());
    }
}

// Only CR LF ends a line. An embedded NUL is kept, and the lone CR and LF in "x\ry\nrest" do not
// split it. That tail stays pending until flush hands it on as a final line.
TEST(LineAssembler, SeveralLinesBytesAndTail)
{
    LineAssembler assembler;
    Lines out;
    const std::string nul("a\0b\r\n", 5);
    assembler.feed("one\r\ntwo\r\n" + nul + "x\ry\nrest", out);
    EXPECT_EQ(out.lines, (std::vector<std::string>{"one\r\n", "two\r\n", nul}));
    EXPECT_TRUE(assembler.hasPending());
    assembler.flush(out);
    EXPECT_EQ(out.lines.back(), "x\ry\nrest");
    EXPECT_FALSE(assembler.hasPending());
}

// A line of exactly kMaxLine bytes (kMaxLine - 2 plus CR LF) is passed on, while kMaxLine + 1
// bytes is dropped. Each drop is reported once with its full length including CR LF. This must
// hold whether reads arrive byte by byte, in small chunks, or as one read larger than everything.
TEST(LineAssembler, OverlongLinesAreDroppedOnceEachWhateverTheReads)
{
    const std::string longest = std::string(LineAssembler::kMaxLine - 2, 'a') + "\r\n";
    const std::string tooLong = std::string(LineAssembler::kMaxLine - 1, 'b') + "\r\n";
    const std::string huge = std::string(1 << 20, 'c') + "\r\n";
    for (std::size_t chunk : {std::size_t{1}, std::size_t{7}, std::size_t{4096}, std::size_t{1} << 21}) {
        LineAssembler assembler;
        Lines out;
        const std::string all = longest + tooLong + huge + "next\r\n";
        for (std::size_t pos = 0; pos < all.size(); pos += chunk)
            assembler.feed(std::string_view(all).substr(pos, chunk), out);
        EXPECT_EQ(out.lines, (std::vector<std::string>{longest, "next\r\n"})) << "chunk " << chunk;
        EXPECT_EQ(out.dropped, (std::vector<std::size_t>{tooLong.size(), huge.size()})) << "chunk " << chunk;
    }
    LineAssembler assembler;
    Lines out;
    // An unterminated tail over the limit is dropped at flush rather than handed on, and reported
    // with its 5000-byte length.
    assembler.feed(std::string(5000, 'z'), out);
    assembler.flush(out);
    EXPECT_TRUE(out.lines.empty());
    EXPECT_EQ(out.dropped, std::vector<std::size_t>{5000});
}

// One read gives at most so many pieces; the rest of it, and of the line it
// ends in, is dropped, and the next read starts clean after that line's CR LF.
TEST(LineAssembler, PiecesBeyondTheLimitOfOneReadAreDropped)
{
    // Builds n numbered lines, e.g. lines(2, "a") gives "a0\r\na1\r\n".
    auto lines = [](int n, const char* prefix) {
        std::string s;
        for (int i = 0; i < n; ++i)
            s += prefix + std::to_string(i) + "\r\n";
        return s;
    };
    struct Case {
        const char* what;
        std::string carried;  // fed before, within the limit
        std::string read;     // the read that goes over it
        std::string next;     // the read after
        std::size_t handled;  // lines of `read` handed on
        // The count returned by feed for the read that goes over the limit. It counts whole lines
        // and a final partial line alike, so in "over, ending in a cut line" a3, a4 and "cut" make
        // 3.
        std::size_t dropped;
        std::vector<std::string> fromNext;
    };
    const std::vector<Case> cases = {
        {"exactly the limit", "", lines(3, "a"), "b\r\n", 3, 0, {"b\r\n"}},
        {"one line over", "", lines(4, "a"), "b\r\n", 3, 1, {"b\r\n"}},
        {"over, ending in a cut line", "", lines(5, "a") + "cut", "rest\r\nb\r\n", 3, 3, {"b\r\n"}},
        {"over, ending in CR", "", lines(4, "a") + "x\r", "\nb\r\n", 3, 2, {"b\r\n"}},
        {"carried bytes complete the first piece", "he", "ad\r\n" + lines(3, "a"), "b\r\n", 3, 1, {"b\r\n"}},
        {"a carried CR completes the first piece", "x\r", "\n" + lines(3, "a"), "b\r\n", 3, 1, {"b\r\n"}},
    };
    for (const auto& c : cases) {
        LineAssembler assembler;
        Lines out;
        // Carried bytes alone stay within the limit of 3 and drop nothing. Any partial line they
        // leave becomes the first piece of the next read, as the "he"+"ad\r\n" case shows: 4
        // pieces, so a2 is the one dropped.
        EXPECT_EQ(assembler.feed(c.carried, out, 3), 0u) << c.what;
        EXPECT_EQ(assembler.feed(c.read, out, 3), c.dropped) << c.what;
        EXPECT_EQ(out.lines.size(), c.handled) << c.what;
        // Cleared so fromNext checks only what the following read yields.
        out.lines.clear();
        // The remainder of the dropped line, up to its CR LF ("rest\r\n" or a lone "\n"), is
        // skipped, so only "b\r\n" comes through.
        assembler.feed(c.next, out, 3);
        EXPECT_EQ(out.lines, c.fromNext) << c.what;
        EXPECT_FALSE(assembler.hasPending()) << c.what;
    }
}

// Matching is case-insensitive and covers the whole name. '*' matches any run including an empty
// one, and '?' matches exactly one character.
TEST(FirmwareNames, WildcardsMatchLikeTheTrackersExpect)
{
    struct Case {
        const char* pattern;
        const char* name;
        bool match;
    };
    const Case cases[] = {
        {"fw.bin", "FW.BIN", true},   {"*.bin", "a.bin", true},    {"*.bin", "a.bin.old", false},
        {"fw?.bin", "fw2.bin", true}, {"fw?.bin", "fw.bin", false}, {"*", "x", true},
        {"a*b*c", "aXbYc", true},     {"a*b*c", "aXcYb", false},    {"**", "", true},
        {"exact", "exact!", false},   {"*a", "bbbbba", true},       {"?", "", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(wildcardMatch(c.pattern, c.name), c.match) << c.pattern << " vs " << c.name;
    // A long pattern from the network stays cheap.
    EXPECT_FALSE(wildcardMatch(std::string(1300, '*') + "x", std::string(255, 'a')));
}

// Empty names, dot names, either slash, a drive prefix and an embedded NUL are unsafe. Dots inside
// a name and wildcard characters are not.
TEST(FirmwareNames, PathsAreUnsafe)
{
    for (std::string_view name : {"", ".", "..", "../x", "..\\x", "a/b", "/etc/passwd", "C:\\x"})
        EXPECT_TRUE(isUnsafeFileName(name)) << name;
    EXPECT_TRUE(isUnsafeFileName(std::string_view("a\0b", 3)));
    for (std::string_view name : {"fw.bin", "..fw", "fw..bin", "*", "?.bin"})
        EXPECT_FALSE(isUnsafeFileName(name)) << name;
}

// A text is UTF-8 only when every sequence in it is well formed; any other
// text reads one Latin-1 character per byte, and reading twice changes nothing.
TEST(ShownText, Utf8AsItIsAnythingElseByteForByte)
{
    struct Case {
        std::string_view bytes;
        std::string_view shown;
    };
    using namespace std::string_view_literals;
    // Each byte of non-UTF-8 text becomes the code point of the same value, encoded as UTF-8. For
    // example, 0xE9 is shown as "é" (C3 A9), and a NUL byte is shown as a space.
    const Case cases[] = {
        {"fw_v2.bin", "fw_v2.bin"},
        {"/home/иван/Прошивки/прошивка v2.bin", "/home/иван/Прошивки/прошивка v2.bin"},
        {"\xf0\x9f\x93\xa6.bin", "\xf0\x9f\x93\xa6.bin"},          // four bytes, U+1F4E6
        {"\xef\xbf\xbf\xf4\x8f\xbf\xbf", "\xef\xbf\xbf\xf4\x8f\xbf\xbf"},  // U+FFFF, U+10FFFF
        {"\xff\xfe.bin", "ÿþ.bin"},
        {"\xe9t\xe9.bin", "été.bin"},
        {"Прошивка\xff", "Ð\u009fÑ\u0080Ð¾Ñ\u0088Ð¸Ð²ÐºÐ°ÿ"},  // one stray byte: the whole text byte for byte
        {"\xd0", "Ð"},                   // cut short
        {"\xd0\x9fx\xd0", "Ð\u009fxÐ"},   // cut short at the end
        {"\xc0\xaf", "À¯"},              // overlong '/'
        {"\xe0\x80\xaf", "à\u0080¯"},      // overlong, three bytes
        {"\xed\xa0\x80", "í\u00a0\u0080"},  // a surrogate
        {"\xf4\x90\x80\x80", "ô\u0090\u0080\u0080"},  // beyond U+10FFFF
        {"\x80", "\u0080"},               // a lone continuation byte
        {"a\0b"sv, "a b"},
        {"\xff\0"sv, "ÿ "},
        {"", ""},
    };
    // Every shown text must itself be valid UTF-8, so showing it again returns it unchanged.
    for (const auto& c : cases) {
        const std::string shown = shownText(c.bytes);
        EXPECT_EQ(shown, c.shown) << c.bytes;
        EXPECT_TRUE(isUtf8(shown)) << c.bytes;
        EXPECT_EQ(shownText(shown), shown) << c.bytes;
    }
    // A path: each name on its own.
    EXPECT_EQ(shownPath("/home/иван/Прошивки/\xff\xfe.bin"), "/home/иван/Прошивки/ÿþ.bin");
    // shownPath converts each slash-separated name independently. Empty names from "//" and a
    // trailing slash are kept as they are.
    EXPECT_EQ(shownPath("/home/\xe9t\xe9//Прошивки/"), "/home/été//Прошивки/");
    EXPECT_EQ(shownPath("\xd0/\x9f"), "Ð/\u009f");  // a sequence cut by a slash is no sequence
    EXPECT_EQ(shownPath(""), "");
}

namespace {

// Each write is recorded as one frame string and always succeeds. connected lets a test simulate a
// dropped link.
class FakeConnection : public Connection {
public:
    bool isConnected() const override { return connected; }
    bool write(std::span<const std::uint8_t> bytes) override
    {
        frames.emplace_back(bytes.begin(), bytes.end());
        return true;
    }
    bool connected = true;
    std::vector<std::string> frames;
};

// Only records whether the timer is armed. A timeout is simulated by calling replyTimedOut
// directly.
class ManualTimer : public upgrade::ReplyTimer {
public:
    void start() override { running = true; }
    void stop() override { running = false; }
    bool running = false;
};

class Recorder : public SessionEvents {
public:
    void appendLog(const std::string& text) override { log.push_back(text); }
    void notice(NoticeKind kind, const std::string& text) override { notices.emplace_back(kind, text); }
    // Name and size are joined into one string so a test can compare both at once.
    void fileOpened(const std::string& name, std::uint32_t total) override { opened = name + "/" + std::to_string(total); }
    void progress(std::uint32_t sent, std::uint32_t total) override { progressText = std::to_string(sent) + "/" + std::to_string(total); }
    std::vector<std::string> log;
    std::vector<std::pair<NoticeKind, std::string>> notices;
    std::string opened, progressText;
};

// Each test gets a fresh session over a directory holding one 1500-byte firmware file. Apply runs
// first so requests carry a matching admin code and device ID.
class Session : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The process ID in the directory name keeps concurrent test runs apart.
        dir = std::filesystem::temp_directory_path() / ("pendrax-session-" + std::to_string(::getpid()));
        std::filesystem::create_directories(dir);
        std::ofstream(dir / "fw.bin", std::ios::binary) << std::string(1500, 'f');
        session = std::make_unique<UpgradeSession>(shared, FirmwareDirectory(dir), connection, timer, events);
        // ASSERT stops the test if apply refuses, since every frame depends on these values.
        ASSERT_TRUE(session->apply("1234567", "000001"));
    }
    void TearDown() override { std::filesystem::remove_all(dir); }

    // The admin code and device ID match those applied in SetUp. The name is inserted unchecked,
    // so tests control exactly what the session sees.
    void request(const std::string& name) { session->receive("&UPDASQ,1234567,000001,1,000006," + name + ",00\r\n"); }
    void reply(char status) { session->receive(std::string("&UPDASR,000001,") + status + "\r\n"); }

    std::filesystem::path dir;
    // apply writes the admin code here, as checked in ApplyRefusesValuesThatBreakFrames.
    CSharedState shared;
    FakeConnection connection;
    ManualTimer timer;
    Recorder events;
    std::unique_ptr<UpgradeSession> session;
};

} // namespace

TEST_F(Session, RepliesByState)
{
    // No file yet: a data request is logged, nothing sent.
    reply('4');
    EXPECT_TRUE(connection.frames.empty());
    EXPECT_EQ(events.log.back(), upgrade::kTextNoImage);

    request("fw.bin");
    EXPECT_EQ(events.opened, "fw.bin/1500");
    // A request opens the file, writes two frames and arms the reply timer.
    ASSERT_EQ(connection.frames.size(), 2u);
    EXPECT_TRUE(timer.running);

    // Statuses other than 3, 4 and 5, and lines too short for a status, only log.
    for (const std::string line : {"&UPDASR,000001,1\r\n", "&UPDASR,000001,2\r\n", "&UPDASR,000001,x\r\n",
                                   "&UPDASR,1\r\n", "&UPDASR,000001,\r\n"}) {
        // Each of these lines is only logged with a "recv " prefix. No frame is written and the
        // timer keeps running.
        session->receive(line);
        EXPECT_EQ(connection.frames.size(), 2u) << line;
        EXPECT_EQ(events.log.back(), "recv " + line);
        EXPECT_TRUE(timer.running) << line;
    }
    reply('3');
    reply('4');
    // With this 1500-byte file, one '3' and one '4' bring progress to the full size.
    EXPECT_EQ(events.progressText, "1500/1500");
    reply('4');  // the last block went out: frame 5
    reply('3');  // and frame 5 again
    ASSERT_EQ(connection.frames.size(), 6u);
    // A '3' after the END frame repeats the previous frame byte for byte.
    EXPECT_EQ(connection.frames[4], connection.frames[5]);
    EXPECT_EQ(connection.frames[5], "&UPDASQ,1234567,000001,5,000003,END,40\r\n");

    // Status 5 stops the timer and posts the Complete notice.
    reply('5');
    EXPECT_FALSE(timer.running);
    ASSERT_FALSE(events.notices.empty());
    EXPECT_EQ(events.notices.back(), std::make_pair(NoticeKind::Complete, std::string(upgrade::kTextComplete)));

    // A new request starts again from byte 0.
    request("FW.BIN");
    reply('3');
    // Progress restarts at 1024 rather than continuing from 1500. The name is echoed in frame 7
    // with the requester's casing.
    EXPECT_EQ(events.progressText, "1024/1500");
    EXPECT_NE(connection.frames[7].find(",3,001500,FW.BIN,"), std::string::npos);
}

// 301 lines in one read: 300 handled, one notice, and the next read is handled as usual.
TEST_F(Session, ThreeHundredLinesARead)
{
    std::string text;
    for (int i = 0; i < 301; ++i)
        text += "line " + std::to_string(i) + "\r\n";
    events.log.clear();
    // One receive call counts as one read, so lines past the 300th are not handled. Their count is
    // logged once and a single TooManyLines notice is posted.
    session->receive(text);
    EXPECT_EQ(events.log.size(), 301u);
    EXPECT_EQ(events.log[299], "line 299\r\n");
    EXPECT_EQ(events.log[300], "1 received lines beyond the 300th of one read were not handled\n");
    ASSERT_EQ(events.notices.size(), 1u);
    EXPECT_EQ(events.notices[0], std::make_pair(NoticeKind::TooManyLines,
                                                std::string("separated string numbers exceeds max number\n")));
    // The following read is processed normally and posts no further notice.
    request("fw.bin");
    EXPECT_EQ(connection.frames.size(), 2u);
    EXPECT_EQ(events.notices.size(), 1u);
}

TEST_F(Session, TimeOutKeepsTheTransfer)
{
    request("fw.bin");
    // A timeout stops the timer and posts a notice but keeps the open file. A later '3' still
    // sends a frame and rearms the timer.
    session->replyTimedOut();
    EXPECT_FALSE(timer.running);
    EXPECT_EQ(events.notices.back().second, upgrade::kTextNoReply);
    reply('3');
    EXPECT_EQ(connection.frames.size(), 3u);
    EXPECT_TRUE(timer.running);
}

TEST_F(Session, WithoutConnectionNothingIsSent)
{
    connection.connected = false;
    // Without a connection the file is still opened and reported, but nothing is written, and a
    // NotConnected notice explains why.
    request("fw.bin");
    EXPECT_TRUE(connection.frames.empty());
    EXPECT_EQ(events.opened, "fw.bin/1500");
    EXPECT_EQ(events.notices.back(), std::make_pair(NoticeKind::NotConnected, std::string("Socket is not connected")));
}

TEST_F(Session, KeywordsMatchByContainmentAndOtherLinesAreLogged)
{
    // The keyword only has to occur within the first field, so surrounding text still triggers the
    // request.
    session->receive("xyz&UPDASQabc,1234567,000001,1,000006,fw.bin,00\r\n");
    EXPECT_EQ(connection.frames.size(), 2u);
    session->receive("hello, tracker\r\n");
    // Without a comma the keyword is ignored and the line is only logged.
    session->receive("no comma &UPDASQ\r\n");
    EXPECT_EQ(events.log[events.log.size() - 2], "hello, tracker\r\n");
    EXPECT_EQ(events.log.back(), "no comma &UPDASQ\r\n");
    EXPECT_EQ(connection.frames.size(), 2u);
}

TEST_F(Session, ApplyRefusesValuesThatBreakFrames)
{
    struct Case {
        std::string admin, device;
        bool stored;
        std::optional<NoticeKind> notice;
    };
    // Commas and CR LF are refused because they would split frames. Admin codes up to 300
    // characters are accepted and 301 are refused. An empty admin code is stored but also posts
    // ApplyEmpty.
    const Case cases[] = {
        {"12,4567", "000001", false, NoticeKind::ApplyRefused},
        {"1234567", "0000\r\n", false, NoticeKind::ApplyRefused},
        {std::string(300, 'a'), "b", true, std::nullopt},
        {std::string(301, 'a'), "b", false, NoticeKind::ApplyRefused},
        {"", "000001", true, NoticeKind::ApplyEmpty},
        {"7654321", "000009", true, std::nullopt},
    };
    for (const auto& c : cases) {
        // Kept so a refused apply can be shown to leave the stored code untouched.
        const std::string before = shared.m_strAdminCode;
        events.notices.clear();
        EXPECT_EQ(session->apply(c.admin, c.device), c.stored) << c.admin.substr(0, 10);
        EXPECT_EQ(shared.m_strAdminCode, c.stored ? c.admin : before);
        if (c.notice) {
            ASSERT_EQ(events.notices.size(), 1u);
            EXPECT_EQ(events.notices[0].first, *c.notice);
            if (*c.notice == NoticeKind::ApplyEmpty) {
                EXPECT_EQ(events.notices[0].second, "Insert Admin Code and Device ID");
            }
        } else {
            EXPECT_TRUE(events.notices.empty());
            // An accepted apply with no notice logs both values in this exact form, ending in a
            // space and CR LF.
            EXPECT_EQ(events.log.back(), "Apply Admin Code : " + c.admin + ", Device ID : " + c.device + " \r\n");
        }
    }
}
