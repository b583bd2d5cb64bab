/*
 * Holds one firmware image with a sent-byte counter and hands out consecutive blocks of at most
 * 1024 bytes. The encoder reads nextBlock() and, once the frame has gone out, calls advance() with
 * that block's size. readFirmwareImage() turns a bounded file read into either bytes or a message
 * for the user.
 */
#include "upgrade/UpgradeTransfer.h"

#include "platform/FileRead.h"
#include "upgrade/UpgradeFrame.h"

#include <algorithm>

namespace upgrade {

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
    // The counter is clamped, so a count past the image end yields an empty block instead of an
    // out-of-range pointer. Example: 2500 bytes give blocks of 1024, 1024 and 452.
    const std::size_t from = std::min<std::size_t>(m_sent, m_image.size());
    const std::size_t n = std::min(kMaxDataBlock, m_image.size() - from);
    return {m_image.data() + from, n};
}

void UpgradeTransfer::advance(std::size_t blockSize)
{
    m_sent += static_cast<std::uint32_t>(blockSize);
    // With a 2048-byte image the two full blocks leave the flag clear, so an empty block goes out
    // next and ends the data.
    if (blockSize < kMaxDataBlock)
        m_lastChunk = true;
}

ImageRead readFirmwareImage(const std::string& path)
{
    ImageRead r;
    common::FileRead file = common::readRegularFile(path, kMaxFileBytes);
    if (file.ok()) {
        r.bytes = std::move(file.bytes);
        return r;
    }
    r.tooLarge = file.failure == common::FileRead::Failure::TooLarge;
    // A size refusal is worded with the file's size; any other failure uses the read's own reason.
    r.error = path + ": " + (r.tooLarge ? fileTooLargeText(file.size) : file.reason(kMaxFileBytes));
    return r;
}

} // namespace upgrade
