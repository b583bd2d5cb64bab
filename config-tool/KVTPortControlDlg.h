#pragma once
// The KVT Port Control dialog (template 133): sends one control command (a
// control id and a value) after the user has retyped the admin code, and logs
// the tracker's &CONTSR replies. The reply to a control-10 request carries a
// new admin code, which the dispatcher takes over. Modeless, deleted when
// closed; registered with the dispatcher while open.
#include "ModelessRequestDlg.h"
#include "core/DialogHandlers.h"

class CKVTPortControlDlg : public ModelessRequestDlg<PortControlHandler> {
    Q_OBJECT
public:
    static constexpr int kTemplateId = 133;
    static constexpr int kIdAdminCode = 1012;
    static constexpr int kIdDeviceId = 1011;
    static constexpr int kIdControlId = 1013;
    static constexpr int kIdValue = 1014;
    static constexpr int kIdRequest = 1015;
    // kIdClose (2) as every request dialog has it.
    static constexpr int kIdLog = 1017;

    // The retyped code is checked against context.adminCode; the device ID,
    // control id and value are kept in the record once the request is sent;
    // its boxes go through `notifier`.
    CKVTPortControlDlg(TarvikContext& context, tarvik::ConfigRecord& record, common::Notifier& notifier,
                       QWidget* parent = nullptr);

    void AppendPortControlLog(std::string_view line) override;

public slots:
    void OnRequest();

private:
    LineDispatcher& m_dispatcher;
};
