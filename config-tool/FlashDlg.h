#pragma once
// CFlashDlg, "Upgrade Flash": uploads a firmware image to the tracker over the
// serial line. A modeless top-level window, one at a time, deleted on close.
// The behaviour lives in tarvik::FlashController; this class shows it. The
// receive path hands it the tracker's &UPDASQ/&UPDASR lines on the UI thread
// through the dialog directory, where it is registered while open.
#include "QtReplyTimer.h"
#include "core/DialogHandlers.h"
#include "core/FlashController.h"
#include "core/SerialFlashLink.h"
#include "ui/DialogTemplate.h"

#include <QDialog>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>

class CSerialComm;
class QPlainTextEdit;

class CFlashDlg : public QDialog, public FlashHandler, private tarvik::FlashView, private tarvik::FileChooser {
    Q_OBJECT
public:
    static constexpr int IDD = 135;
    enum ControlId {
        IDCANCEL = 2,
        IDC_LOG = 1000,
        IDC_DEVICE_ID = 1011,
        IDC_ADMIN_CODE = 1012,
        IDC_FILE_PATH = 1086,
        IDC_OPEN = 1087,
        IDC_START = 1088,
        IDC_PROGRESS_TEXT = 1089,
        IDC_PROGRESS = 1090,
    };
    static constexpr int kReplyTimerId = tarvik::kFlashReplyTimerId;

    // adminCode and deviceId: the tool-wide admin code and device ID (field
    // 10 of the configuration record), which Open fills and the frames carry.
    CFlashDlg(CSerialComm& comm, AdminCodeStore& adminCode, std::string& deviceId, common::Notifier& notifier,
              QWidget* parent = nullptr);
    ~CFlashDlg() override;

    // FlashHandler: lines from the tracker (UI thread).
    void OnUpdasq(std::string_view line) override;
    void OnUpdasr(std::string_view line) override;
    void OnPortLost() override;
    void OnPortClosed() override;

    // Seams for tests and the demo.
    void setFileChooser(std::function<std::optional<std::string>()> chooser) { m_choose = std::move(chooser); }
    void setReplyTimeout(std::chrono::milliseconds timeout) { m_timer.setTimeout(timeout); }
    bool replyTimerActive() const { return m_timer.isActive(); }
    std::chrono::milliseconds replyTimeout() const { return m_timer.timeout(); }
    std::chrono::milliseconds replyTimerRemaining() const { return m_timer.remaining(); }
    const upgrade::UpgradeTransfer& transfer() const { return m_controller.transfer(); }

public slots:
    void OnOpen();
    void OnStart();
    void OnTimer();
    void reject() override;  // CLOSE, Esc, the close box: OnCancel

private:
    void OnCancel();

    // FlashView / FileChooser
    void appendLog(const std::string& text) override;
    void showProgress(std::uint32_t sent, std::uint32_t total) override;
    void showFilePath(const std::string& path) override;
    void resetProgress(std::uint32_t total) override;
    void focusDialog() override;
    std::optional<std::string> chooseFile() override;
    std::string trackerFileName(const std::string& bareName) override;

    CSerialComm& m_comm;
    common::Notifier& m_notifier;
    common::ui::Controls m_controls;
    QPlainTextEdit* m_log = nullptr;
    std::function<std::optional<std::string>()> m_choose;
    SerialFlashLink m_link;
    QtReplyTimer m_timer;
    tarvik::FlashController m_controller;
    bool m_registered = false;
};
