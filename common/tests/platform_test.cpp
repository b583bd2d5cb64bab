/*
 * Tests the serial layer on Linux. makeTermios must turn any prior termios into raw mode carrying
 * the line settings and a custom baud. SerialDevice, opened on the slave end of a Pty whose master
 * reads and writes the other side, must refuse paths that are not a free tty, pass bytes
 * unchanged, and tell Readable, Timeout, Woken and HangUp apart in waitReadable. It must also
 * refuse to open without its wake-up descriptor. Event's auto and manual reset and listSerialPorts
 * over a fake sysfs tree are checked as well.
 */
#include "platform/Event.h"
#include "platform/PortLister.h"
#include "platform/Pty.h"
#include "platform/SerialDevice.h"

#include <asm/termbits.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sys/resource.h>
#include <thread>
#include <unistd.h>

using namespace common;
using namespace std::chrono_literals;

namespace {

// The flags each settings case must have set and must have clear in c_cflag and c_iflag, beyond
// the raw-mode checks every case shares.
struct TermiosCase {
    SerialSettings settings;
    std::uint32_t cflagSet;
    std::uint32_t cflagClear;
    std::uint32_t iflagSet;
    std::uint32_t iflagClear;
};

class TermiosTable : public ::testing::TestWithParam<TermiosCase> {};

TEST_P(TermiosTable, BuildsRawModeWithTheLineSettings)
{
    const auto& c = GetParam();
    // Starts from every cooked-mode flag, 9600 baud and blocking read counts, so each check shows
    // makeTermios clears them rather than finding them already zero.
    TermiosValue dirty;
    dirty.c_iflag = ICRNL | INLCR | IGNCR | ISTRIP | IXANY;
    dirty.c_oflag = OPOST | ONLCR;
    dirty.c_lflag = ECHO | ICANON | ISIG | IEXTEN;
    dirty.c_cflag = PARENB | CS7 | CSTOPB | CRTSCTS | B9600;
    dirty.c_cc[VMIN] = 1;
    dirty.c_cc[VTIME] = 5;
    TermiosValue t = makeTermios(c.settings, dirty);
    EXPECT_EQ(t.c_cflag & c.cflagSet, c.cflagSet);
    EXPECT_EQ(t.c_cflag & c.cflagClear, 0u);
    EXPECT_EQ(t.c_iflag & c.iflagSet, c.iflagSet);
    EXPECT_EQ(t.c_iflag & c.iflagClear, 0u);
    EXPECT_EQ(t.c_iflag & (ICRNL | INLCR | IGNCR | ISTRIP | IXANY), 0u);
    EXPECT_EQ(t.c_oflag & OPOST, 0u);
    EXPECT_EQ(t.c_lflag & (ECHO | ICANON | ISIG | IEXTEN), 0u);
    // The baud field holds BOTHER, so the speed is read from c_ispeed and c_ospeed, both equal to
    // the requested baud.
    EXPECT_EQ(t.c_cflag & CBAUD, static_cast<std::uint32_t>(BOTHER));
    EXPECT_EQ(t.c_ispeed, c.settings.baud);
    EXPECT_EQ(t.c_ospeed, c.settings.baud);
    // VMIN and VTIME at 0 make a read return at once with whatever is there. VSTART and VSTOP hold
    // the XON and XOFF characters.
    EXPECT_EQ(t.c_cc[VMIN], 0);
    EXPECT_EQ(t.c_cc[VTIME], 0);
    EXPECT_EQ(t.c_cc[VSTART], 0x11);
    EXPECT_EQ(t.c_cc[VSTOP], 0x13);
}

// 57600 baud with XON/XOFF: IXON and IXOFF set, no parity and no INPCK.
SerialSettings tracker()
{
    SerialSettings s;
    s.baud = 57600;
    s.xonXoff = true;
    return s;
}

// Odd parity sets PARENB, PARODD and INPCK, with flow control off.
SerialSettings binr()
{
    SerialSettings s;
    s.baud = 115200;
    s.parity = Parity::Odd;
    return s;
}

// Even parity sets PARENB without PARODD, and two stop bits set CSTOPB.
SerialSettings custom()
{
    SerialSettings s;
    s.baud = 460800;
    s.stopBits = 2;
    s.parity = Parity::Even;
    return s;
}

INSTANTIATE_TEST_SUITE_P(
    Settings, TermiosTable,
    ::testing::Values(
        TermiosCase{tracker(), CS8 | CLOCAL | CREAD, PARENB | CSTOPB | CRTSCTS, IXON | IXOFF, INPCK},
        TermiosCase{binr(), CS8 | PARENB | PARODD | CLOCAL | CREAD, CSTOPB | CRTSCTS, INPCK, IXON | IXOFF},
        TermiosCase{custom(), CS8 | PARENB | CSTOPB | CLOCAL | CREAD, PARODD | CRTSCTS, INPCK, IXON | IXOFF}));

TEST(SerialDevice, RefusesWhatIsNotAFreeTty)
{
    SerialDevice dev;
    // open returns an empty string on success and a message otherwise, whether for a missing path,
    // a regular file or a pty already open elsewhere. Once the first holder closes, the second
    // open succeeds.
    EXPECT_NE(dev.open("/nonexistent/ttyX", tracker()), "");
    EXPECT_FALSE(dev.isOpen());
    auto file = std::filesystem::temp_directory_path() / "not-a-tty.txt";
    std::ofstream(file) << "x";
    EXPECT_NE(dev.open(file.string(), tracker()), "");
    EXPECT_FALSE(dev.isOpen());
    std::filesystem::remove(file);

    Pty pty;
    SerialDevice first, second;
    ASSERT_EQ(first.open(pty.slavePath(), tracker()), "");
    EXPECT_NE(second.open(pty.slavePath(), tracker()), "");
    EXPECT_FALSE(second.isOpen());
    first.close();
    EXPECT_EQ(second.open(pty.slavePath(), tracker()), "");
}

TEST(SerialDevice, MovesBytesBothWaysUntranslated)
{
    Pty pty;
    SerialDevice dev;
    ASSERT_EQ(dev.open(pty.slavePath(), tracker()), "");
    const std::string out = "&DBGSQ,x\r\n";
    EXPECT_EQ(dev.write(out.data(), out.size()), out.size());
    char buf[64];
    std::string got;
    // The master end is read until all bytes arrive, since they may come in more than one read.
    while (got.size() < out.size()) {
        long n = pty.read(buf, sizeof buf, 1000ms);
        ASSERT_GT(n, 0);
        got.append(buf, static_cast<std::size_t>(n));
    }
    EXPECT_EQ(got, out);

    const std::string in = "OK\r\n\0\x7f\xff";
    ASSERT_EQ(pty.write(in.data(), in.size()), in.size());
    std::string rx;
    while (rx.size() < in.size()) {
        ASSERT_EQ(dev.waitReadable(1000ms), SerialDevice::Wait::Readable);
        long n = dev.read(buf, sizeof buf);
        ASSERT_GE(n, 0);
        rx.append(buf, static_cast<std::size_t>(n));
    }
    EXPECT_EQ(rx, in);
}

TEST(SerialDevice, WakeEndsAWait)
{
    Pty pty;
    SerialDevice dev;
    ASSERT_EQ(dev.open(pty.slavePath(), tracker()), "");
    // Wakes the wait from another thread after 20 ms. The wait has no timeout (-1), so only the
    // wake can end it. The next 10 ms wait times out, so one wake ends one wait.
    std::thread waker([&] {
        std::this_thread::sleep_for(20ms);
        dev.wake();
    });
    EXPECT_EQ(dev.waitReadable(std::chrono::milliseconds(-1)), SerialDevice::Wait::Woken);
    waker.join();
    EXPECT_EQ(dev.waitReadable(10ms), SerialDevice::Wait::Timeout);
}

// A line that hangs up (a USB adapter pulled, the pty's other end closed) is no
// "nothing yet": with bytes unread or none, the wait says HangUp and a read fails.
TEST(SerialDevice, HangUpIsToldFromNothingYet)
{
    // Each pass uses a fresh pty. Before the hang-up, a 0 ms wait times out and a read returns 0.
    // After the master closes, the wait says HangUp and a read returns -1, whether or not written
    // bytes are still unread.
    for (const std::string pending : {"", "unread\r\n"}) {
        SCOPED_TRACE("pending \"" + pending + "\"");
        Pty pty;
        SerialDevice dev;
        ASSERT_EQ(dev.open(pty.slavePath(), tracker()), "");
        EXPECT_EQ(dev.waitReadable(0ms), SerialDevice::Wait::Timeout);
        char buf[64];
        EXPECT_EQ(dev.read(buf, sizeof buf), 0);  // nothing now
        if (!pending.empty()) {
            ASSERT_EQ(pty.write(pending.data(), pending.size()), pending.size());
        }
        pty.close();
        EXPECT_EQ(dev.waitReadable(1000ms), SerialDevice::Wait::HangUp);
        EXPECT_EQ(dev.read(buf, sizeof buf), -1);
    }
}

// The wake-up that could not be made when the device object was: open makes
// it again, or does not open (a wait could then never be ended).
TEST(SerialDevice, OpensOnlyWithItsWakeUp)
{
    Pty pty;
    // dup gives the lowest free descriptor; it is closed again at once, and its number marks where
    // new descriptors will go.
    const int lowest = ::dup(0);
    ASSERT_GE(lowest, 0);
    ::close(lowest);
    struct rlimit saved {};
    ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &saved), 0);
    auto limitTo = [&](rlim_t n) {
        struct rlimit r = saved;
        r.rlim_cur = n;
        ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &r), 0);
    };
    // A soft limit equal to that number forbids any new descriptor. For example, with lowest 5
    // only descriptors 0 to 4 may exist, so the device object is built without its wake-up.
    limitTo(static_cast<rlim_t>(lowest));  // no descriptor at all for the wake-up
    SerialDevice starved;
    // One more slot lets open get the tty but still not the wake-up, so open must fail with a
    // message naming the wake-up.
    limitTo(static_cast<rlim_t>(lowest) + 1);  // room for the device, none for the wake-up
    const std::string refused = starved.open(pty.slavePath(), tracker());
    ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &saved), 0);
    EXPECT_NE(refused.find("wake-up"), std::string::npos) << refused;
    EXPECT_FALSE(starved.isOpen());

    // With the limit restored, open succeeds and creates the missing wake-up, which a wake from
    // another thread then proves.
    ASSERT_EQ(starved.open(pty.slavePath(), tracker()), "");
    std::thread waker([&] { starved.wake(); });
    EXPECT_EQ(starved.waitReadable(5000ms), SerialDevice::Wait::Woken);
    waker.join();
}

TEST(SerialDevice, WriteWithNoPortSendsNothing)
{
    SerialDevice dev;
    // Nothing is open, so nothing is written and 0 is returned.
    EXPECT_EQ(dev.write("abc", 3), 0u);
}

TEST(Event, AutoAndManualReset)
{
    Event autoEvent;
    // An auto-reset event is consumed by the one wait that sees it. A manual one stays set across
    // waits until reset.
    EXPECT_FALSE(autoEvent.wait(1ms));
    autoEvent.set();
    EXPECT_TRUE(autoEvent.wait(1ms));
    EXPECT_FALSE(autoEvent.wait(1ms));

    Event manual(Event::Reset::Manual);
    manual.set();
    EXPECT_TRUE(manual.wait(1ms));
    EXPECT_TRUE(manual.wait(1ms));
    manual.reset();
    EXPECT_FALSE(manual.wait(1ms));
}

TEST(PortLister, ListsRealDevicesInNaturalOrder)
{
    namespace fs = std::filesystem;
    fs::path root = fs::temp_directory_path() / "fake-sys-tty";
    fs::remove_all(root);
    // Makes a fake sysfs entry: a "device" folder marks it as backed by hardware, and an optional
    // "type" file is written.
    auto add = [&](const std::string& name, bool device, const std::string& type) {
        fs::create_directories(root / name);
        if (device)
            fs::create_directories(root / name / "device");
        if (!type.empty())
            std::ofstream(root / name / "type") << type << "\n";
    };
    add("ttyS0", true, "4");
    add("ttyS1", true, "0");
    add("ttyS10", true, "4");
    add("ttyS2", true, "4");
    add("ttyUSB0", true, "");
    add("ttyACM3", true, "");
    add("tty5", false, "");
    add("ttyUSB9", false, "");
    // ttyS1 with type 0 and the entries without a device folder are left out, while entries with
    // no type file stay in. Numbers sort naturally, so ttyS2 precedes ttyS10, and each name is
    // prefixed with the device folder.
    auto ports = listSerialPorts(root.string(), "/dev");
    EXPECT_EQ(ports, (std::vector<std::string>{"/dev/ttyACM3", "/dev/ttyS0", "/dev/ttyS2", "/dev/ttyS10",
                                               "/dev/ttyUSB0"}));
    fs::remove_all(root);
    // With the tree removed, the list is empty.
    EXPECT_TRUE(listSerialPorts(root.string(), "/dev").empty());
}

} // namespace
