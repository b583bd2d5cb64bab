#pragma once
// Field access and number reading shared by the NMEA records. Numbers are read
// the same way whatever the user's locale; integers (tarvik::toIntSaturating)
// saturate instead of wrapping.
#include <cstddef>
#include <string>
#include <string_view>

namespace nmea {

inline constexpr std::size_t kMaxFieldLength = 19;
// Sentences this long or longer (CR LF included) are ignored.
inline constexpr std::size_t kMaxSentenceLength = 255;

// Field n (n >= 1) of the sentence: fields are separated by ',' and '*', counted
// from index 1; at most kMaxFieldLength characters, longer ones are cut.
std::string GetField(std::string_view sentence, int n);

// Fields 1 to kMaxFields of a sentence, split once; each follows GetField's rule.
class Fields {
public:
    static constexpr int kMaxFields = 24;
    explicit Fields(std::string_view sentence);
    // Empty for n outside 1..kMaxFields or beyond the sentence.
    std::string_view operator[](int n) const;

private:
    std::string_view m_fields[kMaxFields + 1];
};

// The longest leading decimal number (blanks and sign allowed first); 0 when none.
double ToDouble(std::string_view text);

// The text cut to at most capacity characters: members never grow past their size.
std::string Bounded(std::string_view text, std::size_t capacity);

// True when the sentence passes the checksum and the length limit.
bool Acceptable(std::string_view sentence);

} // namespace nmea
