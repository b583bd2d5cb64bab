#pragma once
// The main form's log: its line rules, the saved file, the reports' texts and
// the checks before a start, all without widgets.
#include "core/DMU.h"
#include "core/FileInfo.h"
#include "core/SystemWriteThrU.h"

#include <optional>
#include <string>
#include <vector>

namespace omsley {

// Applies one progress record to the log lines. Returns false when nothing changed.
bool addLogLine(std::vector<std::string>& lines, const TProgressInfo& info);

// The saved log: seven header lines from the stored settings, then the lines; CR LF endings.
std::string savedLogText(const TSets& sets, const TFileInfo& info, const std::vector<std::string>& lines);

// "Firmware version: V (D)" and/or "Bootloader version: V (D)" joined by separator, or "No data".
std::string versionsText(const TReceiverVersions& v, const std::string& separator, bool russian);
// The versions report: versions separated by "\r\r", or "No data".
std::string versionsReportText(const TReceiverVersions& v, bool russian);
// The final report's text for a successful operation.
std::string finalReportText(const TReceiverVersions& v, bool russian);

// The form's values that the checks before a start look at (empty when a box shows nothing).
struct StartValues {
    std::string port;
    std::string protocol;
    std::string rate;
    std::string systemFile;
};
enum class StartCheck { Ok, PortEmpty, ProtocolEmpty, RateEmpty, ResidentFailed, FileEmpty };
// A system image that is its 8-byte header alone: programming it would erase the
// receiver's firmware and write nothing.
inline bool firmwareEmpty(const std::vector<std::uint8_t>& systemImage) { return systemImage.size() <= 8; }
// The boxes' checks in order; the resident loader is asked only when the boxes pass.
template <class LoadResident>
StartCheck checkStartValues(const StartValues& v, LoadResident&& loadResident)
{
    if (v.port.empty()) return StartCheck::PortEmpty;
    if (v.protocol.empty()) return StartCheck::ProtocolEmpty;
    if (v.rate.empty()) return StartCheck::RateEmpty;
    if (!loadResident()) return StartCheck::ResidentFailed;
    if (v.systemFile.empty()) return StartCheck::FileEmpty;
    return StartCheck::Ok;
}

} // namespace omsley
