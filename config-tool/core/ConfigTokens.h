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

// Hands out the pieces of a split reply or file in order, from `start`. Past
// the last one it reports the truncation once, naming the first field missing
// ("<source> is truncated: <name> and the fields after it are missing").
class TokenCursor {
public:
    enum class LineEnds { Kept, Trimmed };  // CR and LF at the end of a piece

    TokenCursor(const Tokens& tokens, ParsedConfig& out, std::size_t start, std::string_view source,
                LineEnds lineEnds = LineEnds::Kept)
        : m_tokens(tokens), m_out(out), m_pos(start), m_source(source), m_lineEnds(lineEnds) {}

    // The next piece; nullopt at the end.
    std::optional<std::string> next(std::string_view nameIfMissing);
    // The value of the pair for `code` at the current position; nullopt after a
    // mismatch ("Error in <key> \n", one piece used) or at the end.
    std::optional<std::string> pair(int code);
    // Passes over n pieces; false at the end.
    bool skip(std::size_t n, std::string_view nameIfMissing);
    bool exhausted() const { return m_pos >= m_tokens.pieces.size(); }

private:
    bool available(std::string_view name);

    const Tokens& m_tokens;
    ParsedConfig& m_out;
    std::size_t m_pos;
    std::string_view m_source;
    LineEnds m_lineEnds;
};

// Writes what `parsed` holds into the record: fields, counters, areas.
void applyParsedConfig(ConfigRecord& record, const ParsedConfig& parsed);

} // namespace tarvik
