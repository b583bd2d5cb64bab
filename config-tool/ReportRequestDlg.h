#pragma once
// The Report Request dialog (template 137): asks the tracker for a report with
// its own admin code and device ID, which become the tool's current ones when
// the request goes out; logs the request and the &REPOSR replies. Modeless,
// deleted when closed; registered with the dispatcher while open.
#include "TarvikContext.h"
#include "core/ConfigRecord.h"
#include "core/DialogHandlers.h"
#include "ui/DialogTemplate.h"
#include "ui/Notifier.h"

#include <QDialog>

class QPlainTextEdit;

class CReportRequestDlg : public QDialog, public ReportRequestHandler {
    Q_OBJECT
public:
    static constexpr int kTemplateId = 137;
    static constexpr int kIdLog = 1000;
    static constexpr int kIdAdminCode = 1012;
    static constexpr int kIdDeviceId = 1011;
    static constexpr int kIdRequest = 1092;
    static constexpr int kIdClose = 2;

    // A sent request makes its admin code context.adminCode and its device
    // ID the record's.
    CReportRequestDlg(TarvikContext& context, tarvik::ConfigRecord& record, QWidget* parent = nullptr);
    ~CReportRequestDlg() override;

    void AppendReportLog(std::string_view line) override;

public slots:
    void OnRequest();
    void reject() override;  // OnCancel

private:
    std::string text(int id) const;
    void unregister();

    CSerialComm& m_comm;
    AdminCodeStore& m_adminCode;
    tarvik::ConfigRecord& m_record;
    common::Notifier& m_notifier;
    common::ui::Controls m_controls;
    QPlainTextEdit* m_editLog = nullptr;
};
