#pragma once
// The server's main window: the log, the connection boxes, Apply for the admin
// code and device ID, the firmware directory, the requested file and progress.
#include "NoticePresenter.h"
#include "UpgradeServer.h"

#include "ui/DialogTemplate.h"
#include "notify/Notifier.h"

#include <QDialog>
#include <QTimer>

#include <chrono>
#include <functional>
#include <optional>

class QAction;

class CPendraxDlg : public QDialog, public pendrax::ServerEvents {
    Q_OBJECT
public:
    // Asks for the port (the port dialog, or a fixed port); nothing = the user gave up.
    using PortPrompt = std::function<std::optional<quint16>()>;

    // The log and the progress reach the screen at most once in this time: a
    // transfer changes them a thousand times a second, a screen shows a few
    // dozen. Nothing is lost: the log gets every text, in order, in one append.
    static constexpr std::chrono::milliseconds kViewInterval{50};
    // More log than this waiting (lines or characters): the server reads no more
    // until it is shown, so that one showing stays short whatever a peer sends.
    static constexpr int kMaxPendingLines = 3000;
    static constexpr qsizetype kMaxPendingLog = 64 * 1024;

    CPendraxDlg(CSharedState& shared, pendrax::ServerOptions options, QWidget* parent = nullptr);
    ~CPendraxDlg() override;

    // Start-up: the port, the directory box, listening and "Server is created.".
    // A port that cannot be listened on is reported (box and log) and asked for
    // again. False when the prompt gave up.
    bool initDialog(const PortPrompt& prompt, common::Notifier& notifier);

    const common::ui::Controls& controls() const { return m_controls; }
    pendrax::UpgradeServer& server() { return m_server; }
    pendrax::NoticePresenter& notices() { return m_notices; }
    QAction* aboutAction() const { return m_aboutAction; }

    void done(int result) override;  // CLOSE, Esc, the close box: everything stops

    // ServerEvents
    void appendLog(const std::string& text) override;
    void notice(pendrax::NoticeKind kind, const std::string& text) override;
    void fileOpened(const std::string& requestedName, std::uint32_t totalLength) override;
    void progress(std::uint32_t sent, std::uint32_t total) override;
    void connected(const QString& address, quint16 port) override;
    void disconnected() override;
    bool backlogged() const override { return m_pending.backlogged(); }

    // Puts what waits for the screen there now.
    void showPending();

private:
    struct PendingView {
        QString log;
        int lines = 0;
        std::optional<QString> fileName;
        std::optional<std::pair<std::uint32_t, std::uint32_t>> progress;  // sent, total
        bool newRange = false;
        bool empty() const { return log.isEmpty() && !fileName && !progress; }
        bool backlogged() const { return lines > kMaxPendingLines || log.size() > kMaxPendingLog; }
    };

    void viewChanged();
    void onApply();
    void showAbout();

    CSharedState& m_shared;
    common::ui::Controls m_controls;
    pendrax::NoticePresenter m_notices;
    pendrax::UpgradeServer m_server;
    QAction* m_aboutAction = nullptr;
    PendingView m_pending;
    QTimer m_viewTimer;
    bool m_closed = false;
};
