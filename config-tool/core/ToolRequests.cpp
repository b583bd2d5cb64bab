/*
 * Builds the tool's request lines: a keyword, comma-separated fields stripped of CR and LF, then
 * CRLF. Also picks the message box text that refuses a request, checking in a fixed order and
 * returning the first failure, or nullopt when the request may go.
 */
#include "core/ToolRequests.h"

namespace tarvik {

std::string requestCutShortText(std::size_t sent, std::size_t total)
{
    return "Sending to the tracker failed: " + std::to_string(sent) + " of " + std::to_string(total)
           + " bytes were written.\n";
}

std::string requestField(std::string_view text)
{
    std::string out;
    out.reserve(text.size());
    for (char c : text)
        if (c != '\r' && c != '\n')
            out.push_back(c);
    return out;
}

namespace {

// Example: keyword &REPOSQ with fields "123\r4567" and "ID" gives "&REPOSQ,1234567,ID\r\n".
std::string joinRequest(std::string_view keyword, std::initializer_list<std::string_view> fields)
{
    std::string line(keyword);
    for (std::string_view f : fields) {
        line += ',';
        line += requestField(f);
    }
    line += "\r\n";
    return line;
}

} // namespace

std::string buildHistoryRequest(std::string_view adminCode, std::string_view deviceId, const HistoryRange& range)
{
    return joinRequest("&HISTGQ", {adminCode, deviceId, range.startDate, range.startTime, range.stopDate,
                                   range.stopTime});
}

std::string buildPortControlRequest(std::string_view adminCode, std::string_view deviceId,
                                    std::string_view controlId, std::string_view value)
{
    return joinRequest("&CONTSQ", {adminCode, deviceId, controlId, value});
}

std::string buildReportRequest(std::string_view adminCode, std::string_view deviceId)
{
    return joinRequest("&REPOSQ", {adminCode, deviceId});
}

std::optional<std::string> portControlRefusal(std::string_view typedCode, std::string_view appliedCode)
{
    // The mismatch test comes before the length test, so a wrong code of any length gets the
    // incorrect-code text.
    if (typedCode != appliedCode) {
        const std::string_view pattern = request_text::kAdminCodeIncorrect;
        // The one %s is replaced by hand, so a % in the typed code stays literal text.
        const auto at = pattern.find("%s");
        std::string text(pattern.substr(0, at));
        text.append(typedCode);
        text.append(pattern.substr(at + 2));
        return text;
    }
    // Matching codes must also be exactly 7 characters long; their characters are not checked.
    if (typedCode.size() != 7)
        return std::string(request_text::kAdminCodeMustBe7);
    return std::nullopt;
}

std::optional<std::string> reportRequestRefusal(std::string_view adminCode, std::string_view deviceId)
{
    // The admin code is checked first, so with both empty only its text is shown.
    if (adminCode.empty())
        return std::string(request_text::kAdminCodeNotExist);
    if (deviceId.empty())
        return std::string(request_text::kDeviceIdNotExist);
    return std::nullopt;
}

} // namespace tarvik
