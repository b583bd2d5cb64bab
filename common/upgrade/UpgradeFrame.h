#pragma once
// The &UPDASQ upgrade frame, as pure functions over bytes. Both programs that
// send firmware (over a serial line and over TCP) build their frames here.
//
// Layout: "&UPDASQ," admin "," device "," id "," 6-digit length "," payload ","
// then the XOR of every byte from '&' through the last payload byte as two
// upper-case hex digits, then CR LF. A data frame without payload drops the
// length, the payload and their commas ("&UPDASQ,<a>,<d>,4,HH\r\n"). The payload
// is copied raw: data blocks may hold commas, CR, LF or zero bytes.
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace upgrade {

enum class UpdateId : std::uint8_t {
    FileName = 1,  // payload: the file name; length: its length
    Ack = 2,       // payload "A"
    FileInfo = 3,  // payload: the file name; length: the file's total length
    Data = 4,      // payload: 1 to 1024 file bytes, or none
    End = 5,       // payload "END"
};

inline constexpr std::size_t kMaxDataBlock = 1024;
// The tracker's receive buffer: 1350 bytes including a terminating zero.
inline constexpr std::size_t kMaxFrameBytes = 1349;
// 24 bytes of fixed text (keyword, six commas, id, six length digits, checksum, CR LF).
inline constexpr std::size_t kFrameOverhead = 24;
// Admin code + device ID + payload together.
inline constexpr std::size_t kMaxVariableBytes = kMaxFrameBytes - kFrameOverhead;  // 1325
// The largest firmware file: its length must fit the six length digits.
inline constexpr std::uint32_t kMaxFileBytes = 999'999;

// The XOR of the bytes; 0 for none.
std::uint8_t xorChecksum(std::span<const std::uint8_t> bytes);
// Two upper-case hex digits, high nibble first.
std::string byteToHex(std::uint8_t value);
// Exactly `digits` decimal characters, zero-padded. The value must be below
// 10^digits (callers check); digits is 1 to 9.
std::string toDecimalDigits(std::uint32_t value, int digits);

// A built frame, or why it was refused (nothing to send then).
struct FrameBuild {
    std::vector<std::uint8_t> bytes;
    std::string error;
    bool ok() const { return error.empty(); }
};

// The general builder: `lengthField` goes into the six digits (the payload's
// length, except in frame 3 where it is the file's total length). Refuses a
// length above 999,999 and a frame longer than kMaxFrameBytes.
FrameBuild buildFrame(UpdateId id, std::string_view adminCode, std::string_view deviceId,
                      std::uint32_t lengthField, std::span<const std::uint8_t> payload);

FrameBuild buildFileNameFrame(std::string_view adminCode, std::string_view deviceId, std::string_view fileName);
FrameBuild buildAckFrame(std::string_view adminCode, std::string_view deviceId);
FrameBuild buildFileInfoFrame(std::string_view adminCode, std::string_view deviceId, std::uint32_t totalLength,
                              std::string_view fileName);
// An empty block gives the data frame without length and payload (the tracker's
// end-of-data marker after a file of k*1024 bytes). Blocks above 1024 are refused.
FrameBuild buildDataFrame(std::string_view adminCode, std::string_view deviceId, std::span<const std::uint8_t> block);
FrameBuild buildEndFrame(std::string_view adminCode, std::string_view deviceId);

// Empty when admin code, device ID and file name fit every frame of a transfer
// (a full data block included); else the message to show.
std::string checkFrameLimits(std::string_view adminCode, std::string_view deviceId, std::string_view fileName);

// The tracker's reply status: the character at index 15 as a decimal digit; a
// non-digit, or a line too short to have index 15, reads as 0.
int updasrStatus(std::string_view line);

// The file name a tracker's request asks for: the text between the fifth and the
// sixth comma. Nothing when the line has fewer than six commas.
std::optional<std::string> updasqRequestedName(std::string_view line);

// Texts shared by both programs (log lines are appended unchanged).
inline constexpr const char* kTextLengthDiffers = "sending length differ total length";
inline constexpr const char* kTextNoReply = "Flash Upgrade Failed : there is not responsed data\r\n";
inline constexpr const char* kTextComplete = "Complete flash upgrade\r\n";
inline constexpr const char* kTextNoImage = "No firmware file is loaded: nothing was sent\n";

std::string sendLogText(UpdateId id);               // "send &UPDASQ (Update ID : %d) \n"
std::string recvLogText(std::string_view line);     // "recv %s"
std::string cutFrameText(UpdateId id);              // a frame that did not go out whole
std::string progressText(std::uint32_t sent, std::uint32_t total);  // "%d / %d bytes"
std::string fileTooLargeText(std::uint64_t size);   // the 999,999-byte limit

} // namespace upgrade
