#include "core/NmeaFields.h"

#include "core/NmeaChecksum.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>

namespace nmea {

namespace {

bool isBlank(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

// Skips leading blanks and one sign; returns true for a minus.
bool takeSign(std::string_view& text)
{
    std::size_t i = 0;
    while (i < text.size() && isBlank(text[i]))
        ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
        negative = text[i] == '-';
        ++i;
    }
    text.remove_prefix(i);
    return negative;
}

} // namespace

Fields::Fields(std::string_view sentence)
{
    sentence = sentence.substr(0, sentence.find('\0'));
    // Field n begins after the n-th separator counted from index 1.
    std::size_t pos = 1;
    int n = 0;
    while (pos < sentence.size() && n < kMaxFields) {
        if (sentence[pos] == ',' || sentence[pos] == '*') {
            ++n;
            std::size_t end = pos + 1;
            while (end < sentence.size() && sentence[end] != ',' && sentence[end] != '*')
                ++end;
            m_fields[n] = sentence.substr(pos + 1, std::min(end - pos - 1, kMaxFieldLength));
            pos = end;
        } else {
            ++pos;
        }
    }
}

std::string_view Fields::operator[](int n) const
{
    return n >= 1 && n <= kMaxFields ? m_fields[n] : std::string_view{};
}

std::string GetField(std::string_view sentence, int n)
{
    if (n < 1)
        return {};
    sentence = sentence.substr(0, sentence.find('\0'));
    std::size_t pos = 1;
    int separators = 0;
    while (pos < sentence.size() && separators < n) {
        if (sentence[pos] == ',' || sentence[pos] == '*')
            ++separators;
        ++pos;
    }
    if (separators < n)
        return {};
    std::size_t end = sentence.find_first_of(",*", pos);
    if (end == std::string_view::npos)
        end = sentence.size();
    return Bounded(sentence.substr(pos, end - pos), kMaxFieldLength);
}

double ToDouble(std::string_view text)
{
    const bool negative = takeSign(text);
    if (text.empty() || text.front() == '+' || text.front() == '-')
        return 0.0;
    double value = 0.0;
    const auto [ptr, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (ec == std::errc::invalid_argument)
        return 0.0;
    if (ec == std::errc::result_out_of_range) {
        // Too large saturates to infinity, too small to zero.
        const std::string_view number(text.data(), static_cast<std::size_t>(ptr - text.data()));
        const std::size_t e = number.find_first_of("eE");
        const bool tiny = e != std::string_view::npos && e + 1 < number.size() && number[e + 1] == '-';
        value = tiny ? 0.0 : std::numeric_limits<double>::infinity();
    }
    return negative ? -value : value;
}

std::string Bounded(std::string_view text, std::size_t capacity)
{
    return std::string(text.substr(0, capacity));
}

bool Acceptable(std::string_view sentence)
{
    sentence = sentence.substr(0, sentence.find('\0'));
    return CNmeaChecksum::CheckSentence(sentence) == 0 && sentence.size() < kMaxSentenceLength;
}

} // namespace nmea
