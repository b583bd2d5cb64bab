#include "core/FirmwareDirectory.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <system_error>
#include <unistd.h>

namespace pendrax {

namespace {

char lowerAscii(char c)
{
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

bool isRegularFile(const std::filesystem::directory_entry& entry)
{
    std::error_code ec;
    return entry.is_regular_file(ec);  // follows links the operator placed here
}

class FileDescriptor {
public:
    explicit FileDescriptor(int fd) : m_fd(fd) {}
    ~FileDescriptor()
    {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    FileDescriptor(const FileDescriptor&) = delete;
    FileDescriptor& operator=(const FileDescriptor&) = delete;
    int get() const { return m_fd; }

private:
    int m_fd;
};

} // namespace

bool wildcardMatch(std::string_view pattern, std::string_view name)
{
    // Iterative match with one back-track point: linear in practice, no recursion
    // a long pattern from the network could exhaust.
    std::size_t p = 0, n = 0;
    std::size_t starP = std::string_view::npos, starN = 0;
    while (n < name.size()) {
        if (p < pattern.size() && pattern[p] == '*') {
            starP = p++;
            starN = n;
        } else if (p < pattern.size() && (pattern[p] == '?' || lowerAscii(pattern[p]) == lowerAscii(name[n]))) {
            ++p;
            ++n;
        } else if (starP != std::string_view::npos) {
            p = starP + 1;
            n = ++starN;
        } else {
            return false;
        }
    }
    while (p < pattern.size() && pattern[p] == '*')
        ++p;
    return p == pattern.size();
}

bool isUnsafeFileName(std::string_view name)
{
    if (name.empty() || name == "." || name == "..")
        return true;
    return name.find_first_of(std::string_view("/\\\0", 3)) != std::string_view::npos;
}

FirmwareDirectory::FirmwareDirectory(std::filesystem::path directory) : m_directory(std::move(directory)) {}

std::string FirmwareDirectory::displayText() const
{
    std::string text = m_directory.string();
    if (text.empty() || text.back() != '/')
        text.push_back('/');
    return text;
}

bool FirmwareDirectory::exists() const
{
    std::error_code ec;
    return std::filesystem::is_directory(m_directory, ec);
}

FirmwareDirectory::Result FirmwareDirectory::find(std::string_view name) const
{
    Result result;
    if (isUnsafeFileName(name)) {
        result.status = Status::UnsafeName;
        return result;
    }
    std::vector<std::filesystem::path> matches;
    std::error_code ec;
    for (std::filesystem::directory_iterator it(m_directory, ec), end; !ec && it != end; it.increment(ec)) {
        const std::string entryName = it->path().filename().string();
        if (!wildcardMatch(name, entryName) || !isRegularFile(*it))
            continue;
        if (entryName == name)
            return loadFirmware(it->path());  // the exact entry wins over other matches
        matches.push_back(it->path());
    }
    if (matches.empty()) {
        result.status = Status::NotFound;
        return result;
    }
    return loadFirmware(*std::min_element(matches.begin(), matches.end(),
                                          [](const auto& a, const auto& b) { return a.filename() < b.filename(); }));
}

FirmwareDirectory::Result loadFirmware(const std::filesystem::path& path)
{
    FirmwareDirectory::Result result;
    auto fail = [&](FirmwareDirectory::Status status, std::string reason) {
        result.status = status;
        result.reason = std::move(reason);
        return result;
    };
    FileDescriptor fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY));
    if (fd.get() < 0)
        return fail(FirmwareDirectory::Status::OpenFailed, path.string() + ": " + std::strerror(errno));
    struct stat st {};
    if (::fstat(fd.get(), &st) != 0)
        return fail(FirmwareDirectory::Status::OpenFailed, path.string() + ": " + std::strerror(errno));
    if (!S_ISREG(st.st_mode))
        return fail(FirmwareDirectory::Status::OpenFailed, path.string() + ": not a regular file");
    if (st.st_size > static_cast<off_t>(kMaxFirmwareSize))
        return fail(FirmwareDirectory::Status::TooLarge,
                    path.string() + ": " + std::to_string(st.st_size) +
                        " bytes; a firmware file may hold at most 999999 bytes");

    // Sized by fstat, one byte more to notice a file that grew since; never past the limit + 1.
    std::vector<std::uint8_t> bytes(static_cast<std::size_t>(st.st_size) + 1);
    std::size_t total = 0;
    for (;;) {
        if (total == bytes.size()) {
            if (bytes.size() > kMaxFirmwareSize)
                break;
            bytes.resize(std::min(bytes.size() * 2, kMaxFirmwareSize + 1));
        }
        const ssize_t n = ::read(fd.get(), bytes.data() + total, bytes.size() - total);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return fail(FirmwareDirectory::Status::OpenFailed, path.string() + ": " + std::strerror(errno));
        }
        if (n == 0)
            break;
        total += static_cast<std::size_t>(n);
    }
    if (total > kMaxFirmwareSize)  // grew between fstat and read
        return fail(FirmwareDirectory::Status::TooLarge,
                    path.string() + ": more than 999999 bytes; a firmware file may hold at most 999999 bytes");
    bytes.resize(total);
    result.status = FirmwareDirectory::Status::Found;
    result.image.path = path.string();
    result.image.bytes = std::move(bytes);
    return result;
}

} // namespace pendrax
