#pragma once
// The requests of the History Log, Port Control and Report Request dialogs:
// their lines, the checks before sending and their message texts. Pure
// functions; the dialogs send and store.
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace tarvik {

namespace request_text {
inline constexpr const char* kSerialNotConnected = "Serial is not connected";
inline constexpr const char* kAdminCodeIncorrect = "Admin Code is incorrect. [%s]";  // the typed code only
inline constexpr const char* kAdminCodeMustBe7 = "Admin Code is must be 7 digits.\n";
inline constexpr const char* kAdminCodeNotExist = "Admin Code is not exist";
inline constexpr const char* kDeviceIdNotExist = "Device id is not exist";
} // namespace request_text

// What the user is told when the tracker took only part of a request (XOFF
// held the line past the write deadline): "Sending to the tracker failed:
// <sent> of <total> bytes were written.\n".
std::string requestCutShortText(std::size_t sent, std::size_t total);

// A request field as it goes on the line: CR and LF removed, so that a field
// can never end the line early and smuggle in a second command.
std::string requestField(std::string_view text);

struct HistoryRange {
    std::string startDate;  // edit 1095
    std::string startTime;  // edit 1093
    std::string stopDate;   // edit 1096
    std::string stopTime;   // edit 1094
};

// "&HISTGQ,<admin>,<device>,<startDate>,<startTime>,<stopDate>,<stopTime>\r\n"
std::string buildHistoryRequest(std::string_view adminCode, std::string_view deviceId, const HistoryRange& range);
// "&CONTSQ,<admin>,<device>,<control id>,<value>\r\n"
std::string buildPortControlRequest(std::string_view adminCode, std::string_view deviceId,
                                    std::string_view controlId, std::string_view value);
// "&REPOSQ,<admin>,<device>\r\n"
std::string buildReportRequest(std::string_view adminCode, std::string_view deviceId);

// The retyped admin code against the applied one: the box text that refuses
// the request, or nullopt when it may go. The applied code never appears in it.
std::optional<std::string> portControlRefusal(std::string_view typedCode, std::string_view appliedCode);
// The report request's own admin code and device ID: the box text, or nullopt.
std::optional<std::string> reportRequestRefusal(std::string_view adminCode, std::string_view deviceId);

} // namespace tarvik
