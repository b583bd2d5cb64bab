/*
 * Parses a leading signed decimal integer from text, clamping at int's limits instead of
 * overflowing.
 */
#include "core/TextInt.h"

#include <climits>

namespace tarvik {

namespace {
constexpr bool isBlank(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}
} // namespace

int toIntSaturating(std::string_view text)
{
    std::size_t i = 0;
    while (i < text.size() && isBlank(text[i]))
        ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
        negative = text[i] == '-';
        ++i;
    }
    // Accumulate towards the negative side, which holds one more value.
    long long value = 0;
    for (; i < text.size() && isDigit(text[i]); ++i) {
        value = value * 10 - (text[i] - '0');
        // Example: 99999999999 clamps to INT_MIN - 1, which gives INT_MIN when negative and
        // INT_MAX when not, and the long long never overflows.
        if (value < static_cast<long long>(INT_MIN) - 1)
            value = static_cast<long long>(INT_MIN) - 1;  // stays saturated
    }
    if (negative)
        return value < INT_MIN ? INT_MIN : static_cast<int>(value);
    return -value > INT_MAX ? INT_MAX : static_cast<int>(-value);
}

} // namespace tarvik
