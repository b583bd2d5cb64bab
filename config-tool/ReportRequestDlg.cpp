#include "ReportRequestDlg.h"

#include "RequestFieldText.h"
#include "core/SerialComm.h"
#include "core/ToolRequests.h"
#include "ui/LogAppend.h"

#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>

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

CReportRequestDlg::CReportRequestDlg(TarvikContext& context, tarvik::ConfigRecord& record, QWidget* parent)
    : QDialog(parent),
      m_comm(context.comm),
      m_adminCode(context.adminCode),
      m_record(record),
      m_notifier(context.notifier)
{
    setAttribute(Qt::WA_DeleteOnClose);
    m_controls = common::ui::buildDialog(this, kTemplate);
    m_editLog = m_controls.get<QPlainTextEdit>(kIdLog);
    common::ui::prepareLogEdit(m_editLog, common::ui::kDeviceLogLineCap);
    for (int id : {kIdAdminCode, kIdDeviceId})
        limitToRequestFieldText(m_controls.get<QLineEdit>(id));
    connect(m_controls.get<QPushButton>(kIdRequest), &QPushButton::clicked, this, &CReportRequestDlg::OnRequest);
    connect(m_controls.get<QPushButton>(kIdClose), &QPushButton::clicked, this, &CReportRequestDlg::reject);
    m_comm.Directory().Register(static_cast<ReportRequestHandler*>(this));
}

CReportRequestDlg::~CReportRequestDlg() { unregister(); }

void CReportRequestDlg::unregister() { m_comm.Directory().Unregister(static_cast<ReportRequestHandler*>(this)); }

std::string CReportRequestDlg::text(int id) const { return latin1Text(m_controls.get<QLineEdit>(id)); }

void CReportRequestDlg::AppendReportLog(std::string_view line) { common::ui::appendDeviceText(m_editLog, line); }

void CReportRequestDlg::OnRequest()
{
    const std::string adminCode = text(kIdAdminCode);
    const std::string deviceId = text(kIdDeviceId);
    // Checked before anything is stored: a refused request keeps the tool's
    // admin code and device ID as they were.
    if (auto refusal = tarvik::reportRequestRefusal(adminCode, deviceId)) {
        m_notifier.message(*refusal);
        return;
    }
    if (!m_comm.IsOpen()) {
        m_notifier.message(tarvik::request_text::kSerialNotConnected);
        return;
    }
    m_adminCode.SetAdminCode(adminCode);
    m_record.deviceId() = deviceId;
    const std::string line = tarvik::buildReportRequest(adminCode, deviceId);
    (void)m_comm.WriteComm(line);
    common::ui::appendLog(m_editLog, QString::fromLatin1(line.data(), static_cast<qsizetype>(line.size())), true);
}

void CReportRequestDlg::reject()
{
    unregister();
    QDialog::reject();
}
