/*
 * Sorts one line received from a tracker into a request, a reply or any other line.
 */
#include "core/TrackerLine.h"

namespace pendrax {

LineKind classifyLine(std::string_view line)
{
    const std::size_t comma = line.find(',');
    // With no comma the keyword stays empty and matches nothing, so the line is Other.
    const std::string_view keyword = comma == std::string_view::npos ? std::string_view{} : line.substr(0, comma);
    if (keyword.find("&UPDASQ") != std::string_view::npos)
        return LineKind::Request;
    if (keyword.find("&UPDASR") != std::string_view::npos)
        return LineKind::Reply;
    return LineKind::Other;
}

} // namespace pendrax
