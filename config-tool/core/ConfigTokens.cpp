/*
 * Splits a comma-separated line into at most kMaxTokens views and lets parsers consume them in
 * order through TokenCursor, which writes reports and the truncation flag into the ParsedConfig it
 * was given. applyParsedConfig then copies a parse result into a ConfigRecord, overwriting only
 * what was read.
 */
#include "core/ConfigTokens.h"

namespace tarvik {

// Every comma ends a piece, so empty pieces are kept: "a,,b," gives "a", "", "b", "", and empty
// text gives one empty piece. Pieces past kMaxTokens are dropped and only flagged.
Tokens splitTokens(std::string_view text)
{
    Tokens out;
    std::size_t pos = 0;
    for (;;) {
        const std::size_t comma = text.find(',', pos);
        const std::string_view piece = text.substr(pos, comma == std::string_view::npos ? std::string_view::npos : comma - pos);
        if (out.pieces.size() < kMaxTokens)
            out.pieces.push_back(piece);
        else
            out.overflowed = true;
        if (comma == std::string_view::npos)
            break;
        pos = comma + 1;
    }
    return out;
}

bool TokenCursor::available(std::string_view name)
{
    if (!exhausted())
        return true;
    // Truncation is reported once per result; later misses return false with no new report.
    if (!m_out.truncated) {
        m_out.truncated = true;
        m_out.reports.push_back(std::string(m_source) + " is truncated: " + std::string(name)
                                + " and the fields after it are missing\n");
    }
    return false;
}

std::optional<std::string> TokenCursor::next(std::string_view nameIfMissing)
{
    if (!available(nameIfMissing))
        return std::nullopt;
    std::string_view piece = m_tokens.pieces[m_pos++];
    if (m_lineEnds == LineEnds::Trimmed)
        while (!piece.empty() && (piece.back() == '\r' || piece.back() == '\n'))
            piece.remove_suffix(1);
    return std::string(piece);
}

// A wrong code costs only its own token: the value after it is left for the next read, so a
// mismatch can shift every later pair.
std::optional<std::string> TokenCursor::pair(int code)
{
    const FieldDef& row = *findField(code);
    const std::string_view name = replyKey(row);
    if (!available(name))
        return std::nullopt;
    if (m_tokens.pieces[m_pos++] != row.codeText) {
        m_out.reports.push_back("Error in " + std::string(name) + " \n");
        return std::nullopt;
    }
    return next(name);
}

bool TokenCursor::skip(std::size_t n, std::string_view nameIfMissing)
{
    for (std::size_t i = 0; i < n; ++i)
        if (!next(nameIfMissing))
            return false;
    return true;
}

// Fields apply in list order, so a code listed twice ends with its later value; areas past ten and
// area values that were not read leave the record unchanged.
void applyParsedConfig(ConfigRecord& r, const ParsedConfig& p)
{
    for (const auto& [code, value] : p.fields)
        r.field(code) = value;
    if (p.inOut)
        r.m_nGeoFenceInOut = *p.inOut;
    if (p.validNumber)
        r.m_nGeoFenceValidNumber = *p.validNumber;
    for (std::size_t i = 0; i < p.areas.size() && i < static_cast<std::size_t>(kGeofenceAreaCount); ++i) {
        const ParsedArea& a = p.areas[i];
        for (std::size_t c = 0; c < 2; ++c) {
            if (a.latitude[c]) r.m_strAreaLatitude[i][c] = *a.latitude[c];
            if (a.northSouth[c]) r.m_strAreaNorthSouth[i][c] = *a.northSouth[c];
            if (a.longitude[c]) r.m_strAreaLongitude[i][c] = *a.longitude[c];
            if (a.eastWest[c]) r.m_strAreaEastWest[i][c] = *a.eastWest[c];
        }
    }
}

} // namespace tarvik
