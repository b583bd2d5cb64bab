#pragma once
// The tracker's reader of &UPDASQ upgrade frames, written from the device's side
// and sharing nothing with the tool's encoder. Frames are taken apart by their
// structure, never by CR LF: data payloads may hold CR LF, commas and zeros.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace sim {

struct UpgradeFrameSeen {
    int id = 0;
    std::string adminCode;
    std::string deviceId;
    bool hasLength = false;   // false only for the empty data frame
    std::uint32_t length = 0; // the six digits (frame 3: the file's total)
    std::string payload;      // name, "A", raw data or "END"
    std::size_t size = 0;     // whole frame, CR LF included
    bool checksumOk = false;
    std::string problem;      // what is wrong with a frame that parsed (checksum, size)
};

struct UpgradeFrameRead {
    enum class Kind { NeedMore, Frame, Garbage } kind = Kind::NeedMore;
    UpgradeFrameSeen frame;
    std::size_t consumed = 0;  // bytes to drop from the input
    std::string problem;       // for Garbage
};

// Reads one frame from the start of `input`.
UpgradeFrameRead readUpgradeFrame(std::string_view input);

// The tracker's own helpers for the lines it sends.
std::uint8_t trackerXor(std::string_view bytes);
std::string trackerHex(std::uint8_t value);

} // namespace sim
