#include "HistoryLogDlg.h"

#include "Latin1Text.h"
#include "SaveFilePicker.h"
#include "core/HistoryFile.h"

#include <QScopedValueRollback>
#include <QTextBlock>
#include <QTextDocument>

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

constexpr const char* kLostCharacters =
    "The log holds characters that have no single byte in the file; they were saved as '?'.\n";

// The log's text as the file takes it: each character its Latin-1 byte, each
// line break (Enter, or Shift+Enter) CR LF. Where the view broke a long
// received line, and that break still stands, the file keeps the line whole.
Latin1Bytes shownLogBytes(const QPlainTextEdit* log)
{
    QString text;
    const QTextDocument* doc = log->document();
    for (QTextBlock block = doc->firstBlock(); block.isValid(); block = block.next()) {
        if (block != doc->firstBlock() && !common::ui::isViewBreak(block))
            text += QStringLiteral("\r\n");
        text += block.text();
    }
    text.replace(QChar::LineSeparator, QStringLiteral("\r\n"));
    return latin1FromQt(text);
}

} // namespace

CHistoryLogDlg::CHistoryLogDlg(TarvikContext& context, tarvik::ConfigRecord& record, common::Notifier& notifier,
                               SaveFilePicker& picker, QWidget* parent)
    : ModelessRequestDlg(context, record, notifier, kTemplate, kIdLog, common::ui::kDeviceLogLineCap, parent),
      m_picker(picker)
{
    for (int id : {kIdStartTime, kIdStopTime, kIdStartDate, kIdStopDate}) {
        m_controls.get<QLineEdit>(id)->setMaxLength(kFieldLength);
        limitToRequestFieldText(m_controls.get<QLineEdit>(id));
    }
    connect(m_controls.get<QPushButton>(kIdRequest), &QPushButton::clicked, this, &CHistoryLogDlg::OnRequest);
    connect(m_controls.get<QPushButton>(kIdSave), &QPushButton::clicked, this, &CHistoryLogDlg::OnSave);
    connect(m_editLog->document(), &QTextDocument::contentsChange, this, [this](int, int removed, int added) {
        if (!m_appending && (removed || added))
            m_logEdited = true;
    });
}

void CHistoryLogDlg::AppendHistoryLog(std::string_view line)
{
    m_logBytes.append(line);
    const QScopedValueRollback<bool> appending(m_appending, true);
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
    const Latin1Bytes log = m_logEdited ? shownLogBytes(m_editLog) : Latin1Bytes{m_logBytes, true};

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
    // The path and the system's reason are text already, not bytes from the tracker.
    const std::string error = tarvik::writeFileAnew(path, log.bytes);
    if (!error.empty())
        m_notifier.message(error);
    else if (!log.lossless)
        m_notifier.message(kLostCharacters);
}
