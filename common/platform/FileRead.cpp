#include "platform/FileRead.h"

#include "platform/FileDescriptor.h"

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <fcntl.h>
#include <new>
#include <sys/stat.h>
#include <unistd.h>

namespace common {

std::string FileRead::reason(std::uint64_t maxBytes) const
{
    switch (failure) {
    case Failure::None:
        return {};
    case Failure::NotRegular:
        return "not a regular file";
    case Failure::TooLarge:
        return "larger than " + std::to_string(maxBytes) + " bytes";
    case Failure::Open:
    case Failure::Read:
        break;
    }
    return std::strerror(error);
}

FileRead readRegularFile(const std::string& path, std::uint64_t maxBytes)
{
    FileRead r;
    auto fail = [&](FileRead::Failure failure, int error = 0) {
        r.failure = failure;
        r.error = error;
        r.bytes.clear();
        return std::move(r);
    };
    FileDescriptor fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY));
    if (fd.get() < 0)
        return fail(FileRead::Failure::Open, errno);
    struct stat st {};
    if (::fstat(fd.get(), &st) != 0)
        return fail(FileRead::Failure::Open, errno);
    if (!S_ISREG(st.st_mode))
        return fail(FileRead::Failure::NotRegular);
    r.size = static_cast<std::uint64_t>(st.st_size);
    if (r.size > maxBytes)
        return fail(FileRead::Failure::TooLarge);

    // Sized by fstat, one byte more to notice a file that grew since; never past the bound + 1.
    const std::uint64_t limit = maxBytes < UINT64_MAX ? maxBytes + 1 : maxBytes;
    try {
        r.bytes.resize(static_cast<std::size_t>(r.size + 1));
        std::size_t total = 0;
        for (;;) {
            if (total == r.bytes.size()) {
                if (r.bytes.size() >= limit)
                    break;
                r.bytes.resize(static_cast<std::size_t>(std::min<std::uint64_t>(r.bytes.size() * 2, limit)));
            }
            const ssize_t n = ::read(fd.get(), r.bytes.data() + total, r.bytes.size() - total);
            if (n < 0 && errno == EINTR)
                continue;
            if (n < 0)
                return fail(FileRead::Failure::Read, errno);
            if (n == 0)
                break;
            total += static_cast<std::size_t>(n);
        }
        r.size = total;
        if (total > maxBytes)  // grew between fstat and read
            return fail(FileRead::Failure::TooLarge);
        r.bytes.resize(total);
    } catch (const std::bad_alloc&) {
        return fail(FileRead::Failure::TooLarge);
    }
    return r;
}

} // namespace common
