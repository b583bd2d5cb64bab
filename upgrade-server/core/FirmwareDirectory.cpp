#include "core/FirmwareDirectory.h"

#include "core/ShownText.h"
#include "platform/FileDescriptor.h"
#include "upgrade/UpgradeTransfer.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <system_error>
#include <unistd.h>

namespace pendrax {

namespace {

using common::FileDescriptor;

char lowerAscii(char c)
{
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

bool isRegularFile(const std::filesystem::directory_entry& entry)
{
    std::error_code ec;
    return entry.is_regular_file(ec);  // follows links the operator placed here
}

// Where a path really leads, every link followed; empty when it leads nowhere.
std::filesystem::path resolved(const std::filesystem::path& path)
{
    std::error_code ec;
    std::filesystem::path real = std::filesystem::canonical(path, ec);
    return ec ? std::filesystem::path{} : real;
}

// `path` and `directory` both resolved.
bool isInside(const std::filesystem::path& path, const std::filesystem::path& directory)
{
    if (path.empty() || directory.empty())
        return false;
    const auto [d, p] = std::mismatch(directory.begin(), directory.end(), path.begin(), path.end());
    return d == directory.end() && p != path.end();
}

std::string lowerAscii(std::string text)
{
    for (char& c : text)
        c = lowerAscii(c);
    return text;
}

// Name order whatever the case; names that differ only in case go by their bytes.
bool nameOrder(const std::filesystem::path& a, const std::filesystem::path& b)
{
    const std::string x = a.filename().string(), y = b.filename().string();
    const std::string lx = lowerAscii(x), ly = lowerAscii(y);
    return lx != ly ? lx < ly : x < y;
}

// Loads the file that `path` leads to if it lies inside `directory` (resolved).
// The file is held open while its place is checked, so a link changed meanwhile
// cannot lead the read elsewhere.
FirmwareDirectory::Result loadFirmwareInside(const std::filesystem::path& path, const std::filesystem::path& directory)
{
    FirmwareDirectory::Result result;
    const FileDescriptor fd(::open(path.c_str(), O_PATH | O_CLOEXEC));
    if (fd.get() < 0) {
        const int error = errno;
        result.status = FirmwareDirectory::Status::OpenFailed;
        result.reason = shownPath(path.string()) + ": " + std::strerror(error);
        return result;
    }
    const std::string held = "/proc/self/fd/" + std::to_string(fd.get());
    if (!isInside(resolved(held), directory)) {
        result.status = FirmwareDirectory::Status::Outside;
        return result;
    }
    result = loadFirmware(held);
    if (result.status == FirmwareDirectory::Status::Found)
        result.image.path = path.string();
    const std::string shown = shownPath(path.string());
    for (std::size_t at = result.reason.find(held); at != std::string::npos; at = result.reason.find(held))
        result.reason.replace(at, held.size(), shown);
    return result;
}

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
    // Only what resolves inside the directory is served: a link may lead elsewhere.
    const std::filesystem::path directory = resolved(m_directory);
    std::vector<std::filesystem::path> matches;
    std::error_code ec;
    for (std::filesystem::directory_iterator it(m_directory, ec), end; !ec && it != end; it.increment(ec)) {
        const std::string entryName = it->path().filename().string();
        if (!wildcardMatch(name, entryName) || !isRegularFile(*it) || !isInside(resolved(it->path()), directory))
            continue;
        if (entryName == name)
            return loadFirmwareInside(it->path(), directory);  // the exact entry wins over other matches
        matches.push_back(it->path());
    }
    if (matches.empty()) {
        result.status = Status::NotFound;
        return result;
    }
    return loadFirmwareInside(*std::min_element(matches.begin(), matches.end(), nameOrder), directory);
}

FirmwareDirectory::Result loadFirmware(const std::filesystem::path& path)
{
    FirmwareDirectory::Result result;
    upgrade::ImageRead read = upgrade::readFirmwareImage(path.string());
    if (!read.ok()) {
        result.status = read.tooLarge ? FirmwareDirectory::Status::TooLarge : FirmwareDirectory::Status::OpenFailed;
        result.reason = std::move(read.error);
        return result;
    }
    result.status = FirmwareDirectory::Status::Found;
    result.image.path = path.string();
    result.image.bytes = std::move(read.bytes);
    return result;
}

} // namespace pendrax
