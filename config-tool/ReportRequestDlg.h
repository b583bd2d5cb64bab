#pragma once
// The Report Request dialog (template 137): asks the tracker for a report with
// its own admin code and device ID, which become the tool's current ones when
// the request goes out; logs the request and the &REPOSR replies. Modeless,
// deleted when closed; registered with the dispatcher while open.
#include "ModelessRequestDlg.h"
#include "core/DialogHandlers.h"

class CReportRequestDlg : public ModelessRequestDlg<ReportRequestHandler> {
    Q_OBJECT
public:
    static constexpr int kTemplateId = 137;
    static constexpr int kIdLog = 1000;
    static constexpr int kIdAdminCode = 1012;
    static constexpr int kIdDeviceId = 1011;
    static constexpr int kIdRequest = 1092;
    // kIdClose (2) as every request dialog has it.

    // A sent request makes its admin code context.adminCode and its device
    // ID the record's; its boxes go through `notifier`.
    CReportRequestDlg(TarvikContext& context, tarvik::ConfigRecord& record, common::Notifier& notifier,
                      QWidget* parent = nullptr);

    void AppendReportLog(std::string_view line) override;

public slots:
    void OnRequest();
};
