#pragma once
// Reads a user's file whole. Its type is learnt from the path before it is
// opened, so a FIFO or a device named like a file is never opened or waited on;
// only regular files up to the caller's size bound are read. The callers word
// the messages.
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace common {

struct FileRead {
    enum class Failure { None, Open, NotRegular, TooLarge, Read };
    Failure failure = Failure::None;
    int error = 0;           // errno for Open and Read
    std::uint64_t size = 0;  // bytes found: for TooLarge at least this many
    std::vector<std::uint8_t> bytes;

    bool ok() const { return failure == Failure::None; }
    // "No such file or directory", "not a regular file", "larger than N bytes", ...
    std::string reason(std::uint64_t maxBytes) const;
};

FileRead readRegularFile(const std::string& path, std::uint64_t maxBytes);

// Tests only: runs once the path is checked, before the file is opened for
// reading (to put another file in its place there). Not for the program.
void setReadHookBeforeOpen(std::function<void()> hook);

} // namespace common
