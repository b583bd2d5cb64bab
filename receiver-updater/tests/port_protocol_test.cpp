// Pure pieces of the port engine and the receiver client: BINR framing both ways,
// the awaited-text matcher, the line settings asked for, names and sentences.
#include "core/AwaitedText.h"
#include "core/BinrFraming.h"
#include "core/NavReceiverExU.h"
#include "core/PortIOUEx.h"
#include "platform/Pty.h"

#include <asm/termbits.h>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <fcntl.h>
#include <unistd.h>

using namespace omsley;
using Bytes = std::vector<std::uint8_t>;

namespace {

// Builds a run of n copies of one byte, used for packets of a chosen length.
Bytes Repeat(std::uint8_t b, std::size_t n) { return Bytes(n, b); }

Bytes Concat(std::initializer_list<Bytes> parts)
{
    Bytes out;
    for (const auto& p : parts)
        out.insert(out.end(), p.begin(), p.end());
    return out;
}

// Feeds the same deframer twice, cutting the input at split, so a frame that spans the cut must
// survive across Feed calls. A split of 0 makes the first Feed empty, and a split equal to the
// size makes the second one empty. Each delivered packet is copied out, because the span handed to
// the callback is only read inside it.
std::vector<Bytes> Deframe(const Bytes& in, std::size_t split)
{
    BinrDeframer d;
    std::vector<Bytes> out;
    auto take = [&](std::span<const std::uint8_t> p) { out.emplace_back(p.begin(), p.end()); };
    d.Feed(std::span(in).first(split), take);
    d.Feed(std::span(in).subspan(split), take);
    return out;
}

// A frame of n content bytes without 0x10 in it: 10 id ... 10 03.
Bytes FrameOfContent(std::size_t n)
{
    // The filler bytes are 0x20 + i % 50, which stay within 0x20..0x51, so no DLE needs doubling
    // and the frame is exactly n + 3 bytes long. For example, n = 511 gives 514 wire bytes.
    Bytes f{0x10, 0x41};
    for (std::size_t i = 1; i < n; ++i)
        f.push_back(static_cast<std::uint8_t>(0x20 + i % 50));
    f.push_back(0x10);
    f.push_back(0x03);
    return f;
}

struct DeframeCase {
    const char* name;
    Bytes in;
    std::vector<Bytes> out;
};

} // namespace

TEST(BinrDeframer, TableFedWholeAndSplitAtEveryPosition)
{
    Bytes content511 = FrameOfContent(511);
    // Strips the opening DLE and the closing DLE ETX, which leaves the 511 content bytes, id
    // included, that the deframer should hand back.
    Bytes expected511(content511.begin() + 1, content511.end() - 2);
    const DeframeCase cases[] = {
        {"one-byte packet", {0x10, 0x54, 0x10, 0x03}, {{0x54}}},
        {"doubled DLE", {0x10, 0x26, 0x10, 0x10, 0x05, 0x10, 0x03}, {{0x26, 0x10, 0x05}}},
        {"doubled DLE then ETX is data", {0x10, 0x26, 0x10, 0x10, 0x03, 0x07, 0x10, 0x03}, {{0x26, 0x10, 0x03, 0x07}}},
        {"noise and a second DLE before the id", {0x41, 0x10, 0x10, 0x70, 0x01, 0x10, 0x03}, {{0x70, 0x01}}},
        {"FF and ETX never start a frame", {0x10, 0xFF, 0xFF, 0x03, 0x55, 0x10, 0x03}, {{0x55}}},
        {"worked example", {0x10, 0x22, 0x10, 0x10, 0x03, 0x10, 0x03}, {{0x22, 0x10, 0x03}}},
        // A lost byte after an in-frame DLE: the broken frame is dropped, the
        // byte after the stray DLE opens a frame, and later frames come through.
        {"resync after a stray DLE", {0x10, 0x26, 0x10, 0x41, 0x10, 0x03, 0x10, 0x54, 0x10, 0x03}, {{0x41}, {0x54}}},
        {"resync when the closing DLE ETX was lost", {0x10, 0x26, 0x01, 0x10, 0x54, 0x10, 0x03}, {{0x54}}},
        {"two frames back to back", {0x10, 0x1B, 0x10, 0x03, 0x10, 0x57, 0x10, 0x03}, {{0x1B}, {0x57}}},
        {"511 content bytes delivered", content511, {expected511}},
        {"512 content bytes dropped, next frame delivered", Concat({FrameOfContent(512), {0x10, 0x54, 0x10, 0x03}}), {{0x54}}},
        {"nothing but noise", {0x03, 0xFF, 0x00, 0x10, 0x03, 0x10, 0xFF}, {}},
    };
    // Every case is run at every cut from 0 to the full length, so each byte boundary, including
    // the middle of a doubled DLE, is crossed once.
    for (const auto& c : cases) {
        for (std::size_t split = 0; split <= c.in.size(); ++split)
            ASSERT_EQ(Deframe(c.in, split), c.out) << c.name << ", split at " << split;
    }
}

TEST(BinrDeframer, ByteAtATimeAndLongStreamsNeverStick)
{
    // 200 valid frames after a broken one all arrive; the state never fills up.
    Bytes stream{0x10, 0x26, 0x10, 0x41, 0x10, 0x03};
    // Each good frame carries id 0x54 and one data byte from 0x20..0x83. The broken frame at the
    // start resyncs to a packet with id 0x41, so only the 200 good frames are counted.
    for (int i = 0; i < 200; ++i)
        stream.insert(stream.end(), {0x10, 0x54, static_cast<std::uint8_t>(0x20 + i % 100), 0x10, 0x03});
    BinrDeframer d;
    int packets = 0;
    // Feeding one byte per call is the harshest split: every state change has to hold between
    // calls.
    for (std::uint8_t b : stream)
        d.Feed(std::span(&b, 1), [&](std::span<const std::uint8_t> p) { packets += p[0] == 0x54; });
    EXPECT_EQ(packets, 200);
}

TEST(BinrDeframer, ResetDropsAFrameInProgress)
{
    BinrDeframer d;
    std::vector<Bytes> out;
    auto take = [&](std::span<const std::uint8_t> p) { out.emplace_back(p.begin(), p.end()); };
    // DLE, id and one data byte leave the deframer inside a frame that has not yet closed.
    d.Feed(Bytes{0x10, 0x26, 0x01}, take);
    EXPECT_TRUE(d.InFrame());
    d.Reset();
    // After Reset, 0x55 is not preceded by a DLE and so opens nothing, and its DLE ETX closes
    // nothing. Only the following complete frame is delivered.
    d.Feed(Bytes{0x55, 0x10, 0x03, 0x10, 0x54, 0x10, 0x03}, take);
    EXPECT_EQ(out, (std::vector<Bytes>{{0x54}}));
}

TEST(BinrFramer, Table)
{
    struct Case {
        const char* name;
        Bytes packet;
        Bytes wire;
    };
    // 509 bytes with no DLE frame to 509 + 3 = 512 wire bytes. This is the largest frame the table
    // shows FrameBinr accepting.
    Bytes no10_509 = Repeat(0x41, 509);
    // An empty result means refusal. That covers the empty packet and any packet whose stuffed
    // length passes 509. The 500 + 5 DLE case stuffs to 510 and is refused even though its plain
    // length is only 505.
    const Case cases[] = {
        {"one byte", {0x1B}, {0x10, 0x1B, 0x10, 0x03}},
        {"DLE doubled", {0x22, 0x10, 0x03}, {0x10, 0x22, 0x10, 0x10, 0x03, 0x10, 0x03}},
        {"DLE as the id", {0x10, 0x05}, {0x10, 0x10, 0x10, 0x05, 0x10, 0x03}},
        {"restart packet", {0x01, 0x00, 0x01, 0x21, 0x01, 0x00, 0x00},
         {0x10, 0x01, 0x00, 0x01, 0x21, 0x01, 0x00, 0x00, 0x10, 0x03}},
        {"510 bytes: too long", Repeat(0x41, 510), {}},
        {"stuffed to 510 by DLEs", Concat({Repeat(0x41, 500), Repeat(0x10, 5)}), {}},
        {"empty packet", {}, {}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(FrameBinr(c.packet), c.wire) << c.name;
    Bytes framed = FrameBinr(no10_509);
    EXPECT_EQ(framed.size(), 512u);
    EXPECT_EQ(Deframe(framed, 0), (std::vector<Bytes>{no10_509}));
}

TEST(BinrFramer, RoundTripsEveryPacketItCanSend)
{
    // Framer and deframer agree on every packet whose id can be received.
    for (int id = 0; id < 256; ++id) {
        // These three ids are skipped because the deframer never opens a frame on ETX or 0xFF, and
        // it reads a DLE id as a second opening DLE.
        if (id == 0x10 || id == 0x03 || id == 0xFF)
            continue;
        // The packet body holds DLE, ETX, doubled DLEs and 0xFF. A cut at 3 falls between the two
        // bytes of the first doubled DLE.
        Bytes packet{static_cast<std::uint8_t>(id), 0x10, 0x03, 0x10, 0x10, 0xFF, static_cast<std::uint8_t>(id)};
        EXPECT_EQ(Deframe(FrameBinr(packet), 3), (std::vector<Bytes>{packet})) << id;
    }
    // The documented asymmetry: id 0x10 goes out but reads back without it.
    EXPECT_EQ(Deframe(FrameBinr(Bytes{0x10, 0x05}), 0), (std::vector<Bytes>{{0x05}}));
}

TEST(AwaitedText, MatchesAcrossChunksOnceOnly)
{
    const std::string text = "FLASH PROG";
    const std::string noise60(60, 'x');
    // The length argument keeps the embedded NUL, so a NUL ahead of the text must not stop
    // matching.
    const std::string cases[] = {text, noise60 + text, std::string("ab\0cd", 5) + text + "tail"};
    for (const auto& stream : cases) {
        for (std::size_t split = 0; split <= stream.size(); ++split) {
            AwaitedText m;
            m.Set(text);
            auto feed = [&](std::string_view s) {
                return m.Feed(std::span(reinterpret_cast<const std::uint8_t*>(s.data()), s.size()));
            };
            auto first = feed(std::string_view(stream).substr(0, split));
            auto second = feed(std::string_view(stream).substr(split));
            // Exactly one of the two Feeds must report the match, wherever the cut falls, even
            // when the awaited text straddles it.
            int found = int(first.has_value()) + int(second.has_value());
            ASSERT_EQ(found, 1) << "split " << split;
            EXPECT_EQ(first ? *first : *second, text);
            // A second occurrence without a new Set gives nothing.
            EXPECT_FALSE(feed(text).has_value());
        }
    }
}

TEST(AwaitedText, SetDiscardsWhatWasCollected)
{
    AwaitedText m;
    auto feed = [&](const std::string& s) {
        return m.Feed(std::span(reinterpret_cast<const std::uint8_t*>(s.data()), s.size()));
    };
    // Only a partial "Res" has been seen, so nothing is reported yet.
    m.Set("Restart");
    EXPECT_FALSE(feed("Res").has_value());
    // A new Set throws away the collected "Res", so "tart" cannot complete it.
    m.Set("Restart");
    EXPECT_FALSE(feed("tart").has_value());  // the old "Res" is gone
    EXPECT_TRUE(feed("Restart").has_value());
    // A match clears what is awaited, so the same text fed again yields nothing until the next
    // Set.
    EXPECT_FALSE(feed("Restart").has_value());  // nothing awaited now
}

TEST(PortSettings, EachSpeedAndParity)
{
    struct Case {
        int baud, parity, expectBaud;
        bool parenb, parodd;
    };
    // Parity 1 must give odd parity and parity 0 none. The speeds 250000 and 0 fall back to
    // 115200. 56000 and 14400, which have no standard B constant, are kept as plain numbers.
    const Case cases[] = {
        {115200, 1, 115200, true, true},  {115200, 0, 115200, false, false}, {4800, 1, 4800, true, true},
        {230400, 0, 230400, false, false}, {56000, 1, 56000, true, true},    {14400, 0, 14400, false, false},
        {250000, 1, 115200, true, true},  {0, 0, 115200, false, false},      {19200, 1, 19200, true, true},
    };
    // Every flag set here must be cleared by makeTermios. This proves the result does not inherit
    // the port's earlier canonical, echo, flow-control, seven-bit or two-stop-bit settings.
    common::TermiosValue dirty;  // whatever the port had before: canonical, echo, XON/XOFF, CRLF
    dirty.c_iflag = ICRNL | IXON | IXOFF | INLCR | ISTRIP;
    dirty.c_oflag = OPOST | ONLCR;
    dirty.c_lflag = ICANON | ECHO | ISIG | IEXTEN;
    dirty.c_cflag = PARODD | CRTSCTS | CSTOPB | CS7;
    for (const auto& c : cases) {
        TComProp prop;
        prop.BaudRate = c.baud;
        prop.Parity = static_cast<std::uint8_t>(c.parity);
        auto t = common::makeTermios(PortSettingsFor(prop), dirty);
        SCOPED_TRACE(c.baud);
        EXPECT_EQ(t.c_ospeed, unsigned(c.expectBaud));
        EXPECT_EQ(t.c_ispeed, unsigned(c.expectBaud));
        EXPECT_EQ((t.c_cflag & PARENB) != 0, c.parenb);
        EXPECT_EQ((t.c_cflag & PARODD) != 0, c.parodd);
        EXPECT_EQ(t.c_cflag & CSIZE, unsigned(CS8));
        EXPECT_EQ(t.c_cflag & (CRTSCTS | CSTOPB), 0u);
        EXPECT_EQ(t.c_cflag & (CLOCAL | CREAD), unsigned(CLOCAL | CREAD));
        EXPECT_EQ(t.c_iflag & (ICRNL | IXON | IXOFF | INLCR | ISTRIP), 0u);
        EXPECT_EQ(t.c_oflag & OPOST, 0u);
        EXPECT_EQ(t.c_lflag & (ICANON | ECHO | ISIG | IEXTEN), 0u);
        // With VMIN and VTIME both zero, a read returns at once with whatever bytes are waiting,
        // possibly none.
        EXPECT_EQ(t.c_cc[VMIN], 0);
        EXPECT_EQ(t.c_cc[VTIME], 0);
    }
}

TEST(PortNames, OldComSettingsMapToDevicePaths)
{
    // COMn maps to /dev/ttySn-1. Paths, a bare COM, COM0, non-digits and numbers too long to fit
    // are all returned unchanged.
    EXPECT_EQ(PortNameFromSetting("COM1"), "/dev/ttyS0");
    EXPECT_EQ(PortNameFromSetting("COM12"), "/dev/ttyS11");
    EXPECT_EQ(PortNameFromSetting("/dev/ttyUSB0"), "/dev/ttyUSB0");
    EXPECT_EQ(PortNameFromSetting("COM"), "COM");
    EXPECT_EQ(PortNameFromSetting("COM0"), "COM0");
    EXPECT_EQ(PortNameFromSetting("COMx"), "COMx");
    EXPECT_EQ(PortNameFromSetting("COM99999999999"), "COM99999999999");  // no overflow
}

TEST(PortNames, ListFromAFakeTreeSortedAsText)
{
    namespace fs = std::filesystem;
    // The process id in the name keeps runs that happen at the same time from sharing one
    // directory.
    const fs::path root = fs::temp_directory_path() / ("omsley-ports-" + std::to_string(::getpid()));
    fs::remove_all(root);
    for (const char* name : {"ttyUSB1", "ttyS10", "ttyS2", "ttyACM0", "ttyS3", "console"}) {
        fs::create_directories(root / name / "device");
        // Every entry gets a device directory and a type file. ttyS3 is written with type 0 and
        // the rest with 4.
        std::ofstream(root / name / "type") << (std::string(name) == "ttyS3" ? "0" : "4") << "\n";
    }
    // ttyS3 is left out for its type, and console is left out despite having the same files.
    // Sorting is by plain text, so ttyS10 comes before ttyS2.
    EXPECT_EQ(ListSerialPorts(root.string(), "/dev"),
              (std::vector<std::string>{"/dev/ttyACM0", "/dev/ttyS10", "/dev/ttyS2", "/dev/ttyUSB1"}));
    // A root that does not exist gives an empty list and does not fail.
    EXPECT_TRUE(ListSerialPorts((root / "missing").string(), "/dev").empty());
    fs::remove_all(root);
}

TEST(PortNames, PortExistsOnlyForAFreeTerminal)
{
    common::Pty pty;
    // The pseudo-terminal slave stands in for a serial port that no one holds.
    EXPECT_TRUE(PortExists(pty.slavePath()));
    EXPECT_FALSE(PortExists(""));
    EXPECT_FALSE(PortExists("/dev/null"));  // not a terminal
    EXPECT_FALSE(PortExists("/nonexistent/ttyX"));
    int holder = ::open(pty.slavePath().c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
    ASSERT_GE(holder, 0);
    // The exclusive non-blocking lock must succeed here. While it is held, PortExists has to
    // report the port as taken.
    ASSERT_EQ(::flock(holder, LOCK_EX | LOCK_NB), 0);
    EXPECT_FALSE(PortExists(pty.slavePath()));
    ::close(holder);
    EXPECT_TRUE(PortExists(pty.slavePath()));
}

TEST(ReceiverTexts, SentencesAndTimeStamps)
{
    // The sentence gains an asterisk, two uppercase hex checksum digits and CR LF.
    EXPECT_EQ(NmeaSentence("$GPGPQ,PORZE"), "$GPGPQ,PORZE*2F\r\n");
    EXPECT_EQ(NmeaSentence("$PORST,F"), "$PORST,F*20\r\n");
    std::tm t{};
    t.tm_hour = 21;
    t.tm_min = 5;
    t.tm_sec = 7;
    // Hours, minutes and seconds are each padded to two digits, so midnight gives 00.
    EXPECT_EQ(TimeStampOf(t), "21:05:07");
    t.tm_hour = 0;
    EXPECT_EQ(TimeStampOf(t), "00:05:07");
    // TimeStamp reads the current clock, so only its fixed HH:MM:SS length is checked.
    EXPECT_EQ(TimeStamp().size(), 8u);
}

TEST(ReceiverClient, PropertiesOfANewClient)
{
    TNavReceiver client;
    auto p = client.GetProperties();
    // A new client has no speed set (0) and protocol code 1.
    EXPECT_EQ(p.BaudRate, 0);
    EXPECT_EQ(p.ProtocolCode, 1);
}
