#include "platform/FileSave.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <climits>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

namespace common {

namespace {

std::function<void()>& hookBeforeRename()
{
    static std::function<void()> hook;
    return hook;
}

std::string dirOf(const std::string& path)
{
    const std::size_t slash = path.find_last_of('/');
    if (slash == std::string::npos)
        return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

std::string nameOf(const std::string& path)
{
    const std::size_t slash = path.find_last_of('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// The file a path names once symbolic links are followed (it need not exist).
int resolveLinks(std::string path, std::string& out)
{
    for (int hops = 0; hops < 40; ++hops) {
        struct stat st {};
        if (::lstat(path.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) {
            out = path;
            return 0;
        }
        std::string link(PATH_MAX, '\0');
        const ssize_t n = ::readlink(path.c_str(), link.data(), link.size());
        if (n < 0)
            return errno;
        link.resize(static_cast<std::size_t>(n));
        path = link.starts_with('/') ? link : dirOf(path) + "/" + link;
    }
    return ELOOP;
}

// A name nobody uses yet beside the target, hidden like an editor's.
std::string temporaryName(const std::string& dir, const std::string& name)
{
    static std::atomic<unsigned> serial{0};
    const auto tick = std::chrono::steady_clock::now().time_since_epoch().count();
    char suffix[64];
    std::snprintf(suffix, sizeof suffix, ".%d-%u-%llx", static_cast<int>(::getpid()), serial++,
                  static_cast<unsigned long long>(tick) & 0xFFFFFFull);
    return dir + "/." + name + suffix;
}

bool writeAllAt(int fd, std::string_view text, off_t offset)
{
    while (!text.empty()) {
        const ssize_t n = ::pwrite(fd, text.data(), text.size(), offset);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            if (n == 0)
                errno = EIO;
            return false;
        }
        text.remove_prefix(static_cast<std::size_t>(n));
        offset += n;
    }
    return true;
}

void readAllAt(int fd, std::string& out, std::size_t size)
{
    out.resize(size);
    std::size_t done = 0;
    while (done < size) {
        const ssize_t n = ::pread(fd, out.data() + done, size - done, static_cast<off_t>(done));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        done += static_cast<std::size_t>(n);
    }
    out.resize(done);
}

// Puts `text` over the open file's content. The bytes it overwrites are kept
// first, so a failed write can put them back; room for a longer text is taken
// before anything is overwritten. Returns 0 or the error.
int replaceContent(int fd, std::string_view text)
{
    struct stat st {};
    if (::fstat(fd, &st) != 0)
        return errno;
    const auto oldSize = static_cast<std::size_t>(st.st_size);
    std::string overwritten;
    readAllAt(fd, overwritten, std::min(oldSize, text.size()));
    if (text.size() > oldSize && ::fallocate(fd, FALLOC_FL_KEEP_SIZE, 0, static_cast<off_t>(text.size())) != 0
        && errno != EOPNOTSUPP && errno != ENOSYS)
        return errno;
    if (writeAllAt(fd, text, 0) && ::ftruncate(fd, static_cast<off_t>(text.size())) == 0 && ::fsync(fd) == 0)
        return 0;
    const int error = errno;
    (void)writeAllAt(fd, overwritten, 0);
    (void)::ftruncate(fd, static_cast<off_t>(oldSize));
    return error;
}

int syncDirectory(const std::string& dir)
{
    const int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return errno;
    int error = ::fsync(fd) == 0 ? 0 : errno;
    ::close(fd);
    return error == EINVAL ? 0 : error;  // a folder that cannot be synced is no failed save
}

} // namespace

void setSaveHookBeforeRename(std::function<void()> hook) { hookBeforeRename() = std::move(hook); }

FileSave::~FileSave() { discard(); }

void FileSave::discard()
{
    if (m_fd >= 0)
        ::close(m_fd);
    if (!m_tempPath.empty())
        ::unlink(m_tempPath.c_str());
    m_fd = -1;
    m_tempPath.clear();
    m_way = Way::None;
}

std::string FileSave::open(const std::string& path, mode_t newFileMode)
{
    discard();
    m_newFileMode = newFileMode;
    if (const int error = resolveLinks(path, m_target))
        return std::strerror(error);
    m_dir = dirOf(m_target);
    struct stat st {};
    m_exists = ::stat(m_target.c_str(), &st) == 0;
    if (!m_exists && errno != ENOENT)
        return std::strerror(errno);
    if (m_exists) {
        if (S_ISDIR(st.st_mode))
            return std::strerror(EISDIR);
        if (!S_ISREG(st.st_mode))
            return "not a regular file";
        m_mode = st.st_mode & 07777;
        m_uid = st.st_uid;
        m_gid = st.st_gid;
        // Renaming over one name would part it from its other links.
        if (st.st_nlink > 1)
            return openInPlace();
    }
    return openTemporary();
}

std::string FileSave::openTemporary()
{
    // An unnamed file: a save killed before it is named leaves nothing behind.
    m_fd = ::open(m_dir.c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, m_exists ? 0600 : m_newFileMode);
    m_way = Way::Temporary;
    if (m_fd < 0 && (errno == EOPNOTSUPP || errno == EISDIR || errno == EINVAL)) {
        m_way = Way::NamedTemporary;
        const int error = nameTemporary();
        if (error != 0)
            errno = error;
    }
    if (m_fd < 0) {
        const int error = errno;
        m_way = Way::None;
        // A folder that takes no new file, holding a file the user may write.
        if (m_exists && (error == EACCES || error == EPERM))
            return openInPlace();
        return std::strerror(error);
    }
    if (!m_exists)
        return {};
    struct stat st {};
    if (::fstat(m_fd, &st) != 0)
        return std::strerror(errno);
    if ((st.st_uid != m_uid || st.st_gid != m_gid) && ::fchown(m_fd, m_uid, m_gid) != 0) {
        // Another user's file stays theirs: written in place, as it always was.
        discard();
        return openInPlace();
    }
    if (::fchmod(m_fd, m_mode) != 0) {
        const int error = errno;
        discard();
        return std::strerror(error);
    }
    return {};
}

int FileSave::nameTemporary()
{
    for (int tries = 0; tries < 100; ++tries) {
        const std::string name = temporaryName(m_dir, nameOf(m_target));
        m_fd = ::open(name.c_str(), O_CREAT | O_EXCL | O_WRONLY | O_CLOEXEC | O_NOFOLLOW,
                      m_exists ? 0600 : m_newFileMode);
        if (m_fd >= 0) {
            m_tempPath = name;
            return 0;
        }
        if (errno != EEXIST)
            return errno;
    }
    return EEXIST;
}

std::string FileSave::openInPlace()
{
    constexpr int kFlags = O_CLOEXEC | O_NOCTTY | O_NONBLOCK;
    m_fd = ::open(m_target.c_str(), O_RDWR | kFlags);
    if (m_fd < 0 && errno == EACCES)
        m_fd = ::open(m_target.c_str(), O_WRONLY | kFlags);
    if (m_fd < 0)
        return std::strerror(errno);
    struct stat st {};
    if (::fstat(m_fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        discard();
        return "not a regular file";
    }
    m_way = Way::InPlace;
    return {};
}

std::string FileSave::commit(std::string_view bytes)
{
    std::string why;
    switch (m_way) {
    case Way::None:
        return "the file is not open";
    case Way::InPlace:
        why = commitInPlace(bytes);
        break;
    case Way::Temporary:
    case Way::NamedTemporary:
        why = commitTemporary(bytes);
        break;
    }
    discard();
    return why;
}

std::string FileSave::commitInPlace(std::string_view bytes)
{
    int error = replaceContent(m_fd, bytes);
    const int fd = std::exchange(m_fd, -1);
    if (::close(fd) != 0 && error == 0)
        error = errno;
    return error ? std::strerror(error) : std::string();
}

std::string FileSave::commitTemporary(std::string_view bytes)
{
    if (!writeAllAt(m_fd, bytes, 0) || ::fsync(m_fd) != 0)
        return std::strerror(errno);
    if (hookBeforeRename())
        hookBeforeRename()();
    if (m_way == Way::Temporary) {
        const std::string self = "/proc/self/fd/" + std::to_string(m_fd);
        int error = EEXIST;
        for (int tries = 0; tries < 100 && error == EEXIST; ++tries) {
            const std::string name = temporaryName(m_dir, nameOf(m_target));
            error = ::linkat(AT_FDCWD, self.c_str(), AT_FDCWD, name.c_str(), AT_SYMLINK_FOLLOW) == 0 ? 0 : errno;
            if (error == 0)
                m_tempPath = name;
        }
        if (error != 0)
            return std::strerror(error);
    }
    const int fd = std::exchange(m_fd, -1);
    if (::close(fd) != 0)
        return std::strerror(errno);
    if (::rename(m_tempPath.c_str(), m_target.c_str()) != 0)
        return std::strerror(errno);
    m_tempPath.clear();
    if (const int error = syncDirectory(m_dir))
        return std::strerror(error);
    return {};
}

std::string saveFile(const std::string& path, std::string_view bytes, mode_t newFileMode)
{
    FileSave save;
    std::string why = save.open(path, newFileMode);
    return why.empty() ? save.commit(bytes) : why;
}

} // namespace common
