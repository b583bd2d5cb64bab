#include "platform/FileSave.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <climits>
#include <cstdio>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <new>
#include <optional>
#include <signal.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>
#include <utility>

namespace common {

namespace {

// Marks a temporary's name: no person names a file like that.
constexpr std::string_view kMarker = ".~save~";
constexpr std::size_t kFieldWidth = 10;
constexpr unsigned long long kMaxField = 9'999'999'999ull;
// A temporary untouched this long belongs to no save under way.
constexpr std::chrono::seconds kAbandonedAfter{60};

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

// Where a save runs: the host, and the process-number space its pid belongs to
// (another container's pid 1234 is not ours). Empty or 0 where it is unknown.
struct Maker {
    std::string host;
    unsigned long long pidSpace = 0;
};

// Host names go into file names as they are only when they hold nothing a file
// name or our own parsing would trip on.
bool plainHostName(std::string_view host)
{
    return !host.empty() && std::all_of(host.begin(), host.end(), [](char c) {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' || c == '-'
               || c == '_';
    });
}

Maker thisMaker()
{
    Maker maker;
    char host[HOST_NAME_MAX + 1] = {};
    if (::gethostname(host, sizeof host - 1) == 0 && plainHostName(host))
        maker.host = host;
    struct stat st {};
    if (::stat("/proc/self/ns/pid", &st) == 0 && st.st_ino <= kMaxField)
        maker.pidSpace = st.st_ino;
    return maker;
}

// What follows the name in a temporary's:
// ".~save~<host>~<pid space>-<pid>-<serial>", each number in kFieldWidth digits.
// The marker is what tells it from a name a person gave (".saved.txt.2023-11-30").
std::string temporarySuffix(const Maker& maker)
{
    static std::atomic<unsigned> serial{0};
    char numbers[3 * kFieldWidth + 3];
    std::snprintf(numbers, sizeof numbers, "%010llu-%010u-%010u", maker.pidSpace,
                  static_cast<unsigned>(::getpid()), serial++);
    return std::string(kMarker) + maker.host + "~" + numbers;
}

// The part of the target's name a temporary keeps: as much as NAME_MAX leaves
// beside the leading dot and the suffix.
std::string_view temporaryStem(std::string_view name, std::size_t suffixLength)
{
    return name.substr(0, NAME_MAX - 1 - std::min<std::size_t>(suffixLength, NAME_MAX - 1));
}

// A name nobody uses yet beside the target, hidden like an editor's.
std::string temporaryName(const std::string& dir, const std::string& name)
{
    const std::string suffix = temporarySuffix(thisMaker());
    return dir + "/." + std::string(temporaryStem(name, suffix.size())) + suffix;
}

// The number `digits` spells, or nullopt unless it is exactly kFieldWidth decimal digits.
std::optional<unsigned long long> field(std::string_view digits)
{
    if (digits.size() != kFieldWidth)
        return std::nullopt;
    unsigned long long value = 0;
    for (const char c : digits) {
        if (c < '0' || c > '9')
            return std::nullopt;
        value = value * 10 + static_cast<unsigned>(c - '0');
    }
    return value;
}

struct Temporary {
    Maker maker;
    unsigned long long pid = 0;
};

// Who made `entry`, when it is exactly the name a save of the file `name` gives
// its temporary; nullopt for any other name.
std::optional<Temporary> temporaryOf(std::string_view entry, std::string_view name)
{
    constexpr std::size_t numbers = 3 * kFieldWidth + 2;
    if (entry.size() < 1 + kMarker.size() + 1 + numbers || entry[0] != '.')
        return std::nullopt;
    const std::string_view tail = entry.substr(entry.size() - numbers);
    if (entry[entry.size() - numbers - 1] != '~' || tail[kFieldWidth] != '-' || tail[2 * kFieldWidth + 1] != '-')
        return std::nullopt;
    const auto pidSpace = field(tail.substr(0, kFieldWidth));
    const auto pid = field(tail.substr(kFieldWidth + 1, kFieldWidth));
    const auto serial = field(tail.substr(2 * kFieldWidth + 2));
    const std::string_view head = entry.substr(0, entry.size() - numbers - 1);
    const std::size_t marker = head.rfind(kMarker);
    if (!pidSpace || !pid || !serial || marker == std::string_view::npos || marker == 0)
        return std::nullopt;
    const std::string_view host = head.substr(marker + kMarker.size());
    if (!plainHostName(host) || head.substr(1, marker - 1) != temporaryStem(name, entry.size() - marker))
        return std::nullopt;
    return Temporary{Maker{std::string(host), *pidSpace}, *pid};
}

// Whether the file `entry` in `folder` is surely what a save that is over left:
// a regular file of this user's, untouched long enough that no save is writing it.
bool abandonedFile(DIR* folder, const char* entry)
{
    struct stat st {};
    if (::fstatat(::dirfd(folder), entry, &st, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(st.st_mode)
        || st.st_uid != ::geteuid())
        return false;
    timespec now {};
    ::clock_gettime(CLOCK_REALTIME, &now);
    return now.tv_sec - st.st_mtim.tv_sec >= kAbandonedAfter.count();
}

// Removes the temporaries of `name` that a save killed on the way left behind,
// and only those: made on this host, in this pid space, by a process that is
// gone, and abandoned. Anything else, or whatever cannot be told, is left; a
// folder that cannot be listed is left as it is.
void removeStaleTemporaries(const std::string& dir, const std::string& name)
{
    const Maker here = thisMaker();
    if (here.host.empty() || here.pidSpace == 0)
        return;
    DIR* folder = ::opendir(dir.c_str());
    if (!folder)
        return;
    while (const dirent* entry = ::readdir(folder)) {
        const auto temporary = temporaryOf(entry->d_name, name);
        if (!temporary || temporary->maker.host != here.host || temporary->maker.pidSpace != here.pidSpace
            || temporary->pid == 0 || temporary->pid > INT_MAX)
            continue;
        const auto pid = static_cast<pid_t>(temporary->pid);
        if (pid == ::getpid() || ::kill(pid, 0) == 0 || errno != ESRCH)
            continue;  // its save may still be under way
        if (abandonedFile(folder, entry->d_name))
            ::unlinkat(::dirfd(folder), entry->d_name, 0);
    }
    ::closedir(folder);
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

// The whole of the open file's `size` bytes, or the error that kept them back.
int readAllAt(int fd, std::string& out, std::size_t size)
{
    out.resize(size);
    std::size_t done = 0;
    while (done < size) {
        const ssize_t n = ::pread(fd, out.data() + done, size - done, static_cast<off_t>(done));
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return errno;
        if (n == 0)
            return EIO;  // shorter than it was a moment ago: nothing sure to put back
        done += static_cast<std::size_t>(n);
    }
    return 0;
}

// Puts `text` over the open file's content. The old content is read whole
// first, or nothing is written, so a failed write can put it back; room for a
// longer text is taken before anything is overwritten. Returns 0 or the error.
int replaceContent(int fd, std::string_view text)
{
    struct stat st {};
    if (::fstat(fd, &st) != 0)
        return errno;
    const auto oldSize = static_cast<std::size_t>(st.st_size);
    std::string old;
    try {
        if (const int error = readAllAt(fd, old, oldSize))
            return error;
    } catch (const std::bad_alloc&) {
        return ENOMEM;
    }
    if (text.size() > oldSize && ::fallocate(fd, FALLOC_FL_KEEP_SIZE, 0, static_cast<off_t>(text.size())) != 0
        && errno != EOPNOTSUPP && errno != ENOSYS)
        return errno;
    if (writeAllAt(fd, text, 0) && ::ftruncate(fd, static_cast<off_t>(text.size())) == 0 && ::fsync(fd) == 0)
        return 0;
    const int error = errno;
    (void)writeAllAt(fd, old, 0);
    (void)::ftruncate(fd, static_cast<off_t>(oldSize));
    (void)::fsync(fd);
    return error;
}

std::string procPathOf(int fd) { return "/proc/self/fd/" + std::to_string(fd); }

// An unnamed file gets its name through /proc, which a minimal container or a
// chroot may lack; the named temporary then does instead.
bool nameableThroughProc(int fd)
{
    struct stat st {};
    return ::lstat(procPathOf(fd).c_str(), &st) == 0;
}

// Once the rename is done the new bytes are the file's: a folder that cannot be
// opened or synced then takes nothing back, so this only tries.
void syncDirectory(const std::string& dir)
{
    const int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return;
    (void)::fsync(fd);
    ::close(fd);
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
        // A file the user may not write is refused, as opening it for writing would be.
        if (::faccessat(AT_FDCWD, m_target.c_str(), W_OK, AT_EACCESS) != 0)
            return std::strerror(errno);
        // Renaming over one name would part it from its other links.
        if (st.st_nlink > 1)
            return openInPlace();
    }
    removeStaleTemporaries(m_dir, nameOf(m_target));
    return openTemporary();
}

std::string FileSave::openTemporary()
{
    // An unnamed file: a save killed before it is named leaves nothing behind.
    m_fd = ::open(m_dir.c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, m_exists ? 0600 : m_newFileMode);
    m_way = Way::Temporary;
    if (m_fd >= 0 && !nameableThroughProc(m_fd)) {
        ::close(m_fd);
        m_fd = -1;
        errno = EOPNOTSUPP;
    }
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
    // Read and write: what cannot be read back cannot be put back.
    m_fd = ::open(m_target.c_str(), O_RDWR | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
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
        const std::string self = procPathOf(m_fd);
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
    syncDirectory(m_dir);
    return {};
}

std::string saveFile(const std::string& path, std::string_view bytes, mode_t newFileMode)
{
    FileSave save;
    std::string why = save.open(path, newFileMode);
    return why.empty() ? save.commit(bytes) : why;
}

} // namespace common
