/*
 * Turns arbitrary bytes into text that can be shown as UTF-8. Well-formed UTF-8 passes through
 * unchanged; anything else is read byte by byte as Latin-1 and re-encoded. NUL bytes become spaces
 * either way. shownPath does this per '/'-separated component, so one badly encoded name does not
 * change how the others are shown.
 */
#include "core/ShownText.h"

#include <cstdint>

namespace pendrax {

namespace {

bool isContinuation(std::uint8_t b)
{
    return (b & 0xC0) == 0x80;
}

// The length of the well-formed sequence at `at`, 0 when there is none: no
// overlong form, no surrogate, nothing beyond U+10FFFF.
std::size_t sequenceLength(std::string_view s, std::size_t at)
{
    const auto byte = [&](std::size_t i) { return static_cast<std::uint8_t>(s[at + i]); };
    const std::uint8_t lead = byte(0);
    std::size_t n = 0;
    std::uint8_t low = 0x80, high = 0xBF;  // the range of the second byte
    if (lead < 0x80)
        return 1;
    if (lead >= 0xC2 && lead <= 0xDF) {
        n = 2;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        n = 3;
        // The narrowed second-byte ranges reject overlong forms after E0 and F0, surrogates after
        // ED, and code points above U+10FFFF after F4.
        low = lead == 0xE0 ? 0xA0 : 0x80;
        high = lead == 0xED ? 0x9F : 0xBF;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        n = 4;
        low = lead == 0xF0 ? 0x90 : 0x80;
        high = lead == 0xF4 ? 0x8F : 0xBF;
    } else {
        return 0;
    }
    // A sequence cut short by the end of the input is malformed.
    if (s.size() - at < n || byte(1) < low || byte(1) > high)
        return 0;
    for (std::size_t i = 2; i < n; ++i)
        if (!isContinuation(byte(i)))
            return 0;
    return n;
}

} // namespace

bool isUtf8(std::string_view bytes)
{
    for (std::size_t at = 0; at < bytes.size();) {
        const std::size_t n = sequenceLength(bytes, at);
        if (n == 0)
            return false;
        at += n;
    }
    return true;
}

std::string shownText(std::string_view bytes)
{
    std::string text;
    if (isUtf8(bytes)) {
        text.assign(bytes);
    } else {
        // The output is at most two bytes per input byte.
        text.reserve(bytes.size() * 2);
        for (const char c : bytes) {
            const auto b = static_cast<std::uint8_t>(c);
            if (b < 0x80) {
                text.push_back(c);
            } else {
                // Example: byte 0xE9 becomes C3 A9, the UTF-8 form of U+00E9.
                text.push_back(static_cast<char>(0xC0 | (b >> 6)));
                text.push_back(static_cast<char>(0x80 | (b & 0x3F)));
            }
        }
    }
    for (char& c : text)
        if (c == '\0')
            c = ' ';
    return text;
}

std::string shownPath(std::string_view path)
{
    std::string text;
    for (std::size_t from = 0;;) {
        const std::size_t slash = path.find('/', from);
        text += shownText(path.substr(from, slash == std::string_view::npos ? slash : slash - from));
        if (slash == std::string_view::npos)
            return text;
        text += '/';
        from = slash + 1;
    }
}

} // namespace pendrax
