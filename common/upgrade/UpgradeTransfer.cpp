#include "upgrade/UpgradeTransfer.h"

#include "platform/FileDescriptor.h"
#include "upgrade/UpgradeFrame.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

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
    const std::size_t from = std::min<std::size_t>(m_sent, m_image.size());
    const std::size_t n = std::min(kMaxDataBlock, m_image.size() - from);
    return {m_image.data() + from, n};
}

void UpgradeTransfer::advance(std::size_t blockSize)
{
    m_sent += static_cast<std::uint32_t>(blockSize);
    if (blockSize < kMaxDataBlock)
        m_lastChunk = true;
}

using common::FileDescriptor;

ImageRead readFirmwareImage(const std::string& path)
{
    ImageRead r;
    auto fail = [&](std::string reason, bool tooLarge = false) {
        r.error = path + ": " + std::move(reason);
        r.tooLarge = tooLarge;
        return r;
    };
    FileDescriptor fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY));
    if (fd.get() < 0)
        return fail(std::strerror(errno));
    struct stat st {};
    if (::fstat(fd.get(), &st) != 0)
        return fail(std::strerror(errno));
    if (!S_ISREG(st.st_mode))
        return fail("not a regular file");
    if (st.st_size > static_cast<off_t>(kMaxFileBytes))
        return fail(fileTooLargeText(static_cast<std::uint64_t>(st.st_size)), true);

    // Sized by fstat, one byte more to notice a file that grew since; never past the limit + 1.
    std::vector<std::uint8_t> bytes(static_cast<std::size_t>(st.st_size) + 1);
    std::size_t total = 0;
    for (;;) {
        if (total == bytes.size()) {
            if (bytes.size() > kMaxFileBytes)
                break;
            bytes.resize(std::min<std::size_t>(bytes.size() * 2, kMaxFileBytes + 1));
        }
        const ssize_t n = ::read(fd.get(), bytes.data() + total, bytes.size() - total);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return fail(std::strerror(errno));
        }
        if (n == 0)
            break;
        total += static_cast<std::size_t>(n);
    }
    if (total > kMaxFileBytes)  // grew between fstat and read
        return fail(fileTooLargeText(total), true);
    bytes.resize(total);
    r.bytes = std::move(bytes);
    return r;
}

} // namespace upgrade
