/*
 * Builds the KVT Port Control dialog from a fixed control table and limits its four fields to
 * request-field text. On REQUEST it checks the retyped admin code, then the open port, then the
 * send, and keeps nothing before the checks pass. Replies come in through AppendPortControlLog
 * while the dialog is registered as a PortControlHandler. The dispatcher is told the control id
 * only when every byte of the request went out.
 */
#include "KVTPortControlDlg.h"

#include "core/LineDispatcher.h"

namespace {

using K = common::ui::ControlKind;
namespace S = common::ui::Style;
using common::ui::kNoId;

// Each entry gives kind, caption, id, position and size. The group box on the left holds the
// fields and buttons, and the log edit on the right takes the replies.
constexpr common::ui::ControlSpec kControls[] = {
    {K::GroupBox, "KVT Port Control", kNoId, 8, 8, 125, 135},
    {K::Static, "Admin Code: ", kNoId, 13, 29, 43, 12},
    {K::Edit, "", CKVTPortControlDlg::kIdAdminCode, 58, 27, 71, 14},
    {K::Static, "Device ID: ", kNoId, 13, 43, 34, 12},
    {K::Edit, "", CKVTPortControlDlg::kIdDeviceId, 58, 42, 71, 14},
    {K::Static, "Control ID: ", kNoId, 13, 59, 36, 12},
    {K::Edit, "", CKVTPortControlDlg::kIdControlId, 58, 57, 71, 14},
    {K::Static, "Value: ", kNoId, 13, 74, 23, 12},
    {K::Edit, "", CKVTPortControlDlg::kIdValue, 58, 72, 71, 14},
    {K::PushButton, "REQUEST", CKVTPortControlDlg::kIdRequest, 11, 108, 118, 15, S::Flat},
    {K::PushButton, "CLOSE", CKVTPortControlDlg::kIdClose, 11, 124, 118, 15, S::Flat},
    {K::Edit, "", CKVTPortControlDlg::kIdLog, 136, 8, 263, 135, S::MultiLine | S::VScroll},
};
constexpr common::ui::DialogSpec kTemplate{"KVT Port Control", "Arial", 9, 410, 151, kControls};

} // namespace

CKVTPortControlDlg::CKVTPortControlDlg(TarvikContext& context, tarvik::ConfigRecord& record,
                                       common::Notifier& notifier, QWidget* parent)
    : ModelessRequestDlg(context, record, notifier, kTemplate, kIdLog, common::ui::kDeviceLogLineCap, parent),
      m_dispatcher(context.dispatcher)
{
    // Commas and control characters are refused as they are typed, so each value stays a single
    // field of the comma-separated request line.
    for (int id : {kIdAdminCode, kIdDeviceId, kIdControlId, kIdValue})
        limitToRequestFieldText(m_controls.get<QLineEdit>(id));
    connect(m_controls.get<QPushButton>(kIdRequest), &QPushButton::clicked, this, &CKVTPortControlDlg::OnRequest);
}

void CKVTPortControlDlg::AppendPortControlLog(std::string_view line)
{
    common::ui::appendDeviceText(m_editLog, line);
}

void CKVTPortControlDlg::OnRequest()
{
    // A refused request changes nothing: the record takes the values only
    // when the request goes out.
    if (auto refusal = tarvik::portControlRefusal(text(kIdAdminCode), m_adminCode.AdminCode())) {
        m_notifier.message(boxTextFromLatin1(*refusal));
        return;
    }
    if (!portOpenOrSay())
        return;
    // The record is written only after the port check passes, so a closed port also leaves it
    // untouched.
    m_record.deviceId() = text(kIdDeviceId);
    m_record.m_strControlId = text(kIdControlId);
    m_record.m_strControlValue = text(kIdValue);
    const std::string line = tarvik::buildPortControlRequest(m_adminCode.AdminCode(), m_record.deviceId(),
                                                             m_record.m_strControlId, m_record.m_strControlValue);
    // A cut-short send returns false, and the dispatcher never hears of the request. The control
    // id passes through tarvik::requestField before it is noted.
    if (sendOrSay(line))
        m_dispatcher.NotePortControlSent(tarvik::requestField(m_record.m_strControlId));
}
