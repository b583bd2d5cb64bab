// The flashing thread's version read-back: the receiver's flash is read in
// 128-byte blocks to find the end of the written data, then searched backwards
// for the bootloader's record and the firmware's descriptor.
#include "core/DMU.h"
#include "core/SystemWriteThrImpl.h"

#include <algorithm>

namespace omsley {

namespace ld = loader;

namespace {
// Results of one version inquiry.
constexpr int Found = 0, NoData = -1, ReadFailed = -2;
} // namespace

// Called with each chunk of raw bytes from the port. Under replyLock it appends bytes to block
// until the block is full, and any bytes of the final chunk beyond the block's size are dropped.
// For example, with 100 bytes held and a 50-byte chunk arriving for a 128-byte block, n is 28. The
// count then reaches 128, collecting is cleared and replied is set.
void TSystemWriteThr::Impl::CollectBlock(std::span<const std::uint8_t> chunk)
{
    bool complete = false;
    {
        std::lock_guard lock(replyLock);
        if (!collecting)
            return;  // no read outstanding, or it is complete: stray bytes are dropped
        const std::size_t n = std::min(chunk.size(), block.size() - blockCount);
        std::copy_n(chunk.begin(), n, block.begin() + static_cast<std::ptrdiff_t>(blockCount));
        blockCount += n;
        if (blockCount == block.size()) {
            collecting = false;
            replied = true;
            complete = true;
        }
    }
    // By now the flags are already updated under the lock, so the woken worker finds the read
    // marked complete.
    if (complete)
        replyEvent.set();
}

// Returns true only when a whole block arrived within readReply. A lost port, or a short or late
// reply, is reported through StepFailed with ResultNoVersion. After a stop it returns false
// without reporting anything.
bool TSystemWriteThr::Impl::ReadBlock(std::uint32_t address)
{
    if (Stopping())
        return false;
    if (PortLost()) {
        (void)StepFailed(ResultNoVersion, {});
        return false;
    }
    port.SetFraming(false);
    {
        // Every read starts empty: late bytes of an earlier read are not kept.
        std::lock_guard lock(replyLock);
        blockCount = 0;
        collecting = true;
        replied = false;
    }
    // The event is reset after the state has been cleared and before the command goes out. Without
    // this, a set left over from an earlier read could end this wait at once.
    replyEvent.reset();
    port.SetOnRawData([this](std::span<const std::uint8_t> chunk) { CollectBlock(chunk); });
    SendCommand(ld::CmdRead, address);
    // The deadline is taken before the wait, so that after a stop owedUntil holds the moment this
    // reply's own time-out would have ended.
    const auto until = Clock::now() + std::chrono::milliseconds(timing.readReply);
    const bool ok = WaitFor(replyEvent, timing.readReply);
    if (Stopping()) {
        owedUntil = until;  // the block may still be on its way
        return false;
    }
    bool complete = false;
    {
        std::lock_guard lock(replyLock);
        // Clearing collecting makes CollectBlock drop any bytes that arrive after this point. ok
        // alone is not trusted: the count must also show a full block.
        collecting = false;
        complete = ok && blockCount == block.size();
    }
    if (!complete)  // a late block leaves the status; a lost port or a cut write says so
        (void)StepFailed(ResultNoVersion, {});
    return complete;
}

// Erased flash reads as 0xFF, so a block counts as erased only when every one of its bytes is
// 0xFF.
bool TSystemWriteThr::Impl::BlockErased()
{
    std::lock_guard lock(replyLock);
    return std::all_of(block.begin(), block.end(), [](std::uint8_t b) { return b == 0xFF; });
}

// The window holds two blocks. The newly read block goes in the front half, and the block read
// before it moves to the back half. Since reads go to lower addresses, the window covers the
// contiguous range starting at address.
bool TSystemWriteThr::Impl::ReadIntoWindow(std::uint32_t address)
{
    if (!ReadBlock(address))
        return false;
    std::copy_n(window.begin(), ld::ReadBlockSize, window.begin() + ld::ReadBlockSize);
    std::lock_guard lock(replyLock);
    std::copy(block.begin(), block.end(), window.begin());
    return true;
}

// Looks for the marker from offset down to the area's first block, through a
// window of two consecutive blocks so that a marker across their border is found.
int TSystemWriteThr::Impl::SearchBack(std::uint32_t area, std::int64_t offset, const std::string& marker)
{
    // Zeroing the window keeps the back half from matching against stale data on the first search.
    window.fill(0);
    if (!ReadIntoWindow(area + static_cast<std::uint32_t>(offset)))
        return ReadFailed;
    // At offset zero only one block exists, so it is searched with a zeroed back half.
    if (offset == 0) {
        const int k = FindBytes(window, marker);
        return k >= 0 ? k : NoData;
    }
    // For example, with offset 256 and 128-byte blocks, the next read is at 128. The window then
    // covers 128 to 383, and a hit at k equal to 10 returns 138. The loop ends after the window
    // starting at offset 0 has been searched.
    while (offset > 0) {
        offset = std::max<std::int64_t>(0, offset - static_cast<std::int64_t>(ld::ReadBlockSize));
        if (!ReadIntoWindow(area + static_cast<std::uint32_t>(offset)))
            return ReadFailed;
        const int k = FindBytes(window, marker);
        if (k >= 0)
            return static_cast<int>(offset) + k;
    }
    return NoData;
}

// Walks forward from the area's start, up to BootloaderScanBlocks blocks, until it meets the first
// erased block. If that block is at 384, the search for the marker starts at 256 and goes
// downward. If the first block is already erased, end is 0 and the result is NoData.
int TSystemWriteThr::Impl::ReadBootloaderVersion()
{
    ReportStep(T(TextId::StepBootloaderInquiry), T(TextId::StatusWaiting));
    versions.Bootloader = {};
    std::int64_t end = -1;
    for (int i = 0; i < ld::BootloaderScanBlocks; ++i) {
        const std::int64_t offset = static_cast<std::int64_t>(i) * ld::ReadBlockSize;
        if (!ReadBlock(ld::BootloaderArea + static_cast<std::uint32_t>(offset)))
            return ReadFailed;
        if (BlockErased()) {
            end = offset;
            break;
        }
    }
    // No end within the scan, or nothing written at all: nothing to search.
    const int p = end > 0 ? SearchBack(ld::BootloaderArea, end - ld::ReadBlockSize, ld::BootloaderMarker) : NoData;
    if (p == ReadFailed)
        return ReadFailed;
    if (p == NoData) {
        ReportStatus(T(TextId::StatusNoData));
        return NoData;
    }
    if (!ReadBlock(ld::BootloaderArea + static_cast<std::uint32_t>(p)))
        return ReadFailed;
    std::string record;
    {
        std::lock_guard lock(replyLock);
        // The block now starts at the marker, so the record's field begins just past the marker's
        // length. The part lambda returns an empty string for offsets beyond a short record.
        const std::size_t from = std::char_traits<char>::length(ld::BootloaderMarker);
        record = descriptorField(block, from, 31);
    }
    auto part = [&](std::size_t at, std::size_t n) { return at < record.size() ? record.substr(at, n) : std::string(); };
    versions.Bootloader.Version = part(16, 5);
    std::string date = trimText(part(21, 8));
    std::replace(date.begin(), date.end(), '.', '/');
    versions.Bootloader.Date = date;
    ReportStatus(T(TextId::StatusDone) + "  .::" + versions.Bootloader.Version + "::" + versions.Bootloader.Date +
                 "::.");
    return Found;
}

// Reads the block ProbeDistance into the firmware area. If it is erased, the end of the data lies
// below it and the walk steps down; otherwise it steps up. The walk goes block by block, at most
// ProbeDistance away, until the erased state flips. The marker search then starts from the block
// where the state flipped, which is ProbeDistance plus d into the area. If there is no flip, the
// result is NoData.
int TSystemWriteThr::Impl::ReadFirmwareVersion()
{
    ReportStep(T(TextId::StepFirmwareInquiry), T(TextId::StatusWaiting));
    versions.Firmware = {};
    const std::uint32_t probe = ld::FirmwareArea + ld::ProbeDistance;
    if (!ReadBlock(probe))
        return ReadFailed;
    const bool downwards = BlockErased();
    const std::int64_t stepSize = downwards ? -std::int64_t(ld::ReadBlockSize) : std::int64_t(ld::ReadBlockSize);
    std::int64_t d = 0;
    bool stopped = false;
    while ((d < 0 ? -d : d) < std::int64_t(ld::ProbeDistance)) {
        d += stepSize;
        if (!ReadBlock(static_cast<std::uint32_t>(probe + d)))
            return ReadFailed;
        if (BlockErased() != downwards) {
            stopped = true;
            break;
        }
    }
    const int p = stopped ? SearchBack(ld::FirmwareArea, std::int64_t(ld::ProbeDistance) + d, ld::DescriptorMarker)
                          : NoData;
    if (p == ReadFailed)
        return ReadFailed;
    if (p == NoData) {
        ReportStatus(T(TextId::StatusNoData));
        return NoData;
    }
    if (!ReadBlock(ld::FirmwareArea + static_cast<std::uint32_t>(p)))
        return ReadFailed;
    {
        std::lock_guard lock(replyLock);
        // The descriptor begins at the marker, and its fields are read at fixed offsets within its
        // first DescriptorSize bytes.
        std::span<const std::uint8_t> descriptor(block.data(), ld::DescriptorSize);
        versions.Firmware.Version = descriptorField(descriptor, 26, 3) + "." + descriptorField(descriptor, 29, 3);
        versions.Firmware.Date = ShortBuildDate(descriptorField(descriptor, 32, 12));
        versions.Firmware.Time = descriptorField(descriptor, 44, 9);
    }
    ReportStatus(T(TextId::StatusDone) + "  .::" + versions.Firmware.Version + "::" + versions.Firmware.Date + "::.");
    return Found;
}

int TSystemWriteThr::Impl::ReadVersions()
{
    const int boot = ReadBootloaderVersion();
    // A failed bootloader read alone does not skip the firmware inquiry; only a stop or a lost
    // port does. The overall result is success if either version was found.
    const int firmware = Stopping() || PortLost() ? ReadFailed : ReadFirmwareVersion();
    return boot == Found || firmware == Found ? ResultSuccess : ResultNoVersion;
}

} // namespace omsley
