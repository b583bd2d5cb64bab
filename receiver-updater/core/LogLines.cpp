/*
 * Turns progress reports into log lines, and formats the saved log and the version texts of the
 * reports. addLogLine keeps one line per step by rewriting the last line while reports for the
 * same step arrive. savedLogText puts the settings and the program's file version above those
 * lines.
 */
#include "core/LogLines.h"

namespace omsley {

bool addLogLine(std::vector<std::string>& lines, const TProgressInfo& info)
{
    const std::string line = info.Status.empty() ? info.StepText : info.StepText + " - " + info.Status;
    const std::string last = lines.empty() ? std::string() : lines.back();
    // A report identical to the last line adds nothing; the result says whether lines changed.
    if (line == last)
        return false;
    // A last line containing StepText counts as the same step and is overwritten: "Erase - 10%"
    // followed by Erase with status "20%" becomes "Erase - 20%". An empty StepText is found in any
    // line, so it always overwrites.
    if (!lines.empty() && last.find(info.StepText) != std::string::npos)
        lines.back() = line;
    else
        lines.push_back(line);
    return true;
}

std::string savedLogText(const TSets& sets, const TFileInfo& info, const std::vector<std::string>& lines)
{
    // Only ResetType 0 is written as auto; the 33 dashes separate the settings header from the log
    // lines.
    std::vector<std::string> all = {
        "Com port = " + sets.ComPort,
        sets.ResetType == 0 ? "Reset = auto" : "Reset = manual",
        "Baud rate = " + sets.ComRate,
        "Protocol = " + sets.Protocol,
        "File = " + FileNameOf(sets.SystemFile),
        "FWU ver = " + info.StringInfo.FileVersion,
        std::string(33, '-'),
    };
    all.insert(all.end(), lines.begin(), lines.end());
    std::string out;
    for (const auto& l : all)
        out += l + "\r\n";
    return out;
}

std::string versionsText(const TReceiverVersions& v, const std::string& separator, bool russian)
{
    std::string out;
    // Either version is left out when empty, and the separator appears only when both are present.
    if (!v.Firmware.Version.empty())
        out = text(TextId::FirmwareVersion, russian) + v.Firmware.Version + " (" + v.Firmware.Date + ")";
    if (!v.Bootloader.Version.empty()) {
        if (!out.empty())
            out += separator;
        out += text(TextId::BootloaderVersion, russian) + v.Bootloader.Version + " (" + v.Bootloader.Date + ")";
    }
    return out;
}

std::string versionsReportText(const TReceiverVersions& v, bool russian)
{
    // Two carriage returns separate the firmware and bootloader texts here.
    const std::string versions = versionsText(v, "\r\r", russian);
    // The report has no Russian twin of its "No data".
    return versions.empty() ? text(TextId::NoData, false) : versions;
}

std::string finalReportText(const TReceiverVersions& v, bool russian)
{
    const std::string versions = versionsText(v, "\r", russian);
    // The success text comes first, then a blank line and the versions joined by a single carriage
    // return.
    std::string out = ResultText(ResultSuccess, russian);
    if (!versions.empty())
        out += "\r\r" + versions;
    return out;
}

} // namespace omsley
