// The port engine end to end over a pseudo-terminal: the test holds the master
// side and plays a plain device.
#include "WaitUntil.h"
#include "core/PortIOUEx.h"
#include "platform/Pty.h"

#include <algorithm>
#include <asm/termbits.h>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <dirent.h>
#include <future>
#include <gtest/gtest.h>
#include <sys/ioctl.h>
#include <thread>

using namespace omsley;
using omsley::testing::WaitUntil;
using namespace std::chrono_literals;
using Bytes = std::vector<std::uint8_t>;

namespace {

int CountEntries(const char* dir)
{
    int n = 0;
    if (DIR* d = ::opendir(dir)) {
        while (::readdir(d))
            ++n;
        ::closedir(d);
    }
    return n;
}

// The threads of the process once those just joined have left /proc: a joined
// thread is still listed for a moment after its join returns.
int SettledThreadCount()
{
    int count = CountEntries("/proc/self/task");
    for (int same = 0; same < 3;) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
        const int now = CountEntries("/proc/self/task");
        same = now == count ? same + 1 : 0;
        count = now;
    }
    return count;
}

// Reads from the master until n bytes came or the time is up.
Bytes ReadMaster(common::Pty& pty, std::size_t n, std::chrono::milliseconds limit = 10s)
{
    Bytes out;
    const auto until = std::chrono::steady_clock::now() + limit;
    std::uint8_t buf[4096];
    while (out.size() < n && std::chrono::steady_clock::now() < until) {
        long got = pty.read(buf, sizeof buf, 20ms);
        if (got > 0)
            out.insert(out.end(), buf, buf + got);
    }
    return out;
}

void Write(common::Pty& pty, const Bytes& b) { ASSERT_EQ(pty.write(b.data(), b.size()), b.size()); }

struct SlaveLine {
    unsigned speed;
    bool parOdd;
};
SlaveLine LineOf(common::Pty& pty)
{
    struct termios2 t {};
    ::ioctl(pty.masterFd(), TCGETS2, &t);
    return {t.c_ospeed, (t.c_cflag & PARODD) != 0};
}

class PortFixture : public ::testing::Test {
protected:
    void OpenAt(int baud, int parity)
    {
        port.SetPortName(pty.slavePath());
        TComProp p;
        p.BaudRate = baud;
        p.Parity = static_cast<std::uint8_t>(parity);
        port.SetComProp(p);
        ASSERT_TRUE(port.Open());
    }
    common::Pty pty;
    TPortIO port;
};

} // namespace

TEST_F(PortFixture, OpenSetsTheLineEachTimeAndRefusesASecondOpen)
{
    struct Case {
        int baud, parity;
        unsigned speed;
        bool parOdd;
    };
    const Case cases[] = {{115200, 1, 115200, true}, {9600, 0, 9600, false}, {56000, 1, 56000, true},
                          {14400, 0, 14400, false},  {250000, 1, 115200, true}, {0, 0, 115200, false}};
    for (const auto& c : cases) {
        OpenAt(c.baud, c.parity);
        EXPECT_FALSE(port.Open());
        auto line = LineOf(pty);
        EXPECT_EQ(line.speed, c.speed) << c.baud;
        EXPECT_EQ(line.parOdd, c.parOdd) << c.baud;
        port.Close();
        EXPECT_FALSE(port.IsOpen());
    }
    port.SetPortName("/nonexistent/tty");
    EXPECT_FALSE(port.Open());
}

TEST_F(PortFixture, SetPortNameReopensAnOpenPort)
{
    OpenAt(115200, 0);
    common::Pty other;
    port.SetPortName(other.slavePath());
    EXPECT_TRUE(port.IsOpen());
    port.Send(std::string("x"));
    EXPECT_EQ(ReadMaster(other, 1), Bytes{'x'});
}

TEST_F(PortFixture, RawBytesPassUnchangedInOrder)
{
    OpenAt(115200, 0);
    Bytes data(3000);
    for (std::size_t i = 0; i < data.size(); ++i)
        data[i] = static_cast<std::uint8_t>(i * 13);  // CR, LF, XON, XOFF, ^C all included
    port.Send(data);
    EXPECT_EQ(ReadMaster(pty, data.size()), data);

    Bytes received;
    std::mutex m;
    port.SetOnRawData([&](std::span<const std::uint8_t> chunk) {
        std::lock_guard lock(m);
        received.insert(received.end(), chunk.begin(), chunk.end());
    });
    Write(pty, data);
    ASSERT_TRUE(WaitUntil([&] { std::lock_guard lock(m); return received.size() >= data.size(); }));
    std::lock_guard lock(m);
    EXPECT_EQ(received, data);
}

TEST_F(PortFixture, ConcurrentFramedSendsNeverInterleave)
{
    OpenAt(115200, 1);
    port.SetFraming(true);
    constexpr int Senders = 4, PerSender = 200;
    std::vector<std::thread> senders;
    for (int s = 0; s < Senders; ++s)
        senders.emplace_back([&, s] {
            for (int i = 0; i < PerSender; ++i) {
                Bytes packet(40 + (i % 60), static_cast<std::uint8_t>(0x40 + s));  // no 0x10 inside
                port.Send(packet);
            }
        });
    std::size_t expected = 0;
    for (int i = 0; i < PerSender; ++i)
        expected += 40 + (i % 60) + 3;  // 10, the packet, 10 03
    expected *= Senders;
    Bytes wire = ReadMaster(pty, expected);
    for (auto& t : senders)
        t.join();
    ASSERT_EQ(wire.size(), expected);
    // Walk the frames: each is 10, one repeated byte, 10 03.
    std::size_t i = 0;
    int frames = 0;
    while (i < wire.size()) {
        ASSERT_EQ(wire[i], 0x10) << "at " << i;
        const std::uint8_t fill = wire[i + 1];
        std::size_t j = i + 1;
        while (j < wire.size() && wire[j] == fill)
            ++j;
        ASSERT_LT(j + 1, wire.size());
        ASSERT_EQ(wire[j], 0x10) << "frame broken at " << j;
        ASSERT_EQ(wire[j + 1], 0x03) << "frame broken at " << j;
        i = j + 2;
        ++frames;
    }
    EXPECT_EQ(frames, Senders * PerSender);
}

TEST_F(PortFixture, AFullLineHoldsTheSenderUntilTheDeviceReads)
{
    OpenAt(115200, 0);
    const Bytes big(256 * 1024, 0x5A);
    std::atomic<bool> done{false};
    std::thread sender([&] {
        port.Send(big);
        done = true;
    });
    std::this_thread::sleep_for(200ms);
    EXPECT_FALSE(done.load());  // the pty buffer and the ring are full; nobody reads
    Bytes got = ReadMaster(pty, big.size(), 20s);
    sender.join();
    EXPECT_TRUE(done.load());
    EXPECT_EQ(got.size(), big.size());
}

TEST_F(PortFixture, EventsOfOneReadComeInOrder)
{
    OpenAt(115200, 1);
    port.SetFraming(true);
    std::mutex m;
    std::vector<std::string> events;
    auto note = [&](std::string e) {
        std::lock_guard lock(m);
        events.push_back(std::move(e));
    };
    port.SetOnPacket([&](std::span<const std::uint8_t> p) { note("packet " + std::to_string(p.size())); });
    port.SetOnRawData([&](std::span<const std::uint8_t>) { note("raw"); });
    port.SetOnTextFound([&](std::span<const std::uint8_t>, const std::string& t) { note("text " + t); });
    port.SetAwaitedText("ok");
    // One write: two frames and the text; a pty hands it over in one read.
    Write(pty, {0x10, 0x54, 0x10, 0x03, 0x10, 0x26, 0x10, 0x10, 0x05, 0x10, 0x03, 'o', 'k'});
    ASSERT_TRUE(port.TextFoundEvent().wait(5s));
    std::lock_guard lock(m);
    EXPECT_EQ(events, (std::vector<std::string>{"packet 1", "packet 3", "raw", "text ok"}));
}

TEST_F(PortFixture, AwaitedTextSplitAcrossReadsSetsTheEventOnce)
{
    OpenAt(115200, 0);
    std::atomic<int> found{0};
    std::string matched;
    port.SetOnTextFound([&](std::span<const std::uint8_t>, const std::string& t) {
        matched = t;
        ++found;
    });
    port.SetAwaitedText("FLASH PROG");
    Write(pty, {'F', 'L', 'A'});
    std::this_thread::sleep_for(30ms);
    Write(pty, {'S', 'H', ' ', 'P', 'R', 'O', 'G', 'F', 'L', 'A', 'S', 'H', ' ', 'P', 'R', 'O', 'G'});
    ASSERT_TRUE(port.TextFoundEvent().wait(5s));
    EXPECT_EQ(matched, "FLASH PROG");
    EXPECT_FALSE(port.TextFoundEvent().wait(100ms));  // matched once, set once
    EXPECT_EQ(found.load(), 1);
}

TEST_F(PortFixture, TextFoundEventNeedsAHandler)
{
    OpenAt(115200, 0);
    port.SetAwaitedText("Restart");
    Write(pty, {'R', 'e', 's', 't', 'a', 'r', 't'});
    EXPECT_FALSE(port.TextFoundEvent().wait(200ms));
}

TEST_F(PortFixture, ANewAwaitedTextNeverLosesItsMatch)
{
    OpenAt(115200, 0);
    port.SetOnTextFound([](std::span<const std::uint8_t>, const std::string&) {});
    // The answer arrives right after the text is set, many times over.
    for (int i = 0; i < 200; ++i) {
        port.SetAwaitedText("k9!x");
        Write(pty, {'k', '9', '!', 'x'});
        ASSERT_TRUE(port.TextFoundEvent().wait(5s)) << i;
    }
}

TEST_F(PortFixture, TimeOutFiresOncePerArmAndNeverWhenDisarmed)
{
    std::atomic<int> fired{0};
    port.SetOnTimeout([&](TPortIO&) { ++fired; });
    port.SetAnswerTimeout(150);
    port.ArmTimeout();
    ASSERT_TRUE(WaitUntil([&] { return fired.load() == 1; }));
    std::this_thread::sleep_for(400ms);
    EXPECT_EQ(fired.load(), 1);

    port.SetAnswerTimeout(1000);
    port.ArmTimeout();
    std::this_thread::sleep_for(20ms);
    port.DisarmTimeout();
    std::this_thread::sleep_for(1200ms);
    EXPECT_EQ(fired.load(), 1);

    // Re-arming restarts the countdown: keep re-arming for longer than one period.
    port.SetAnswerTimeout(700);
    port.ArmTimeout();
    for (int i = 0; i < 20; ++i) {
        std::this_thread::sleep_for(50ms);
        port.ArmTimeout();
    }
    EXPECT_EQ(fired.load(), 1);
    ASSERT_TRUE(WaitUntil([&] { return fired.load() == 2; }));

    OpenAt(115200, 0);
    port.ArmTimeout();
    port.Close();  // Close disarms
    std::this_thread::sleep_for(500ms);
    EXPECT_EQ(fired.load(), 2);
}

TEST_F(PortFixture, DisarmRacingTheExpiryGivesAtMostOneCallPerArm)
{
    std::atomic<int> fired{0};
    port.SetOnTimeout([&](TPortIO&) { ++fired; });
    port.SetAnswerTimeout(3);
    for (int i = 0; i < 300; ++i) {
        port.ArmTimeout();
        std::this_thread::sleep_for(std::chrono::microseconds(2500 + (i % 10) * 100));
        port.DisarmTimeout();
    }
    std::this_thread::sleep_for(50ms);
    const int settled = fired.load();
    EXPECT_LE(settled, 300);
    std::this_thread::sleep_for(100ms);
    EXPECT_EQ(fired.load(), settled);  // nothing fires once the last Disarm has returned
}

TEST_F(PortFixture, CloseFromInsideAHandlerAndFromTheTimer)
{
    OpenAt(115200, 0);
    port.SetOnRawData([&](std::span<const std::uint8_t>) { port.Close(); });
    Write(pty, {'x'});
    ASSERT_TRUE(WaitUntil([&] { return !port.IsOpen(); }));
    port.SetOnRawData(nullptr);
    ASSERT_TRUE(port.Open());

    port.SetOnTimeout([&](TPortIO& p) { p.Close(); });
    port.SetAnswerTimeout(50);
    port.ArmTimeout();
    ASSERT_TRUE(WaitUntil([&] { return !port.IsOpen(); }));
    ASSERT_TRUE(port.Open());
    port.Send(std::string("again"));
    EXPECT_EQ(ReadMaster(pty, 5), (Bytes{'a', 'g', 'a', 'i', 'n'}));
}

TEST_F(PortFixture, BytesQueuedJustBeforeCloseStillLeave)
{
    for (int i = 0; i < 20; ++i) {
        OpenAt(115200, 1);
        port.SetFraming(true);
        port.Send(Bytes{0x0E});
        port.Close();
        EXPECT_EQ(ReadMaster(pty, 4, 2s), (Bytes{0x10, 0x0E, 0x10, 0x03})) << i;
    }
}

TEST_F(PortFixture, QuickCloseOpenCyclesWhileTheDeviceStreams)
{
    const int threadsBefore = SettledThreadCount();
    const int fdsBefore = CountEntries("/proc/self/fd");
    std::atomic<bool> stop{false};
    std::thread streamer([&] {
        std::uint8_t next = 0;
        while (!stop) {
            std::uint8_t chunk[64];
            for (auto& b : chunk) {
                b = next;
                next = static_cast<std::uint8_t>((next + 1) % 251);
            }
            pty.write(chunk, sizeof chunk, 100ms);
            std::this_thread::sleep_for(std::chrono::microseconds(300));
        }
    });
    std::mutex m;
    Bytes session;
    port.SetOnRawData([&](std::span<const std::uint8_t> chunk) {
        std::lock_guard lock(m);
        session.insert(session.end(), chunk.begin(), chunk.end());
    });
    port.SetPortName(pty.slavePath());
    int checked = 0;
    for (int cycle = 0; cycle < 100; ++cycle) {
        {
            std::lock_guard lock(m);
            session.clear();
        }
        ASSERT_TRUE(port.Open()) << cycle;
        std::this_thread::sleep_for(3ms);
        port.Close();
        std::lock_guard lock(m);
        // Within one session nothing is lost or doubled.
        for (std::size_t i = 1; i < session.size(); ++i)
            ASSERT_EQ(session[i], (session[i - 1] + 1) % 251) << "cycle " << cycle << " byte " << i;
        checked += session.size() > 1;
    }
    stop = true;
    streamer.join();
    EXPECT_GT(checked, 0);
    EXPECT_TRUE(WaitUntil([&] { return CountEntries("/proc/self/task") == threadsBefore; }))
        << CountEntries("/proc/self/task") << " threads, " << threadsBefore << " before";
    EXPECT_EQ(CountEntries("/proc/self/fd"), fdsBefore);
}

TEST_F(PortFixture, AVanishedDeviceEndsTheReaderWithoutSpinning)
{
    const int threadsIdle = SettledThreadCount();
    OpenAt(115200, 0);
    std::atomic<bool> hungUp{false};
    port.SetOnHangUp([&] { hungUp = true; });
    EXPECT_EQ(CountEntries("/proc/self/task"), threadsIdle + 2);  // reader and writer
    pty.close();
    ASSERT_TRUE(WaitUntil([&] { return hungUp.load(); }));
    // The reader is gone, not looping; the port counts as open until Close.
    EXPECT_TRUE(WaitUntil([&] { return CountEntries("/proc/self/task") == threadsIdle + 1; }));
    EXPECT_TRUE(port.IsOpen());
    port.Send(std::string("lost"));  // the writer copes with a dead device
    port.Close();
    EXPECT_TRUE(WaitUntil([&] { return CountEntries("/proc/self/task") == threadsIdle; }));
}

// Each handler writes to storage of its own that is freed once the handler is
// replaced: a swap hands every byte to exactly one handler, in order, and never
// calls a replaced one.
TEST_F(PortFixture, HandlersSwappedWhileBytesFlow)
{
    OpenAt(115200, 0);
    std::atomic<std::size_t> delivered{0};
    auto install = [&] {
        auto own = std::make_unique<Bytes>();
        port.SetOnRawData([raw = own.get(), &delivered](std::span<const std::uint8_t> c) {
            raw->insert(raw->end(), c.begin(), c.end());
            delivered += c.size();
        });
        return own;
    };
    Bytes received;  // what the replaced handlers got, in the order they were installed
    int handlersFed = 0;
    auto collect = [&](std::unique_ptr<Bytes> replaced) {
        received.insert(received.end(), replaced->begin(), replaced->end());
        handlersFed += !replaced->empty();
    };  // and the replaced handler's storage goes
    std::unique_ptr<Bytes> current = install();

    Bytes sent;  // the streamer's; read once it is joined
    std::atomic<bool> stop{false};
    std::thread streamer([&] {
        std::uint8_t next = 0;
        while (!stop) {
            std::uint8_t chunk[16];
            for (std::size_t i = 0; i < sizeof chunk; ++i)
                chunk[i] = static_cast<std::uint8_t>(next + i);
            const std::size_t got = pty.write(chunk, sizeof chunk, 100ms);
            sent.insert(sent.end(), chunk, chunk + got);
            next = static_cast<std::uint8_t>(next + got);
            std::this_thread::sleep_for(std::chrono::microseconds(200));
        }
    });
    for (int i = 0; i < 300; ++i) {
        std::this_thread::sleep_for(std::chrono::microseconds(300));
        std::unique_ptr<Bytes> replaced = std::move(current);
        current = install();
        collect(std::move(replaced));
    }
    stop = true;
    streamer.join();
    EXPECT_TRUE(WaitUntil([&] { return delivered.load() >= sent.size(); }))
        << delivered.load() << " of " << sent.size() << " bytes delivered";
    port.SetOnRawData(nullptr);
    collect(std::move(current));

    EXPECT_GT(handlersFed, 1) << "no bytes flowed across a swap";
    EXPECT_EQ(received.size(), sent.size()) << "bytes lost or doubled across the swaps";
    const std::size_t common = std::min(received.size(), sent.size());
    const auto at = std::mismatch(received.begin(), received.begin() + common, sent.begin()).first;
    EXPECT_EQ(static_cast<std::size_t>(at - received.begin()), common) << "the bytes differ from here on";
}

TEST_F(PortFixture, SendOnAClosedPortIsDropped)
{
    port.Send(std::string("nothing"));
    OpenAt(115200, 0);
    port.Send(std::string("y"));
    EXPECT_EQ(ReadMaster(pty, 1), Bytes{'y'});
    EXPECT_TRUE(ReadMaster(pty, 1, 100ms).empty());  // the earlier bytes never left
}

TEST_F(PortFixture, PurgeLeavesTheFrameState)
{
    OpenAt(115200, 1);
    port.SetFraming(true);
    std::mutex m;
    std::vector<Bytes> packets;
    port.SetOnPacket([&](std::span<const std::uint8_t> p) {
        std::lock_guard lock(m);
        packets.emplace_back(p.begin(), p.end());
    });
    std::atomic<int> raws{0};
    port.SetOnRawData([&](std::span<const std::uint8_t>) { ++raws; });
    Write(pty, {0x10, 0x26, 0x01});
    ASSERT_TRUE(WaitUntil([&] { return raws.load() == 1; }));
    port.Purge();
    Write(pty, {0x55, 0x10, 0x03, 0x10, 0x54, 0x10, 0x03});
    ASSERT_TRUE(WaitUntil([&] { std::lock_guard lock(m); return !packets.empty(); }));
    std::lock_guard lock(m);
    EXPECT_EQ(packets, (std::vector<Bytes>{{0x54}}));
}

// A purge can take the bytes that poll has just reported, so the read after it
// finds nothing: that is "nothing now", and the reader goes on for good.
TEST_F(PortFixture, PurgesRacingIncomingBytesNeverEndTheReader)
{
    OpenAt(115200, 0);
    std::atomic<bool> hungUp{false};
    port.SetOnHangUp([&] { hungUp = true; });
    std::mutex m;
    Bytes received;
    port.SetOnRawData([&](std::span<const std::uint8_t> chunk) {
        std::lock_guard lock(m);
        received.insert(received.end(), chunk.begin(), chunk.end());
    });
    std::atomic<bool> stop{false};
    std::thread streamer([&] {
        const std::uint8_t chunk[8] = {1, 2, 3, 4, 5, 6, 7, 8};
        while (!stop) {
            pty.write(chunk, sizeof chunk, 100ms);
            std::this_thread::sleep_for(std::chrono::microseconds(50));
        }
    });
    for (int i = 0; i < 3000 && !hungUp; ++i) {
        port.Purge();
        std::this_thread::sleep_for(std::chrono::microseconds(i % 40));
    }
    stop = true;
    streamer.join();
    EXPECT_FALSE(hungUp.load());
    {
        std::lock_guard lock(m);
        received.clear();
    }
    const Bytes marker{0x7E, 0x7F};
    Write(pty, marker);
    EXPECT_TRUE(WaitUntil([&] {
        std::lock_guard lock(m);
        return std::search(received.begin(), received.end(), marker.begin(), marker.end()) != received.end();
    })) << "the reader is gone";
    EXPECT_TRUE(port.IsOpen());
}

TEST_F(PortFixture, TransmitEmptyIsSetOnceWhatWasSentHasGoneAndByClose)
{
    common::Event& empty = port.TransmitEmptyEvent();
    OpenAt(115200, 0);
    EXPECT_FALSE(empty.wait(100ms));  // nothing sent yet
    for (int round = 0; round < 3; ++round) {
        // One block (a longer send may let the driver run empty between its blocks).
        port.Send(Bytes(1000, static_cast<std::uint8_t>('a' + round)));
        EXPECT_TRUE(empty.wait(5s)) << round;
        EXPECT_EQ(ReadMaster(pty, 1000).size(), 1000u) << round;
        EXPECT_FALSE(empty.wait(50ms)) << round;  // auto-reset: once per emptying
    }
    port.Close();
    EXPECT_TRUE(empty.wait(0ms));
}

// The device holds the line: what the driver does not take within the bound is
// reported as cut and dropped with what was queued behind it, never counted as
// sent nor sent later.
TEST_F(PortFixture, AWriteTheLineDoesNotTakeIsCutAndNeverSent)
{
    const struct {
        const char* name;
        std::chrono::milliseconds bound;  // 0: the block's line time
        std::size_t bytes;
    } cases[] = {
        {"a fixed bound", 50ms, 1000},
        {"the line-time bound of a loader command", 0ms, 9},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        OpenAt(115200, 0);
        port.SetWriteBound(c.bound);
        std::atomic<int> cuts{0};
        port.SetOnWriteCut([&] { ++cuts; });
        ASSERT_TRUE(pty.holdSlaveOutput(true));
        const std::uint64_t ticket = port.Send(Bytes(c.bytes, 0x5A));
        const std::uint64_t behind = port.Send(std::string("behind"));
        EXPECT_FALSE(port.WaitSent(behind, 5s));
        EXPECT_TRUE(WaitUntil([&] { return cuts.load() == 1; }));  // raised just after the drop
        EXPECT_TRUE(port.WriteCutSince(ticket));
        EXPECT_TRUE(port.WriteCutSince(behind));
        ASSERT_TRUE(pty.holdSlaveOutput(false));
        EXPECT_TRUE(ReadMaster(pty, 1, 200ms).empty());
        const std::uint64_t ok = port.Send(std::string("ok"));
        EXPECT_TRUE(port.WaitSent(ok, 5s));
        EXPECT_FALSE(port.WriteCutSince(ok));
        EXPECT_EQ(ReadMaster(pty, 2), (Bytes{'o', 'k'}));
        EXPECT_EQ(cuts.load(), 1);
        port.Close();
    }
}

TEST_F(PortFixture, CloseWithoutDrainGivesUpAtOnceOnAHeldLine)
{
    OpenAt(115200, 0);
    std::atomic<int> cuts{0};
    port.SetOnWriteCut([&] { ++cuts; });
    ASSERT_TRUE(pty.holdSlaveOutput(true));
    port.Send(Bytes(1000, 0x33));  // its bound is many seconds
    std::this_thread::sleep_for(50ms);
    const auto t0 = std::chrono::steady_clock::now();
    port.Close(0ms);
    EXPECT_LT(std::chrono::steady_clock::now() - t0, 5s);  // a few milliseconds, not the block's 22 seconds
    EXPECT_FALSE(port.IsOpen());
    EXPECT_EQ(cuts.load(), 0);  // given up by its owner, not cut on its way
}

// OnWriteCut is raised on the writer thread. A Close from there neither joins
// that very thread nor waits for a Close under way that joins it; the engine
// then opens again, or goes, cleanly.
TEST_F(PortFixture, CloseFromAHandlerOnTheWriterThread)
{
    enum class Then { OpenAgain, Destroy, AnotherCloseUnderWay };
    const struct {
        const char* name;
        Then then;
    } cases[] = {
        {"then opened again", Then::OpenAgain},
        {"then destroyed", Then::Destroy},
        {"while the test thread closes", Then::AnotherCloseUnderWay},
    };
    const int threadsBefore = SettledThreadCount();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto engine = std::make_unique<TPortIO>();
        TPortIO& io = *engine;
        io.SetPortName(pty.slavePath());
        ASSERT_TRUE(io.Open());
        io.SetWriteBound(50ms);
        std::atomic<bool> closed{false};
        std::atomic<bool> reopened{true};
        io.SetOnWriteCut([&] {
            // Once the port shows closed, the test thread's Close is under way
            // and about to join this thread.
            if (c.then == Then::AnotherCloseUnderWay)
                (void)WaitUntil([&] { return !io.IsOpen(); });
            io.Close();
            reopened = io.Open();  // never from the old session's own thread
            closed = true;
        });
        ASSERT_TRUE(pty.holdSlaveOutput(true));
        io.Send(Bytes(100, 0x5A));
        if (c.then == Then::AnotherCloseUnderWay)
            io.Close(30s);  // long enough to see the cut first
        ASSERT_TRUE(WaitUntil([&] { return closed.load(); }));
        EXPECT_FALSE(io.IsOpen());
        EXPECT_FALSE(reopened.load());
        EXPECT_FALSE(pty.slaveHeldExclusively());  // the device is closed
        ASSERT_TRUE(pty.holdSlaveOutput(false));
        EXPECT_TRUE(ReadMaster(pty, 1, 100ms).empty());  // the cut block never left
        if (c.then == Then::OpenAgain) {
            io.SetOnWriteCut(nullptr);
            io.SetWriteBound(0ms);
            ASSERT_TRUE(io.Open());
            const std::uint64_t again = io.Send(std::string("again"));
            EXPECT_TRUE(io.WaitSent(again, 5s));
            EXPECT_EQ(ReadMaster(pty, 5), (Bytes{'a', 'g', 'a', 'i', 'n'}));
        }
        engine.reset();
        EXPECT_TRUE(WaitUntil([&] { return CountEntries("/proc/self/task") == threadsBefore; }));
    }
}

// What a Close gives up on did not go: the block on its way, what was queued
// behind it, and what the writer never took. No WaitSent reports it sent, during
// the Close or once the port is open again.
TEST_F(PortFixture, OutputACloseDropsIsNeverReportedSent)
{
    const struct {
        const char* name;
        std::chrono::milliseconds drain;
        std::size_t bytes;
    } cases[] = {
        {"one block on its way, a Close without drain", 0ms, 10},
        {"one block on its way, a Close with a short drain", 50ms, 10},
        // Longer than the ring: Send returns only once the writer has taken the
        // first part; the rest waits behind it.
        {"a block on its way and more behind, a Close without drain", 0ms, TOutBuffer::Size + 200},
        {"a block on its way and more behind, a Close with a short drain", 50ms, TOutBuffer::Size + 200},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        OpenAt(115200, 0);
        ASSERT_TRUE(pty.holdSlaveOutput(true));
        const std::uint64_t ticket = port.Send(Bytes(c.bytes, 0x5A));  // its bound is over a second
        EXPECT_FALSE(port.WaitSent(ticket, 100ms));  // a held line takes nothing
        auto during = std::async(std::launch::async, [&] { return port.WaitSent(ticket, 10s); });
        port.Close(c.drain);
        EXPECT_FALSE(during.get());
        ASSERT_TRUE(pty.holdSlaveOutput(false));
        ASSERT_TRUE(port.Open());
        EXPECT_FALSE(port.WaitSent(ticket, 1s));
        EXPECT_TRUE(port.WriteCutSince(ticket));
        EXPECT_TRUE(ReadMaster(pty, 1, 100ms).empty());
        const std::uint64_t ok = port.Send(std::string("ok"));
        EXPECT_TRUE(port.WaitSent(ok, 5s));
        EXPECT_EQ(ReadMaster(pty, 2), (Bytes{'o', 'k'}));
        port.Close();
    }
    {
        SCOPED_TRACE("bytes the writer never took, dropped by a Close on the writer thread");
        OpenAt(115200, 0);
        port.SetWriteBound(50ms);
        std::atomic<bool> inHandler{false}, closeNow{false}, closed{false};
        port.SetOnWriteCut([&] {
            inHandler = true;
            if (WaitUntil([&] { return closeNow.load(); }))
                port.Close(0ms);
            closed = true;
        });
        ASSERT_TRUE(pty.holdSlaveOutput(true));
        port.Send(Bytes(10, 0x5A));
        ASSERT_TRUE(WaitUntil([&] { return inHandler.load(); }));
        const std::uint64_t queued = port.Send(std::string("queued"));  // the writer is in the handler
        closeNow = true;
        ASSERT_TRUE(WaitUntil([&] { return closed.load(); }));
        EXPECT_FALSE(port.IsOpen());
        port.SetOnWriteCut(nullptr);
        port.SetWriteBound(0ms);
        ASSERT_TRUE(pty.holdSlaveOutput(false));
        ASSERT_TRUE(port.Open());
        EXPECT_FALSE(port.WaitSent(queued, 1s));
        EXPECT_TRUE(port.WriteCutSince(queued));
        EXPECT_TRUE(ReadMaster(pty, 1, 100ms).empty());
        port.Close();
    }
}

// A device that goes away takes with it what it had not received: the block on
// its way, what was queued behind it, bytes already handed to the driver, and
// what is sent before the port is closed. No WaitSent reports them sent, before
// the port is opened again or after.
TEST_F(PortFixture, OutputTheDeviceTookAwayIsNeverReportedSent)
{
    enum class Lost { OnItsWay, InTheDriver, SentAfterwards };
    const struct {
        const char* name;
        Lost lost;
    } cases[] = {
        {"a block on its way and what was queued behind it", Lost::OnItsWay},
        {"bytes the driver held, not yet read by the device", Lost::InTheDriver},
        {"bytes sent after the device went away, before Close", Lost::SentAfterwards},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto device = std::make_unique<common::Pty>();
        port.SetPortName(device->slavePath());
        ASSERT_TRUE(port.Open());
        const std::uint64_t opened = port.Ticket();
        std::atomic<bool> hungUp{false};
        port.SetOnHangUp([&] { hungUp = true; });
        ASSERT_TRUE(device->holdSlaveOutput(c.lost == Lost::OnItsWay));
        std::vector<std::uint64_t> tickets;
        if (c.lost != Lost::SentAfterwards) {
            tickets.push_back(port.Send(Bytes(10, 0x5A)));
            tickets.push_back(port.Send(std::string("behind")));
        }
        if (c.lost == Lost::InTheDriver) {
            ASSERT_TRUE(port.WaitSent(tickets.back(), 5s));  // the device never reads it
        }
        device.reset();  // the device goes away
        ASSERT_TRUE(WaitUntil([&] { return hungUp.load(); }));
        if (c.lost == Lost::SentAfterwards) {
            // Once the loss is counted, so that only the writer can count this one.
            ASSERT_TRUE(WaitUntil([&] { return port.WriteCutSince(opened); }));
            tickets.push_back(port.Send(std::string("late")));  // open until Close: it goes to the writer
        }
        for (std::size_t i = 0; i < tickets.size(); ++i)
            EXPECT_FALSE(port.WaitSent(tickets[i], 1s)) << "send " << i;
        port.Close();

        common::Pty next;
        port.SetPortName(next.slavePath());
        ASSERT_TRUE(port.Open());
        for (std::size_t i = 0; i < tickets.size(); ++i) {
            EXPECT_FALSE(port.WaitSent(tickets[i], 1s)) << "send " << i << ", once open again";
            EXPECT_TRUE(port.WriteCutSince(tickets[i])) << "send " << i;
        }
        EXPECT_TRUE(ReadMaster(next, 1, 100ms).empty());  // nothing of the old session leaves later
        const std::uint64_t ok = port.Send(std::string("ok"));
        EXPECT_TRUE(port.WaitSent(ok, 5s));
        EXPECT_EQ(ReadMaster(next, 2), (Bytes{'o', 'k'}));
        port.SetOnHangUp(nullptr);
        port.Close();
    }
}

// A handler that closes the port from a session's thread and then calls what
// takes the port's own lock (Purge, SetComProp) must not stall an Open that
// another thread makes meanwhile: that Open waits for the old thread to end.
// A deadlock would hang the test for good, so a watchdog ends the process.
TEST_F(PortFixture, AHandlerClosingThenPurgingDoesNotStallAConcurrentOpen)
{
    enum class On { Reader, Writer };
    enum class Then { Purge, SetComProp };
    const struct {
        const char* name;
        On on;
        Then then;
    } cases[] = {
        {"OnRawData closes, then purges", On::Reader, Then::Purge},
        {"OnRawData closes, then sets the parameters", On::Reader, Then::SetComProp},
        {"OnWriteCut closes, then purges", On::Writer, Then::Purge},
        {"OnWriteCut closes, then sets the parameters", On::Writer, Then::SetComProp},
    };
    auto withinOrEnd = [](auto done, const char* what) {
        if (!WaitUntil(done, 10s)) {
            ADD_FAILURE() << "deadlock: " << what;
            std::fflush(stdout);
            std::_Exit(1);
        }
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        OpenAt(115200, 1);
        std::atomic<bool> closed{false}, opening{false}, handlerDone{false};
        auto handler = [&] {
            if (closed.exchange(true))
                return;  // once per case
            port.Close(0ms);
            // Give the other thread's Open time to reach the old session's threads.
            (void)WaitUntil([&] { return opening.load(); });
            std::this_thread::sleep_for(100ms);
            if (c.then == Then::Purge) {
                port.Purge();
            } else {
                TComProp prop;
                prop.BaudRate = 9600;
                prop.Parity = 0;
                port.SetComProp(prop);
            }
            handlerDone = true;
        };
        if (c.on == On::Reader) {
            port.SetOnRawData([&](std::span<const std::uint8_t>) { handler(); });
            Write(pty, {'x'});
        } else {
            port.SetWriteBound(50ms);
            port.SetOnWriteCut(handler);
            ASSERT_TRUE(pty.holdSlaveOutput(true));
            port.Send(Bytes(100, 0x5A));
        }
        withinOrEnd([&] { return closed.load() && !port.IsOpen(); }, "the handler's Close");
        std::atomic<bool> opened{false}, openDone{false};
        std::thread opener([&] {
            opening = true;
            opened = port.Open();
            openDone = true;
        });
        withinOrEnd([&] { return handlerDone.load() && openDone.load(); }, "the handler against the Open");
        opener.join();
        EXPECT_TRUE(opened.load());
        ASSERT_TRUE(pty.holdSlaveOutput(false));
        if (c.then == Then::SetComProp) {
            // The Open came after the handler's thread ended: it opened with what that thread set.
            const auto line = LineOf(pty);
            EXPECT_EQ(line.speed, 9600u);
            EXPECT_FALSE(line.parOdd);
        }
        port.SetOnRawData(nullptr);
        port.SetOnWriteCut(nullptr);
        port.SetWriteBound(0ms);
        const std::uint64_t again = port.Send(std::string("again"));
        EXPECT_TRUE(port.WaitSent(again, 5s));
        EXPECT_EQ(ReadMaster(pty, 5), (Bytes{'a', 'g', 'a', 'i', 'n'}));
        port.Close();
    }
}
