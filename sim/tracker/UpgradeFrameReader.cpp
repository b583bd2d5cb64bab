/*
 * Parses one &UPDASQ frame at a time from the front of a buffer, by its fixed structure: prefix,
 * admin code, device ID, a one-digit id from 1 to 5, a six-digit length, a payload, a two-digit
 * XOR checksum and CR LF. It reports NeedMore until the frame is complete. It reports Garbage with
 * a count of bytes to skip, or a Frame whose problem names a bad checksum or an oversize frame. It
 * also holds the XOR and hex helpers the tracker's own lines use.
 */
#include "tracker/UpgradeFrameReader.h"

#include <cstdio>

namespace sim {

namespace {

constexpr std::string_view kPrefix = "&UPDASQ,";
constexpr std::size_t kTrackerBuffer = 1349;  // longest frame the tracker takes

bool isDigit(char c) { return c >= '0' && c <= '9'; }
bool isUpperHex(char c) { return isDigit(c) || (c >= 'A' && c <= 'F'); }
int hexValue(char c) { return isDigit(c) ? c - '0' : c - 'A' + 10; }

UpgradeFrameRead needMore() { return {}; }

UpgradeFrameRead garbage(std::string_view input, std::string problem)
{
    // Drop up to the next '&' after the first byte: the next frame may start there.
    const std::size_t next = input.find('&', 1);
    UpgradeFrameRead r;
    r.kind = UpgradeFrameRead::Kind::Garbage;
    // For "xy&UPDASQ," this drops 2 bytes; with no later '&' it drops everything, so garbage
    // always consumes at least one byte.
    r.consumed = next == std::string_view::npos ? input.size() : next;
    r.problem = std::move(problem);
    return r;
}

// A field up to the next comma, starting at pos. Returns false when the comma
// has not arrived yet.
bool field(std::string_view in, std::size_t& pos, std::string& out)
{
    const std::size_t comma = in.find(',', pos);
    if (comma == std::string_view::npos)
        return false;
    out.assign(in.substr(pos, comma - pos));
    // pos moves past the comma, ready for the next field.
    pos = comma + 1;
    return true;
}

} // namespace

std::uint8_t trackerXor(std::string_view bytes)
{
    std::uint8_t x = 0;
    // A plain XOR of every byte: "AB" gives 0x41 ^ 0x42 = 0x03.
    for (char c : bytes)
        x = static_cast<std::uint8_t>(x ^ static_cast<std::uint8_t>(c));
    return x;
}

std::string trackerHex(std::uint8_t value)
{
    char s[3];
    // Two uppercase digits, matching what isUpperHex accepts: 3 gives "03".
    std::snprintf(s, sizeof s, "%02X", value);
    return s;
}

UpgradeFrameRead readUpgradeFrame(std::string_view in)
{
    // Only the bytes that have arrived are compared with the prefix, so "&UPD" waits for more
    // while "&UPX" is garbage at once.
    const std::size_t head = std::min(in.size(), kPrefix.size());
    if (in.substr(0, head) != kPrefix.substr(0, head))
        return garbage(in, "bytes outside a frame");
    if (in.size() < kPrefix.size())
        return needMore();

    UpgradeFrameSeen f;
    std::size_t pos = kPrefix.size();
    if (!field(in, pos, f.adminCode) || !field(in, pos, f.deviceId))
        return in.size() > kTrackerBuffer ? garbage(in, "no field end within the tracker's buffer") : needMore();
    if (in.size() < pos + 2)
        return needMore();
    if (in[pos] < '1' || in[pos] > '5' || in[pos + 1] != ',')
        return garbage(in, "bad update id");
    f.id = in[pos] - '0';
    pos += 2;

    std::size_t bodyEnd = 0;  // one past the last byte the checksum covers
    // The empty data frame has no length or payload: the checksum follows the id directly, as in
    // ",4,HH\r\n".
    if (f.id == 4 && in.size() >= pos + 4 && in[pos + 2] == '\r' && in[pos + 3] == '\n') {
        bodyEnd = pos - 1;  // the empty data frame: the sum runs through the id
    } else {
        if (in.size() < pos + 7)
            return needMore();
        for (std::size_t i = 0; i < 6; ++i)
            if (!isDigit(in[pos + i]))
                return garbage(in, "bad length digits");
        if (in[pos + 6] != ',')
            return garbage(in, "no comma after the length");
        f.hasLength = true;
        // Six checked digits, so "000005" gives 5 and the value is at most 999999.
        f.length = static_cast<std::uint32_t>(std::stoul(std::string(in.substr(pos, 6))));
        pos += 7;
        if (f.id == 3) {
            // For frame 3, the length is the file's total, and the payload is the name up to the
            // next comma.
            if (!field(in, pos, f.payload))
                return in.size() > kTrackerBuffer ? garbage(in, "file name too long") : needMore();
        } else {
            if (f.length > 1024)
                return garbage(in, "payload longer than 1024 bytes");
            // The payload is taken by count, not by searching, so it may hold commas, CR LF or
            // zeros; the byte after it must already be here.
            if (in.size() < pos + f.length + 1)
                return needMore();
            f.payload.assign(in.substr(pos, f.length));
            pos += f.length;
            if (in[pos] != ',')
                return garbage(in, "no comma after the payload");
            ++pos;
        }
        // The checksum covers everything before the comma that precedes it.
        bodyEnd = pos - 1;
    }
    if (in.size() < pos + 4)
        return needMore();
    if (!isUpperHex(in[pos]) || !isUpperHex(in[pos + 1]) || in[pos + 2] != '\r' || in[pos + 3] != '\n')
        return garbage(in, "bad checksum field or line end");
    const int sent = hexValue(in[pos]) * 16 + hexValue(in[pos + 1]);
    f.checksumOk = sent == trackerXor(in.substr(0, bodyEnd));
    f.size = pos + 4;
    // A frame that fails these checks is still a Frame, with its size consumed; the caller decides
    // not to answer it.
    if (!f.checksumOk)
        f.problem = "checksum mismatch in frame " + std::to_string(f.id);
    else if (f.size > kTrackerBuffer)
        f.problem = "frame of " + std::to_string(f.size) + " bytes exceeds the tracker's buffer";

    UpgradeFrameRead r;
    r.kind = UpgradeFrameRead::Kind::Frame;
    r.consumed = f.size;
    r.frame = std::move(f);
    return r;
}

} // namespace sim
