#pragma once
// The firmware directory. A name that a tracker sends selects a regular file of
// this one directory: it is never joined into a path. Names holding a path
// ('/', '\', NUL or "..") are refused; '*' and '?' match like the trackers'
// original server did, ASCII case-insensitively, the first match in name order
// served (case-insensitive, ties by bytes; an entry equal to the name itself
// comes first). Only files that resolve inside the directory are served: a link
// there that leads outside it is not.
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace pendrax {

// True for '*', '?' (and any other character) matching `name`, ignoring ASCII case.
bool wildcardMatch(std::string_view pattern, std::string_view name);

// '/', '\', NUL, an empty name, "." or "..".
bool isUnsafeFileName(std::string_view name);

struct FirmwareImage {
    std::string path;
    std::vector<std::uint8_t> bytes;  // a snapshot: the file may change on disk meanwhile
};

class FirmwareDirectory {
public:
    enum class Status { Found, UnsafeName, NotFound, OpenFailed, TooLarge, Outside };
    struct Result {
        Status status = Status::NotFound;
        FirmwareImage image;  // when Found
        std::string reason;   // when OpenFailed or TooLarge: what to tell the user, the path as
                              // shownPath() shows it (Outside: the file moved out from under its
                              // name while being opened)
    };

    explicit FirmwareDirectory(std::filesystem::path directory);

    // The directory as shown to the user, with its trailing separator.
    std::string displayText() const;
    const std::filesystem::path& path() const { return m_directory; }
    bool exists() const;

    Result find(std::string_view name) const;

private:
    std::filesystem::path m_directory;
};

// Reads a regular file of at most upgrade::kMaxFileBytes bytes without blocking
// on FIFOs or devices. Used by find(); public for the benchmark and tests.
FirmwareDirectory::Result loadFirmware(const std::filesystem::path& path);

} // namespace pendrax
