#pragma once
// Splitting a configuration line or file at its commas, and the value object a
// configuration reader produces before anything is applied to the record.
#include "core/ConfigRecord.h"

#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace tarvik {

inline constexpr std::size_t kMaxTokens = 300;
inline constexpr std::string_view kTooManyTokens = "separated string numbers exceeds max number\n";

struct Tokens {
    std::vector<std::string_view> pieces;  // views into the split text; at most kMaxTokens
    bool overflowed = false;               // pieces beyond kMaxTokens were dropped
};

// Every comma ends a piece; empty pieces count, a trailing comma gives an empty
// last piece and an empty text one empty piece.
Tokens splitTokens(std::string_view text);

// One geofence area as a reader found it; a text it could not read stays empty (nullopt).
struct ParsedArea {
    std::array<std::optional<std::string>, 2> latitude, northSouth, longitude, eastWest;  // [corner]
};

// What a configuration reader took from a line or file, in reading order. Applying
// it changes only what it holds: a field the input lacked keeps its value.
struct ParsedConfig {
    std::vector<std::pair<int, std::string>> fields;  // code, value (control fields and record-only ones)
    std::optional<int> inOut;                         // from field 71
    std::optional<int> validNumber;                   // from field 72, as read (may be outside 0..10)
    std::vector<ParsedArea> areas;                    // areas 0.. (at most ten)
    std::vector<std::string> reports;                 // mismatches, truncation, too many pieces
    bool truncated = false;

    const std::string* value(int code) const
    {
        for (const auto& [c, v] : fields)
            if (c == code)
                return &v;
        return nullptr;
    }
};

// Writes what `parsed` holds into the record: fields, counters, areas.
void applyParsedConfig(ConfigRecord& record, const ParsedConfig& parsed);

} // namespace tarvik
