/*
 * Builds &UPDASQ frames as bytes, reads the two fields the programs need from tracker lines, and
 * holds the shared log and error texts. Every builder goes through assemble(), which checks the
 * length field and the frame size before writing anything. A FrameBuild therefore holds either
 * bytes or an error. The checksum covers everything written before its own comma.
 */
#include "upgrade/UpgradeFrame.h"

#include <string>

namespace upgrade {

namespace {

// The span is a view over the text's bytes, not a copy, so the text must outlive it.
std::span<const std::uint8_t> asBytes(std::string_view text)
{
    return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

FrameBuild refused(std::string message)
{
    FrameBuild f;
    f.error = std::move(message);
    return f;
}

std::string frameTooLongText(std::size_t size)
{
    return "Upgrade frame of " + std::to_string(size) + " bytes is longer than the tracker accepts (" +
           std::to_string(kMaxFrameBytes) + " bytes): admin code, device ID and file name are too long. " +
           "Nothing was sent.";
}

// Builds the frame; `withLength` false gives the data frame without length/payload.
FrameBuild assemble(UpdateId id, std::string_view admin, std::string_view device, bool withLength,
                    std::uint32_t lengthField, std::span<const std::uint8_t> payload)
{
    // The file-size check comes first, so a too-large file is reported as such even when the frame
    // would also be too long.
    if (withLength && lengthField > kMaxFileBytes)
        return refused(fileTooLargeText(lengthField));
    // 16 is the fixed text without the length field: the keyword with its comma (8), the commas
    // after admin and device (2), the id digit (1), the checksum comma (1), two hex digits and CR
    // LF (4). The length adds six digits and two commas. Example: admin "a", device "d" and
    // payload "A" give 16+1+1+8+1 = 27 bytes.
    const std::size_t size = 16 + admin.size() + device.size() + (withLength ? 8 + payload.size() : 0);
    if (size > kMaxFrameBytes)
        return refused(frameTooLongText(size));

    // Assembled as text (payload bytes included as they are), then handed out as bytes.
    std::string out;
    out.reserve(size);
    out += "&UPDASQ,";
    out += admin;
    out += ',';
    out += device;
    out += ',';
    // The id values 1 to 5 each become one ASCII digit.
    out += static_cast<char>('0' + static_cast<int>(id));
    if (withLength) {
        out += ',';
        out += toDecimalDigits(lengthField, 6);
        out += ',';
        // The payload is appended as raw bytes, so commas, CR, LF or zero bytes inside a block
        // pass through unchanged.
        out.append(reinterpret_cast<const char*>(payload.data()), payload.size());
    }
    // The sum is taken before the checksum's comma is added. It covers '&' through the last
    // payload byte, or through the id digit in a data frame without length.
    const std::uint8_t sum = xorChecksum(asBytes(out));
    out += ',';
    out += byteToHex(sum);
    out += "\r\n";
    FrameBuild f;
    f.bytes.assign(out.begin(), out.end());
    return f;
}

} // namespace

std::uint8_t xorChecksum(std::span<const std::uint8_t> bytes)
{
    std::uint8_t sum = 0;
    for (std::uint8_t b : bytes)
        sum ^= b;
    return sum;
}

std::string byteToHex(std::uint8_t value)
{
    static constexpr char digits[] = "0123456789ABCDEF";
    // The high nibble comes first: 0x3C gives "3C".
    return {digits[value >> 4], digits[value & 0x0F]};
}

std::string toDecimalDigits(std::uint32_t value, int digits)
{
    // The string is filled from the right. Example: 42 with 6 digits writes 2 and then 4 into the
    // last two places, and the other four keep their '0', giving "000042".
    std::string out(static_cast<std::size_t>(digits), '0');
    for (int i = digits - 1; i >= 0; --i) {
        out[static_cast<std::size_t>(i)] = static_cast<char>('0' + value % 10);
        value /= 10;
    }
    return out;
}

FrameBuild buildFrame(UpdateId id, std::string_view adminCode, std::string_view deviceId,
                      std::uint32_t lengthField, std::span<const std::uint8_t> payload)
{
    return assemble(id, adminCode, deviceId, true, lengthField, payload);
}

FrameBuild buildFileNameFrame(std::string_view adminCode, std::string_view deviceId, std::string_view fileName)
{
    // Frame 1's length field is the name's own byte count.
    return buildFrame(UpdateId::FileName, adminCode, deviceId, static_cast<std::uint32_t>(fileName.size()),
                      asBytes(fileName));
}

FrameBuild buildAckFrame(std::string_view adminCode, std::string_view deviceId)
{
    return buildFrame(UpdateId::Ack, adminCode, deviceId, 1, asBytes("A"));
}

FrameBuild buildFileInfoFrame(std::string_view adminCode, std::string_view deviceId, std::uint32_t totalLength,
                              std::string_view fileName)
{
    // Frame 3's length field is the whole file's length, not the payload's. The 999,999 check in
    // assemble therefore limits the file size.
    return buildFrame(UpdateId::FileInfo, adminCode, deviceId, totalLength, asBytes(fileName));
}

FrameBuild buildDataFrame(std::string_view adminCode, std::string_view deviceId, std::span<const std::uint8_t> block)
{
    // Refused here because assemble only limits the whole frame, and with short IDs that frame
    // could still hold more than 1024 block bytes.
    if (block.size() > kMaxDataBlock)
        return refused("Upgrade data block of " + std::to_string(block.size()) + " bytes exceeds " +
                       std::to_string(kMaxDataBlock) + " bytes. Nothing was sent.");
    // An empty block takes withLength false, so the frame is 16 bytes plus the two ID lengths.
    if (block.empty())
        return assemble(UpdateId::Data, adminCode, deviceId, false, 0, {});
    return buildFrame(UpdateId::Data, adminCode, deviceId, static_cast<std::uint32_t>(block.size()), block);
}

FrameBuild buildEndFrame(std::string_view adminCode, std::string_view deviceId)
{
    return buildFrame(UpdateId::End, adminCode, deviceId, 3, asBytes("END"));
}

std::string checkFrameLimits(std::string_view adminCode, std::string_view deviceId, std::string_view fileName)
{
    const std::size_t ids = adminCode.size() + deviceId.size();
    const std::size_t withName = ids + fileName.size();
    // There are two checks, each against 1325: the IDs plus a full 1024-byte data block, and the
    // IDs plus the file name. Example: IDs of 301 characters pass the first (301 + 1024 = 1325),
    // and 302 fail it.
    if (ids + kMaxDataBlock <= kMaxVariableBytes && withName <= kMaxVariableBytes)
        return {};
    return "Admin code, device ID and file name are too long for an upgrade frame: admin code and device ID "
           "may take at most " + std::to_string(kMaxVariableBytes - kMaxDataBlock) +
           " characters together, and with the file name at most " + std::to_string(kMaxVariableBytes) + ".";
}

int updasrStatus(std::string_view line)
{
    if (line.size() < 16)
        return 0;
    // Only the one character is read; the line is not split on commas.
    const char c = line[15];
    return (c >= '0' && c <= '9') ? c - '0' : 0;
}

std::optional<std::string> updasqRequestedName(std::string_view line)
{
    std::size_t pos = 0;
    // Each pass moves just past the next comma, so after five passes pos is the first character of
    // the sixth field. Example: "&UPDASQ,a,d,1,000005,f.bin,XX" yields "f.bin".
    for (int comma = 0; comma < 5; ++comma) {
        pos = line.find(',', pos);
        if (pos == std::string_view::npos)
            return std::nullopt;
        ++pos;
    }
    // Without a sixth comma nothing is returned, even when text follows the fifth.
    const std::size_t end = line.find(',', pos);
    if (end == std::string_view::npos)
        return std::nullopt;
    return std::string(line.substr(pos, end - pos));
}

std::string sendLogText(UpdateId id)
{
    return "send &UPDASQ (Update ID : " + std::to_string(static_cast<int>(id)) + ") \n";
}

std::string cutFrameText(UpdateId id)
{
    return "send &UPDASQ (Update ID : " + std::to_string(static_cast<int>(id)) +
           ") failed: the frame did not go out whole\n";
}

std::string recvLogText(std::string_view line)
{
    return "recv " + std::string(line);
}

std::string progressText(std::uint32_t sent, std::uint32_t total)
{
    return std::to_string(sent) + " / " + std::to_string(total) + " bytes";
}

// The size is taken as 64-bit, so a file larger than 32 bits can hold is still printed whole.
std::string fileTooLargeText(std::uint64_t size)
{
    return "The firmware file has " + std::to_string(size) + " bytes; an upgrade can carry at most " +
           std::to_string(kMaxFileBytes) + " bytes.";
}

} // namespace upgrade
