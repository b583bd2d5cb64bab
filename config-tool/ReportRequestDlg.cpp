/*
 * Builds the Report Request dialog. On REQUEST it reads the admin code and device ID as Latin-1
 * bytes, asks for a refusal, checks the port, then stores both values and sends the line. Replies
 * arrive through AppendReportLog while the dialog is registered. The request itself is logged only
 * after the whole line went out.
 */
#include "ReportRequestDlg.h"

#include "Latin1Text.h"

namespace {

using K = common::ui::ControlKind;
namespace S = common::ui::Style;
using common::ui::kNoId;

constexpr common::ui::ControlSpec kControls[] = {
    {K::Edit, "", CReportRequestDlg::kIdLog, 9, 8, 204, 80, S::MultiLine | S::VScroll},
    {K::Static, "Admin Code: ", kNoId, 10, 93, 43, 12},
    {K::Edit, "", CReportRequestDlg::kIdAdminCode, 56, 91, 71, 12},
    {K::Static, "Device ID: ", kNoId, 19, 108, 34, 12},
    {K::Edit, "", CReportRequestDlg::kIdDeviceId, 56, 106, 71, 12},
    {K::PushButton, "REQUEST", CReportRequestDlg::kIdRequest, 149, 91, 64, 12, S::Flat},
    {K::PushButton, "CLOSE", CReportRequestDlg::kIdClose, 149, 106, 64, 12, S::Flat},
};
constexpr common::ui::DialogSpec kTemplate{"Report Request", "Arial", 9, 223, 127, kControls};

} // namespace

CReportRequestDlg::CReportRequestDlg(TarvikContext& context, tarvik::ConfigRecord& record,
                                     common::Notifier& notifier, QWidget* parent)
    : ModelessRequestDlg(context, record, notifier, kTemplate, kIdLog, common::ui::kDeviceLogLineCap, parent)
{
    for (int id : {kIdAdminCode, kIdDeviceId})
        limitToRequestFieldText(m_controls.get<QLineEdit>(id));
    connect(m_controls.get<QPushButton>(kIdRequest), &QPushButton::clicked, this, &CReportRequestDlg::OnRequest);
}

void CReportRequestDlg::AppendReportLog(std::string_view line) { common::ui::appendDeviceText(m_editLog, line); }

void CReportRequestDlg::OnRequest()
{
    // Both values are read once and used for the check, the store and the line, so all three see
    // the same bytes.
    const std::string adminCode = text(kIdAdminCode);
    const std::string deviceId = text(kIdDeviceId);
    // Checked before anything is stored: a refused request keeps the tool's
    // admin code and device ID as they were.
    if (auto refusal = tarvik::reportRequestRefusal(adminCode, deviceId)) {
        m_notifier.message(*refusal);
        return;
    }
    if (!portOpenOrSay())
        return;
    // The values are stored before sending, so a cut-short send still leaves them as the tool's
    // current admin code and device ID.
    m_adminCode.SetAdminCode(adminCode);
    m_record.deviceId() = deviceId;
    const std::string line = tarvik::buildReportRequest(adminCode, deviceId);
    if (!sendOrSay(line))
        return;
    // Line bytes are shown one character per byte. Only a request that was fully sent reaches the
    // log.
    common::ui::appendLog(m_editLog, latin1ToQt(line), true);
}
