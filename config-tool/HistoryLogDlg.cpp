#include "HistoryLogDlg.h"

#include "SaveFilePicker.h"
#include "core/HistoryFile.h"

#include <filesystem>
#include <system_error>

namespace {

using K = common::ui::ControlKind;
namespace S = common::ui::Style;
using common::ui::kNoId;

constexpr common::ui::ControlSpec kControls[] = {
    {K::Edit, "", CHistoryLogDlg::kIdLog, 11, 9, 426, 158, S::MultiLine | S::VScroll},
    {K::Static, "Start Date: ", kNoId, 10, 173, 33, 8},
    {K::Edit, "", CHistoryLogDlg::kIdStartDate, 44, 171, 62, 12},
    {K::Static, "Stop Date: ", kNoId, 10, 194, 33, 8},
    {K::Edit, "", CHistoryLogDlg::kIdStopDate, 44, 192, 62, 12},
    {K::Static, "Start Time: ", kNoId, 119, 172, 34, 8},
    {K::Edit, "", CHistoryLogDlg::kIdStartTime, 154, 171, 62, 12},
    {K::Static, "Stop Time: ", kNoId, 119, 194, 34, 8},
    {K::Edit, "", CHistoryLogDlg::kIdStopTime, 154, 192, 62, 12},
    {K::PushButton, "REQUEST", CHistoryLogDlg::kIdRequest, 281, 191, 50, 13, S::Flat},
    {K::PushButton, "SAVE", CHistoryLogDlg::kIdSave, 334, 191, 50, 13, S::Flat},
    {K::PushButton, "CLOSE", CHistoryLogDlg::kIdClose, 387, 191, 50, 13, S::Flat},
};
constexpr common::ui::DialogSpec kTemplate{"History Log", "Arial", 9, 447, 220, kControls};

// What the user agrees to before a file is replaced that the save dialog
// did not ask about (".txt" was added to the chosen name after it).
std::string replaceQuestion(const std::string& path)
{
    return path + " already exists.\nDo you want to replace it?";
}

} // namespace

CHistoryLogDlg::CHistoryLogDlg(TarvikContext& context, tarvik::ConfigRecord& record, common::Notifier& notifier,
                               SaveFilePicker& picker, QWidget* parent)
    : ModelessRequestDlg(context, record, notifier, kTemplate, kIdLog, 0, parent),
      m_picker(picker)
{
    for (int id : {kIdStartTime, kIdStopTime, kIdStartDate, kIdStopDate}) {
        m_controls.get<QLineEdit>(id)->setMaxLength(kFieldLength);
        limitToRequestFieldText(m_controls.get<QLineEdit>(id));
    }
    connect(m_controls.get<QPushButton>(kIdRequest), &QPushButton::clicked, this, &CHistoryLogDlg::OnRequest);
    connect(m_controls.get<QPushButton>(kIdSave), &QPushButton::clicked, this, &CHistoryLogDlg::OnSave);
}

void CHistoryLogDlg::AppendHistoryLog(std::string_view line)
{
    m_logBytes.append(line);
    common::ui::appendDeviceText(m_editLog, line);
}

void CHistoryLogDlg::OnRequest()
{
    if (!portOpenOrSay())
        return;
    m_record.m_strHistStartTime = text(kIdStartTime);
    m_record.m_strHistStopTime = text(kIdStopTime);
    m_record.m_strHistStartDate = text(kIdStartDate);
    m_record.m_strHistStopDate = text(kIdStopDate);
    const tarvik::HistoryRange range{m_record.m_strHistStartDate, m_record.m_strHistStartTime,
                                     m_record.m_strHistStopDate, m_record.m_strHistStopTime};
    sendOrSay(tarvik::buildHistoryRequest(m_adminCode.AdminCode(), m_record.deviceId(), range));
}

void CHistoryLogDlg::OnSave()
{
    // Taken before the save dialog: lines arriving meanwhile are not saved.
    const std::string bytes = m_logBytes;

    const auto chosen = m_picker.PickSaveFile();
    if (!chosen)
        return;
    const std::string path = tarvik::historySaveName(*chosen);
    std::error_code ec;
    if (path != *chosen && std::filesystem::exists(path, ec)) {
        const common::BoxRequest ask{replaceQuestion(path), {}, common::BoxIcon::Question, common::BoxButtons::YesNo,
                                     common::BoxResult::No};
        if (m_notifier.show(ask) != common::BoxResult::Yes)
            return;
    }
    const std::string error = tarvik::writeFileAnew(path, bytes);
    if (!error.empty())
        m_notifier.message(boxTextFromLatin1(error));
}
