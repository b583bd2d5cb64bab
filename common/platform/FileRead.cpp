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
#include <utility>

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

namespace {

std::function<void()>& hookBeforeOpen()
{
    static std::function<void()> hook;
    return hook;
}

// Back to blocking reads, as reads of a regular file are. -1 when it cannot.
int blockingAgain(int fd)
{
    const int flags = ::fcntl(fd, F_GETFL);
    if (flags < 0 || ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) != 0) {
        const int error = errno;
        ::close(fd);
        errno = error;
        return -1;
    }
    return fd;
}

// Opens for reading the very file `where` stands for: the regular file
// `checked` that `path` named. Without blocking, so a lease held by another
// program is an error, not a wait. Through /proc where it is mounted; without
// it, the path is opened again and must still lead to the file that was
// checked. -1 and errno when it cannot; `failure` then says what kind.
int openRegular(int where, const std::string& path, const struct stat& checked, FileRead::Failure& failure)
{
    constexpr int flags = O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY;
    failure = FileRead::Failure::Open;
    const std::string self = "/proc/self/fd/" + std::to_string(where);
    int fd = ::open(self.c_str(), flags);
    if (fd >= 0)
        return blockingAgain(fd);
    if (errno != ENOENT)
        return -1;
    fd = ::open(path.c_str(), flags);
    if (fd < 0)
        return -1;
    struct stat st {};
    int error = ::fstat(fd, &st) == 0 ? 0 : errno;
    if (error == 0 && (st.st_dev != checked.st_dev || st.st_ino != checked.st_ino)) {
        // Replaced since it was checked: what is there now was not.
        error = EAGAIN;
        if (!S_ISREG(st.st_mode))
            failure = FileRead::Failure::NotRegular;
    }
    if (error == 0)
        return blockingAgain(fd);
    ::close(fd);
    errno = error;
    return -1;
}

} // namespace

void setReadHookBeforeOpen(std::function<void()> hook) { hookBeforeOpen() = std::move(hook); }

FileRead readRegularFile(const std::string& path, std::uint64_t maxBytes)
{
    FileRead r;
    auto fail = [&](FileRead::Failure failure, int error = 0) {
        r.failure = failure;
        r.error = error;
        r.bytes.clear();
        return std::move(r);
    };
    // The type is learnt without opening the file itself: a device opened for
    // reading could raise its modem lines, a FIFO could wait for a writer.
    const FileDescriptor where(::open(path.c_str(), O_PATH | O_CLOEXEC));
    if (where.get() < 0)
        return fail(FileRead::Failure::Open, errno);
    struct stat st {};
    if (::fstat(where.get(), &st) != 0)
        return fail(FileRead::Failure::Open, errno);
    if (!S_ISREG(st.st_mode))
        return fail(FileRead::Failure::NotRegular);
    if (hookBeforeOpen())
        hookBeforeOpen()();
    FileRead::Failure failure = FileRead::Failure::None;
    const FileDescriptor fd(openRegular(where.get(), path, st, failure));
    if (fd.get() < 0)
        return fail(failure, errno);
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
