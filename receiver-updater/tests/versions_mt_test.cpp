// Reading the bootloader and firmware versions back from the receiver's flash:
// memory layouts and read faults against the simulated loader.
#include "FlashRig.h"
#include "core/LoaderConstants.h"

#include <gtest/gtest.h>

using namespace omsley;
using namespace rig;
namespace ld = omsley::loader;

namespace {

// The last two progress lines must be one of these for the bootloader and one for the firmware.
// The record dates use dots, but they are shown with slashes.
const std::string BootDone = "  Inquiry of the bootloader version - done  .::1.0.2::26/11/09::.";
const std::string BootNoData = "  Inquiry of the bootloader version - no data";
const std::string BootWaiting = "  Inquiry of the bootloader version - waiting...";
const std::string FirmDone = "  Inquiry of the firmware version - done  .::1.23::26/11/09::.";
const std::string FirmNoData = "  Inquiry of the firmware version - no data";
const std::string FirmWaiting = "  Inquiry of the firmware version - waiting...";

// Builds the marker "Vedivav" followed by a 31-byte space-filled tail. The tail holds the version
// at offset 16, the date at offset 21 and a NUL at offset 29. A prefix lets a case put a partial
// marker in front of the real one.
Bytes BootRecord(const std::string& prefix = {})
{
    std::string r = prefix + "Vedivav";
    std::string tail(31, ' ');
    tail.replace(16, 5, "1.0.2");
    tail.replace(21, 8, "26.11.09");
    tail[29] = '\0';
    r += tail;
    return {r.begin(), r.end()};
}

// Erases 0x10000 bytes from the start of the bootloader area, which covers any record placed there
// by the simulator's default flash.
void ClearBoot(Sim& s) { s.Flash().Erase(ld::BootloaderArea, ld::BootloaderArea + 0x10000); }
void Put(Sim& s, std::uint32_t at, const Bytes& b) { s.Flash().Write(at, b); }
void PutDescriptor(Sim& s, std::uint32_t at, const std::string& prefix = {})
{
    Bytes d(prefix.begin(), prefix.end());
    Bytes desc = Descriptor("1", "23", "Nov 26 2009", "12:34:56");
    d.insert(d.end(), desc.begin(), desc.end());
    Put(s, at, d);
}

// Firmware data reaching past the probe, its descriptor a few blocks above it.
void PastProbe(Sim& s)
{
    // The data runs 0x300 bytes past the probe address. The descriptor sits 0x100 above the probe,
    // two 128-byte blocks up and still inside the data.
    Put(s, ld::FirmwareArea, Bytes(ld::ProbeDistance + 0x300, 0x11));
    PutDescriptor(s, ld::FirmwareArea + ld::ProbeDistance + 0x100);
}

struct Layout {
    const char* name;
    std::function<void(Sim&)> setup;
    std::string bootLine, firmLine;
    int result;
    Sim::ReadFault fault = Sim::ReadFault::None;
    int faultFrom = 0;
};

struct Outcome {
    std::vector<std::string> lines;
    int result = -1;
    TReceiverVersions versions;
    std::vector<Sim::Command> reads;
};

// Runs one version read against a simulator that starts in the loader, and waits up to 60 s for
// the first shown result. On timeout it returns the default Outcome, whose result of -1 fails
// every case. The lines are copied before Stop, so later output cannot shift the last two. Only
// read commands are kept, with their addresses.
Outcome ReadBack(const Layout& layout)
{
    Sim::Config cfg;
    cfg.startInBoot = true;
    cfg.readFault = layout.fault;
    cfg.readFaultFrom = layout.faultFrom;
    RecordingSink sink;
    Session session(cfg, Reset::Manual, 115200, layout.setup);
    TSystemWriteThr worker(session.client, session.receiver.SlavePath(), Images(Bytes(10, 1), Resident()), false,
                           sink, FastTimings());
    worker.SetWriteCommand(CmdReadVersions);
    Outcome out;
    if (!sink.WaitShown(1, 60s))
        return out;
    out.lines = sink.Lines();  // as they stand when the versions are shown
    worker.Stop();
    out.result = sink.shown[0];
    out.versions = sink.versions;
    for (auto c : session.receiver.Commands())
        if (c.code == ld::CmdRead)
            out.reads.push_back(c);
    return out;
}

} // namespace

TEST(VersionReadBack, MemoryLayouts)
{
    // As the table shows, the result is success whenever at least one of the two versions was
    // read. Split and Extra replies are recovered from, while Short, Silent and Late replies leave
    // both lines waiting.
    const Layout layouts[] = {
        {"bootloader record in the first block, no firmware", {}, BootDone, FirmNoData, ResultSuccess},
        {"first bootloader block erased", [](Sim& s) { ClearBoot(s); }, BootNoData, FirmNoData, ResultNoVersion},
        {"no erased block in the bootloader scan",
         [](Sim& s) {
             // Twenty 128-byte blocks of zeros leave no erased block. With that layout, the record
             // at 0x100 is not reported.
             Put(s, ld::BootloaderArea, Bytes(20 * 128, 0x00));
             Put(s, ld::BootloaderArea + 0x100, BootRecord());
         },
         BootNoData, FirmNoData, ResultNoVersion},
        {"marker across two blocks",
         [](Sim& s) {
             ClearBoot(s);
             // 0x7D spaces push the marker to 0x7D..0x83, so it crosses the 0x80 block boundary.
             Put(s, ld::BootloaderArea, Bytes(0x7D, 0x20));
             Put(s, ld::BootloaderArea + 0x7D, BootRecord());
         },
         BootDone, FirmNoData, ResultSuccess},
        {"marker after a partial match, deeper in the area",
         [](Sim& s) {
             ClearBoot(s);
             Put(s, ld::BootloaderArea, Bytes(0x300, 0x20));
             // "Vedi" directly before "Vedivav" forces the matcher to restart after a partial
             // match without skipping the real marker.
             Put(s, ld::BootloaderArea + 0x210, BootRecord("Vedi"));
         },
         BootDone, FirmNoData, ResultSuccess},
        {"firmware only, descriptor in the first 128 bytes of flash",
         [](Sim& s) {
             ClearBoot(s);
             Put(s, ld::FirmwareArea, Bytes(300, 0x11));
             // Offset 28 keeps the descriptor inside the first 128 bytes of the firmware area.
             PutDescriptor(s, ld::FirmwareArea + 8 + 20);
         },
         BootNoData, FirmDone, ResultSuccess},
        {"descriptor right after an extra '='",
         [](Sim& s) {
             Put(s, ld::FirmwareArea, Bytes(0x1000, 0x11));
             PutDescriptor(s, ld::FirmwareArea + 0x800, "=");
         },
         BootDone, FirmDone, ResultSuccess},
        {"firmware past the probe", PastProbe, BootDone, FirmDone, ResultSuccess},
        {"reply in two pieces", PastProbe, BootDone, FirmDone, ResultSuccess, Sim::ReadFault::Split},
        {"two bytes too many in every reply", PastProbe, BootDone, FirmDone, ResultSuccess, Sim::ReadFault::Extra},
        {"short replies", {}, BootWaiting, FirmWaiting, ResultNoVersion, Sim::ReadFault::Short},
        {"no replies", {}, BootWaiting, FirmWaiting, ResultNoVersion, Sim::ReadFault::Silent},
        {"late replies", {}, BootWaiting, FirmWaiting, ResultNoVersion, Sim::ReadFault::Late},
        {"bootloader read, then the firmware reads fail", [](Sim& s) { PutDescriptor(s, ld::FirmwareArea); },
         BootDone, FirmWaiting, ResultSuccess, Sim::ReadFault::Silent, 4},
    };
    for (const auto& layout : layouts) {
        SCOPED_TRACE(layout.name);
        Outcome out = ReadBack(layout);
        ASSERT_EQ(out.result, layout.result);
        // The two version lines must be the final two, with bootloader before firmware.
        ASSERT_GE(out.lines.size(), 4u);
        EXPECT_EQ(out.lines[out.lines.size() - 2], layout.bootLine);
        EXPECT_EQ(out.lines.back(), layout.firmLine);
        for (const auto& r : out.reads)
            ASSERT_GE(r.argument, ld::BootloaderArea) << "read below the bootloader area";
        if (layout.firmLine == FirmDone) {
            EXPECT_EQ(out.versions.Firmware.Version, "1.23");
            EXPECT_EQ(out.versions.Firmware.Date, "26/11/09");
            EXPECT_EQ(out.versions.Firmware.Time, "12:34:56");
        }
        if (layout.bootLine == BootDone) {
            EXPECT_EQ(out.versions.Bootloader.Version, "1.0.2");
            EXPECT_EQ(out.versions.Bootloader.Date, "26/11/09");
            // The bootloader record carries no time, so its time stays empty.
            EXPECT_EQ(out.versions.Bootloader.Time, "");
        }
    }
}

TEST(VersionReadBack, ReadOrderAndLimits)
{
    // Erased first block: not one read more in the bootloader area.
    Layout erased{"", [](Sim& s) { ClearBoot(s); }, BootNoData, FirmNoData, ResultNoVersion};
    Outcome out = ReadBack(erased);
    ASSERT_FALSE(out.reads.empty());
    EXPECT_EQ(out.reads[0].argument, ld::BootloaderArea);
    // The firmware search starts at the probe address, one ProbeDistance above the start of the
    // area.
    EXPECT_EQ(out.reads[1].argument, ld::FirmwareArea + ld::ProbeDistance);
    // The probe was erased: down in 128-byte steps, 1600 at most, then "no data".
    EXPECT_EQ(out.reads.size(), 1u + 1u + 1600u);
    EXPECT_EQ(out.reads.back().argument, ld::FirmwareArea);

    // Written data everywhere above the probe: up 1600 blocks, then "no data".
    Layout full{"", [](Sim& s) { Put(s, ld::FirmwareArea, Bytes(2 * ld::ProbeDistance + 0x200, 0x11)); }, BootDone,
                FirmNoData, ResultSuccess};
    out = ReadBack(full);
    const auto firstFirmware = std::find_if(out.reads.begin(), out.reads.end(), [](auto& r) {
        return r.argument == ld::FirmwareArea + ld::ProbeDistance;
    });
    ASSERT_NE(firstFirmware, out.reads.end());
    // The iterator difference counts the probe read itself plus the 1600 upward reads.
    EXPECT_EQ(out.reads.end() - firstFirmware, 1 + 1600);
    EXPECT_EQ(out.reads.back().argument, ld::FirmwareArea + 2 * ld::ProbeDistance);
    EXPECT_EQ(out.lines.back(), FirmNoData);
}
