#include "core/NmeaFields.h"

#include "nmea/NmeaChecksum.h"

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

// Hands fields 1, 2, ... of the sentence to take(n, field) until it returns
// false. Field n begins after the n-th ',' or '*' counted from index 1 and ends
// before the next one; it is cut at kMaxFieldLength. A NUL ends the sentence.
template <class Take>
void scanFields(std::string_view sentence, Take take)
{
    sentence = sentence.substr(0, sentence.find('\0'));
    int n = 0;
    std::size_t pos = sentence.find_first_of(",*", 1);
    while (pos != std::string_view::npos) {
        std::size_t end = sentence.find_first_of(",*", pos + 1);
        const std::size_t length = (end == std::string_view::npos ? sentence.size() : end) - pos - 1;
        if (!take(++n, sentence.substr(pos + 1, std::min(length, kMaxFieldLength))))
            return;
        pos = end;
    }
}

} // namespace

Fields::Fields(std::string_view sentence)
{
    scanFields(sentence, [this](int n, std::string_view field) {
        m_fields[n] = field;
        return n < kMaxFields;
    });
}

std::string_view Fields::operator[](int n) const
{
    return n >= 1 && n <= kMaxFields ? m_fields[n] : std::string_view{};
}

std::string GetField(std::string_view sentence, int n)
{
    std::string out;
    scanFields(sentence, [&](int i, std::string_view field) {
        if (i == n)
            out = field;
        return i < n;
    });
    return out;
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
