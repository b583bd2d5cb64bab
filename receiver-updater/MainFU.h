#pragma once
// TMainF: the updater's main form. Picks port, reset mode, protocol, rate and
// firmware file, starts a versions inquiry or the programming, keeps the log.
#include "FileDialogs.h"
#include "FlashWorker.h"
#include "core/DMU.h"
#include "core/FileInfo.h"
#include "core/LogLines.h"

#include <QEvent>
#include <QWidget>

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

class QComboBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QPushButton;
class QToolButton;

namespace omsley {

class TAboutF;

// Other threads reach the form only by posting, never by waiting on it: no
// worker needs an answer. The receiver client's events arrive as the window
// messages below (posted events, handled in event()); the flashing thread's
// reports, each with its own data, as queued calls holding copies
// (WorkerSink). Both carry the generation of the client or worker that sent
// them, and the form drops what an earlier one sent.
inline constexpr QEvent::Type WM_RECEIVER_SILENT = static_cast<QEvent::Type>(0xA40);
inline constexpr QEvent::Type WM_RECEIVER_ANSWERED = static_cast<QEvent::Type>(0xA41);
inline constexpr QEvent::Type WM_RECEIVER_LOST = static_cast<QEvent::Type>(0xA42);  // its port went away

class ReceiverEvent : public QEvent {
public:
    ReceiverEvent(QEvent::Type type, std::uint64_t generation) : QEvent(type), m_generation(generation) {}
    std::uint64_t generation() const { return m_generation; }

private:
    std::uint64_t m_generation;
};

struct MainFDeps {
    common::Notifier* notifier = nullptr;
    FileDialogs* dialogs = nullptr;
    std::function<std::vector<std::string>()> listPorts;          // default: the serial ports present
    std::function<bool(const std::string&)> portExists;            // default: PortExists
    FlashWorkerFactory flashWorkers;                               // default: the flashing thread
    TFileInfo fileInfo = ProgramFileInfo();
    std::string programDir;                                        // start folder of the file dialogs
    int answerTimeoutMs = 1500;
};

class TMainF : public QWidget {
    Q_OBJECT
public:
    enum class State { Idle, Connecting, Working, VersionsShown };

    TMainF(TDM& dm, MainFDeps deps, QWidget* parent = nullptr);
    ~TMainF() override;

    void setAboutForm(TAboutF* about) { m_about = about; }

    // Handlers, named after control and event.
    void ProgButClick() { Start(kCmdProgram); }
    void VerCheckButClick() { Start(kCmdVersions); }
    void PortComboEnter() { RefreshPorts(); }
    void ResetComboChange();
    void BinFileEditChange();
    void SaveAsButClick();

    void AddLog(const TProgressInfo& info);
    void ShowVersions(int writeResult, const TReceiverVersions& versions);
    void FinalReport(int writeResult, const TReceiverVersions& versions);
    void SetControls(bool settings, bool buttons);
    void Stop();
    void RefreshPorts();

    bool Busy() const { return m_busy; }
    State state() const { return m_state; }
    int ChosenCommand() const { return m_chosenCommand; }
    std::uint64_t clientGeneration() const { return m_generation; }
    std::vector<std::string> logLines() const { return m_log; }

    // How long Stop waits for the flashing thread on the form's thread.
    static constexpr std::chrono::milliseconds kStopWait{500};
    static constexpr int kCmdVersions = CmdReadVersions;
    static constexpr int kCmdProgram = CmdProgram;

protected:
    void showEvent(QShowEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    bool event(QEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    class WorkerSink;

    void buildControls();
    void applyLanguage();
    void FormShow();
    void Start(int command);
    void ReceiverAnswered(std::uint64_t generation);
    void ReceiverSilent(std::uint64_t generation);
    void ReceiverLost(std::uint64_t generation);
    bool RefuseEmptyFirmware(int command, const std::string& path);
    void CreateWorker();
    void FreeClient();
    void browseSystemFile();
    void showLogMenu(const QPoint& pos);
    void selectLastLine();
    void box(const std::string& text, common::BoxIcon icon = common::BoxIcon::None);
    const std::string& T(TextId id) const { return m_dm.Text(id); }

    TDM& m_dm;
    MainFDeps m_deps;
    TAboutF* m_about = nullptr;

    QLabel* m_portLab = nullptr;
    QComboBox* m_portCombo = nullptr;
    QLabel* m_waitPortPanel = nullptr;
    QLabel* m_resetLab = nullptr;
    QComboBox* m_resetCombo = nullptr;
    QLabel* m_rateLab = nullptr;
    QComboBox* m_rateCombo = nullptr;
    QLabel* m_protLab = nullptr;
    QComboBox* m_protCombo = nullptr;
    QLabel* m_sysFileLab = nullptr;
    QLineEdit* m_binFileEdit = nullptr;
    QToolButton* m_browseBut = nullptr;
    QPushButton* m_progBut = nullptr;
    QPushButton* m_verCheckBut = nullptr;
    QListWidget* m_logBox = nullptr;
    QLabel* m_logoImage = nullptr;
    QToolButton* m_aboutBut = nullptr;
    QString m_binFileDir;   // the browse dialog's starting folder

    bool m_busy = false;
    bool m_shown = false;
    bool m_refreshing = false;
    State m_state = State::Idle;
    int m_chosenCommand = 0;
    TProgressInfo m_progress;
    std::vector<std::string> m_log;

    std::uint64_t m_generation = 0;        // of the current receiver client
    std::uint64_t m_workerGeneration = 0;  // of the current worker's reports
    std::unique_ptr<TNavReceiver> m_client;
    std::unique_ptr<WorkerSink> m_sink;
    std::unique_ptr<FlashWorker> m_worker;

    // A stopped worker that did not end within the wait, with what it uses;
    // members go in reverse order, the worker first.
    struct Finishing {
        std::unique_ptr<TNavReceiver> client;
        std::unique_ptr<WorkerSink> sink;
        std::unique_ptr<FlashWorker> worker;
    };
    std::vector<Finishing> m_finishing;
};

} // namespace omsley
