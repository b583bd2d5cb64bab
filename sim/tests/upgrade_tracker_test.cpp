// The tracker simulator's upgrade side: its frame reader and its replies, fed
// with frames written out here by hand.
#include "tracker/UpgradeTracker.h"
#include "tracker/UpgradeTrackerPort.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <fcntl.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

using namespace sim;

namespace {

// The XOR of every byte, as two uppercase hex digits.
std::string sum(const std::string& body)
{
    unsigned x = 0;
    for (unsigned char c : body)
        x ^= c;
    char s[3];
    std::snprintf(s, sizeof s, "%02X", x);
    return s;
}

std::string frame(int id, const std::string& lengthAndPayload)
{
    // The fields after the keyword are fixed at 1234567 and 123456; 123456 is what the tracker's
    // replies carry.
    std::string body = "&UPDASQ,1234567,123456," + std::to_string(id);
    if (!lengthAndPayload.empty())
        body += "," + lengthAndPayload;
    return body + "," + sum(body) + "\r\n";
}

std::string data(const std::string& bytes)
{
    char len[8];
    std::snprintf(len, sizeof len, "%06zu", bytes.size());
    // Data frames have id 4. An empty block gives a frame with no length or payload at all, just
    // the id and the checksum.
    return frame(4, bytes.empty() ? "" : std::string(len) + "," + bytes);
}

// Concatenates the bytes of the tracker's writes, ignoring any delay they carry.
std::string joined(const std::vector<UpgradeTracker::Write>& w)
{
    std::string s;
    for (const auto& x : w)
        s += x.bytes;
    return s;
}

} // namespace

TEST(UpgradeTrackerSim, WholeExchangeFedOneByteAtATime)
{
    UpgradeTracker t;
    // 1024 CRs fill the first block. The 6-byte second block holds NUL, comma, CR LF, XON and
    // XOFF, making 1030 bytes in all, the size frame 3 announces.
    const std::string block1(1024, '\r'), block2 = std::string("\0,\r\n\x11\x13", 6);
    const std::string in = frame(1, "000006,fw.bin") + frame(2, "000001,A") + frame(3, "001030,fw.bin") +
                           data(block1) + data(block2) + frame(5, "000003,END");
    std::string out;
    // Even when fed a byte at a time, the reader produces every reply, so it keeps partial frames
    // between calls.
    for (char c : in)
        out += joined(t.receive(std::string_view(&c, 1)));
    EXPECT_EQ(out, "&UPDASR,123456,1\r\n" + t.requestLine("fw.bin") + "&UPDASR,123456,3\r\n" +
                       "&UPDASR,123456,4\r\n&UPDASR,123456,4\r\n&UPDASR,123456,5\r\n");
    // The request line's length field counts the name: six for fw.bin.
    EXPECT_EQ(t.requestLine("fw.bin"), "&UPDASQ,1234567,123456,1,000006,fw.bin,52\r\n");
    EXPECT_TRUE(t.complete());
    EXPECT_EQ(t.image(), block1 + block2);
    EXPECT_EQ(t.problems(), std::vector<std::string>{});
}

TEST(UpgradeTrackerSim, EmptyDataFrameEndsAFullBlockFile)
{
    UpgradeTracker t;
    // 1024 bytes fill exactly one block, so an empty data frame is what ends the file.
    t.receive(frame(2, "000001,A") + frame(3, "001024,f.bin") + data(std::string(1024, 'x')) + data(""));
    EXPECT_EQ(joined(t.receive(frame(5, "000003,END"))), "&UPDASR,123456,5\r\n");
    EXPECT_TRUE(t.complete());
    EXPECT_EQ(t.problems(), std::vector<std::string>{});
}

TEST(UpgradeTrackerSim, FindsFaultsInWhatTheToolSends)
{
    struct Case {
        const char* what;
        std::string input;
    };
    std::string badSum = frame(2, "000001,A");
    // Flip the lowest bit of the checksum's last digit, the byte just before CR LF.
    badSum[badSum.size() - 3] ^= 1;
    const std::string lower = "&UPDASQ,,,2,000001,A,7a\r\n";
    // Each input breaks one rule. It may be bad framing, a wrong order of frames, or an image
    // longer or shorter than announced. It may be a payload over one block, or a restart (frame 1
    // or a second announcement) in the middle of an image.
    const Case cases[] = {
        {"checksum", badSum},
        {"lower-case hex", lower},
        {"garbage", "hello"},
        {"bad id", "&UPDASQ,1,2,7,000001,A,00\r\n"},
        {"data before announcement", data("abc")},
        {"3 without 2", frame(3, "000010,f.bin")},
        {"END early", frame(2, "000001,A") + frame(3, "000010,f.bin") + frame(5, "000003,END")},
        {"short image", frame(2, "000001,A") + frame(3, "000010,f.bin") + data("abc") + frame(5, "000003,END")},
        {"too much data", frame(2, "000001,A") + frame(3, "000002,f.bin") + data("abc")},
        {"oversized frame", frame(1, "001030," + std::string(1030, 'n'))},
        {"data after a new frame 1", frame(2, "000001,A") + frame(3, "000006,f.bin") + data("abc") +
                                         frame(1, "000005,f.bin") + data("def") + frame(5, "000003,END")},
        {"two exchanges interleaved",
         frame(1, "000005,f.bin") + frame(2, "000001,A") + frame(3, "002048,f.bin") + data(std::string(1024, 'a')) +
             frame(1, "000005,f.bin") + frame(2, "000001,A") + frame(3, "002048,f.bin") +
             data(std::string(1024, 'b')) + data("") + frame(5, "000003,END") + frame(5, "000003,END")},
        {"too much data, then END", frame(2, "000001,A") + frame(3, "000002,f.bin") + data("abc") +
                                        frame(5, "000003,END")},
        {"blocks out of order", frame(2, "000001,A") + frame(3, "001030,f.bin") + data(std::string(1024, 'a')) +
                                    frame(2, "000001,A") + data("bbbbbb") + frame(5, "000003,END")},
        {"data after the short last block",
         frame(2, "000001,A") + frame(3, "000006,f.bin") + data("abc") + data("def") + frame(5, "000003,END")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        UpgradeTracker t;
        const std::string out = joined(t.receive(c.input));
        EXPECT_FALSE(t.problems().empty());
        EXPECT_FALSE(t.complete());
        // Whatever else was answered, the status 5 that would accept the image never appears.
        EXPECT_EQ(out.find("&UPDASR,123456,5"), std::string::npos) << out;
    }
}

// A spoiled image stays spoiled until the tool announces the image again.
TEST(UpgradeTrackerSim, NewAnnouncementAfterASpoiledImageCompletes)
{
    UpgradeTracker t;
    const std::string announce = frame(2, "000001,A") + frame(3, "000006,f.bin");
    // Frame 1 after the first half spoils the image, and the data that follows does not repair it.
    t.receive(announce + data("abc") + frame(1, "000005,f.bin") + data("def"));
    // END on a spoiled image gets no reply at all.
    EXPECT_EQ(joined(t.receive(frame(5, "000003,END"))), "");
    // A fresh announcement draws status 3, a full image draws status 4, and frame 2 draws nothing.
    EXPECT_EQ(joined(t.receive(announce + data("abcdef"))), "&UPDASR,123456,3\r\n&UPDASR,123456,4\r\n");
    EXPECT_EQ(joined(t.receive(frame(5, "000003,END"))), "&UPDASR,123456,5\r\n");
    EXPECT_TRUE(t.complete());
    EXPECT_EQ(t.image(), "abcdef");
}

TEST(UpgradeTrackerSim, FaultsShapeTheReplies)
{
    using K = UpgradeFault::Kind;
    const std::string f3 = frame(2, "000001,A") + frame(3, "000010,f.bin");  // frames 1 and 2
    struct Case {
        const char* what;
        UpgradeFault fault;
        std::vector<std::string> writes;
    };
    // frame = 2 is the second frame received, the one with id 3, whose reply would be status 3.
    // Silent drops that reply and Status swaps its status character. Split sends it in two writes,
    // Garbled cuts it to the keyword, and Request sends a request line instead.
    const Case cases[] = {
        {"silent", {.frame = 2, .kind = K::Silent}, {}},
        {"status", {.frame = 2, .kind = K::Status, .status = 'X'}, {"&UPDASR,123456,X\r\n"}},
        {"split", {.frame = 2, .kind = K::Split, .delay = std::chrono::milliseconds(30)},
         {"&UPDASR,1", "23456,3\r\n"}},
        {"garbled", {.frame = 2, .kind = K::Garbled}, {"&UPDASR\r\n"}},
        {"request", {.frame = 2, .kind = K::Request}, {"&UPDASQ,1234567,123456,1,000005,f.bin,26\r\n"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        UpgradeTracker t({.faults = {c.fault}});
        std::vector<std::string> got;
        for (const auto& w : t.receive(f3))
            got.push_back(w.bytes);
        EXPECT_EQ(got, c.writes);
    }
    // The request's checksum, worked out independently.
    const std::string body = "&UPDASQ,1234567,123456,1,000005,f.bin";
    EXPECT_EQ(sum(body), "26");
}

// A fault keyed to a data frame lands on that data frame, whatever frames came
// before it: here a second announcement (frames 2 and 3 again) mid-image.
TEST(UpgradeTrackerSim, ReplyToTheNthDataFrameIsHeld)
{
    // 3000 bytes announced: two full blocks and 952 more.
    const std::string announce = frame(2, "000001,A") + frame(3, "003000,f.bin");
    const std::string block(1024, 'b');
    for (int held : {1, 2, 3}) {
        SCOPED_TRACE(held);
        UpgradeTracker t({.faults = {{.dataFrame = held,
                                      .kind = UpgradeFault::Kind::Late,
                                      .delay = std::chrono::milliseconds(18000)}}});
        // Writes come back with their delay attached rather than waited out, so the 18 s hold
        // costs no time here.
        std::vector<UpgradeTracker::Write> writes = t.receive(announce + data(block));
        // A second announcement mid-image, then the last 952 bytes. The announcement's status 3 is
        // not counted as a data frame.
        for (const std::string& more : {announce + data(block), data(std::string(952, 'c'))})
            for (auto& w : t.receive(more))
                writes.push_back(w);
        std::vector<std::string> delayed;
        for (const auto& w : writes)
            if (w.delay.count() > 0) {
                EXPECT_EQ(w.delay, std::chrono::milliseconds(18000));
                delayed.push_back(w.bytes);
            }
        // Replies in order: 3, 4, 3, 4, 4; the held one is the held-th status 4.
        EXPECT_EQ(delayed, std::vector<std::string>{"&UPDASR,123456,4\r\n"});
        ASSERT_EQ(writes.size(), 5u);
        // Indices of the first, second and third status 4 in the reply order 3, 4, 3, 4, 4.
        const std::size_t heldAt[] = {1, 3, 4};
        EXPECT_GT(writes[heldAt[held - 1]].delay.count(), 0);
    }
}

TEST(UpgradeTrackerSim, PortAnswersOverAPseudoTerminal)
{
    UpgradeTrackerPort port;
    // The test opens the pseudo-terminal's slave end itself, as a tool would.
    int fd = ::open(port.slavePath().c_str(), O_RDWR | O_NOCTTY);
    ASSERT_GE(fd, 0);
    termios tio;
    ::tcgetattr(fd, &tio);
    ::cfmakeraw(&tio);
    ::tcsetattr(fd, TCSANOW, &tio);
    const std::string in = frame(2, "000001,A") + frame(3, "000000,f.bin");
    ASSERT_EQ(::write(fd, in.data(), in.size()), static_cast<ssize_t>(in.size()));
    std::string got;
    char buf[64];
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (got.find("\r\n") == std::string::npos && std::chrono::steady_clock::now() < until) {
        pollfd p{fd, POLLIN, 0};
        if (::poll(&p, 1, 100) > 0) {
            const auto n = ::read(fd, buf, sizeof buf);
            if (n > 0)
                got.append(buf, static_cast<std::size_t>(n));
        }
    }
    ::close(fd);
    EXPECT_EQ(got, "&UPDASR,123456,3\r\n");
    // inspect reads, from the tracker's state, the name that frame 3 announced.
    EXPECT_EQ(port.inspect([](const UpgradeTracker& t) { return t.announcedName(); }), "f.bin");
}
