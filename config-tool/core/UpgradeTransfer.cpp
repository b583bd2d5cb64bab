/*
 * Holds the firmware image being sent and how far the sending has got, and reads an image file
 * under a size cap. load and clear replace all the state and reset the counters. nextBlock only
 * looks at up to kMaxDataBlock bytes from the sent offset. advance moves that offset and marks the
 * last chunk once a short block is counted. readFirmwareImage fills either bytes or error.
 */
#include "core/UpgradeTransfer.h"

#include "core/UpgradeFrame.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>

namespace tarvik {

void UpgradeTransfer::load(std::string fileName, std::string filePath, std::vector<std::uint8_t> image)
{
    m_fileName = std::move(fileName);
    m_filePath = std::move(filePath);
    m_image = std::move(image);
    m_loaded = true;
    resetCounters();
}

void UpgradeTransfer::clear()
{
    m_fileName.clear();
    m_filePath.clear();
    m_image.clear();
    m_loaded = false;
    resetCounters();
}

void UpgradeTransfer::resetCounters()
{
    m_sent = 0;
    m_lastChunk = false;
}

std::span<const std::uint8_t> UpgradeTransfer::nextBlock() const
{
    // Clamping keeps the start inside the image, so if m_sent ever passes the size the block is
    // empty rather than out of range.
    const std::size_t from = std::min<std::size_t>(m_sent, m_image.size());
    // Example: with a block size of 1024, a 2500-byte image gives blocks of 1024, 1024 and 452.
    const std::size_t n = std::min(kMaxDataBlock, m_image.size() - from);
    return {m_image.data() + from, n};
}

void UpgradeTransfer::advance(std::size_t blockSize)
{
    m_sent += static_cast<std::uint32_t>(blockSize);
    // A full block never sets the flag, so the end shows up only after a short or empty block.
    if (blockSize < kMaxDataBlock)
        m_lastChunk = true;
}

ImageRead readFirmwareImage(const std::string& path)
{
    ImageRead r;
    std::unique_ptr<std::FILE, int (*)(std::FILE*)> f(std::fopen(path.c_str(), "rb"), &std::fclose);
    if (!f) {
        r.error = path + ": " + std::strerror(errno);
        return r;
    }
    // Read one byte past the limit to tell an oversized file without slurping it.
    std::vector<std::uint8_t> bytes(static_cast<std::size_t>(kMaxFileBytes) + 1);
    std::size_t got = 0;
    // The loop is needed because fread may return fewer bytes than asked. It stops at end of file,
    // on an error, or when the buffer is full.
    while (got < bytes.size()) {
        const std::size_t n = std::fread(bytes.data() + got, 1, bytes.size() - got, f.get());
        if (n == 0)
            break;
        got += n;
    }
    // A short read alone cannot tell end of file from an error, so ferror decides.
    if (std::ferror(f.get())) {
        r.error = path + ": " + std::strerror(errno);
        return r;
    }
    if (got > kMaxFileBytes) {
        // Only the oversized case seeks to the end to report the real size. If ftell gives zero or
        // fails, the count read (the limit plus one) is reported instead.
        std::fseek(f.get(), 0, SEEK_END);
        const long size = std::ftell(f.get());
        r.error = fileTooLargeText(size > 0 ? static_cast<std::uint64_t>(size) : got);
        return r;
    }
    // Trims the buffer to what was read. An empty file gives empty bytes and no error.
    bytes.resize(got);
    r.bytes = std::move(bytes);
    return r;
}

} // namespace tarvik
