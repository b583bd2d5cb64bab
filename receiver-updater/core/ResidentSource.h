#pragma once
// Where the resident loader image comes from: the first of the candidate files
// that exists, else the image compiled into the program (when the build embeds one).
#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace omsley {

struct ResidentSource {
    std::vector<std::string> candidates;      // in order of preference
    std::span<const std::uint8_t> embedded;   // empty when none was built in

    enum class Status { Ok, NotFound, Unreadable, Empty };
    struct Result {
        Status status = Status::NotFound;
        std::vector<std::uint8_t> bytes;
        std::string path;   // the file read (or looked for first when none was found)
    };
    Result load() const;
};

// The image embedded at build time (empty unless the build was given one).
std::span<const std::uint8_t> embeddedResident();

} // namespace omsley
