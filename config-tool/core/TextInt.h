#pragma once
// Reading numbers out of configuration texts and NMEA fields.
#include <string_view>

namespace tarvik {

// Optional leading white space, an optional sign, then the digits up to the first
// other character; no digits gives 0. Values beyond int saturate at INT_MIN/INT_MAX.
int toIntSaturating(std::string_view text);

// '0'..'9' only: safe for any byte, unlike isdigit on a plain char.
constexpr bool isDigit(char c) { return c >= '0' && c <= '9'; }

} // namespace tarvik
