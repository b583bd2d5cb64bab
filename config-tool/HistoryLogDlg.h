#pragma once
// The History Log dialog (template 131): asks the tracker for its history
// between two dates and times, logs the &HISTGR and &REPORT lines as they
// arrive and saves what the log shows: the bytes as they were received while
// the user has not changed the log (the edit turns a lone CR or LF into a line
// break of its own, the file keeps it as it came; lines the view no longer
// holds are saved too), else the shown text.
// Modeless, deleted when closed; registered with the dispatcher while open.
#include "ModelessRequestDlg.h"
#include "core/DialogHandlers.h"

class SaveFilePicker;

class CHistoryLogDlg : public ModelessRequestDlg<HistoryLogHandler> {
    Q_OBJECT
public:
    static constexpr int kTemplateId = 131;
    static constexpr int kIdLog = 1053;
    static constexpr int kIdStartTime = 1093;
    static constexpr int kIdStopTime = 1094;
    static constexpr int kIdStartDate = 1095;
    static constexpr int kIdStopDate = 1096;
    static constexpr int kIdRequest = 1051;
    static constexpr int kIdSave = 1050;
    // kIdClose (2) as every request dialog has it.
    static constexpr int kFieldLength = 6;

    // The request takes the admin code from context.adminCode, the device ID
    // from the record, and keeps its dates and times there; its boxes go
    // through `notifier`.
    CHistoryLogDlg(TarvikContext& context, tarvik::ConfigRecord& record, common::Notifier& notifier,
                   SaveFilePicker& picker, QWidget* parent = nullptr);

    void AppendHistoryLog(std::string_view line) override;

public slots:
    void OnRequest();
    void OnSave();

private:
    SaveFilePicker& m_picker;
    std::string m_logBytes;   // every logged line, byte for byte
    bool m_appending = false; // the log changes because a line arrived
    bool m_logEdited = false; // the user typed into the log or deleted from it
};
