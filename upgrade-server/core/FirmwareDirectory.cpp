#include "core/FirmwareDirectory.h"

#include "upgrade/UpgradeTransfer.h"

#include <algorithm>
#include <system_error>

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
