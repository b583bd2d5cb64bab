#pragma once
// The KVT Port Control dialog (template 133): sends one control command (a
// control id and a value) after the user has retyped the admin code, and logs
// the tracker's &CONTSR replies. The reply to a control-10 request carries a
// new admin code, which the dispatcher takes over. Modeless, deleted when
// closed; registered with the dispatcher while open.
#include "TarvikContext.h"
#include "core/ConfigRecord.h"
#include "core/DialogHandlers.h"
#include "ui/DialogTemplate.h"
#include "ui/Notifier.h"

#include <QDialog>

class QPlainTextEdit;

class CKVTPortControlDlg : public QDialog, public PortControlHandler {
    Q_OBJECT
public:
    static constexpr int kTemplateId = 133;
    static constexpr int kIdAdminCode = 1012;
    static constexpr int kIdDeviceId = 1011;
    static constexpr int kIdControlId = 1013;
    static constexpr int kIdValue = 1014;
    static constexpr int kIdRequest = 1015;
    static constexpr int kIdClose = 2;
    static constexpr int kIdLog = 1017;

    // The retyped code is checked against context.adminCode; the device ID,
    // control id and value are kept in the record once the request is sent.
    CKVTPortControlDlg(TarvikContext& context, tarvik::ConfigRecord& record, QWidget* parent = nullptr);
    ~CKVTPortControlDlg() override;

    void AppendPortControlLog(std::string_view line) override;

public slots:
    void OnRequest();
    void reject() override;  // OnCancel

private:
    std::string text(int id) const;
    void unregister();

    CSerialComm& m_comm;
    LineDispatcher& m_dispatcher;
    AdminCodeStore& m_adminCode;
    tarvik::ConfigRecord& m_record;
    common::Notifier& m_notifier;
    common::ui::Controls m_controls;
    QPlainTextEdit* m_editLog = nullptr;
};
