#pragma once
// CTarvikDlg, the main dialog and console of the tool: it picks and opens the
// serial port, applies the admin code, shows the lines that no other dialog
// takes, sends debug lines and launches the six modeless tool dialogs, one
// instance each. Closing it while connected disconnects first.
//
// Tool dialogs are made by the factories in kToolDialogs (TarvikDlg.cpp):
// one line per launcher. A factory gets the shared TarvikContext and the
// message-box hook the dialog is to use, and returns a new top-level dialog
// (no parent); the launcher deletes it on close. With real boxes (a Qt hook
// in the context) each tool dialog gets a hook of its own, centred on it.
#include "TarvikContext.h"
#include "core/DialogHandlers.h"
#include "ui/DialogTemplate.h"

#include <QDialog>
#include <QPointer>

#include <array>
#include <functional>
#include <string>
#include <vector>

class QComboBox;
class QIcon;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;

// Makes one tool dialog; boxes: the hook its message boxes go through.
using ToolDialogFactory = std::function<QDialog*(TarvikContext&, common::Notifier& boxes)>;

class CTarvikDlg : public QDialog, public MainDialogSink {
    Q_OBJECT
public:
    static constexpr int IDD = 102;
    enum ControlId {
        IDCANCEL = 2,  // EXIT
        IDC_LOG = 1000,
        IDC_CONNECT = 1003,
        IDC_CONFIGURATION = 1004,
        IDC_HISTORY_LOG = 1005,
        IDC_FLASH = 1006,
        IDC_DEBUG_LINE = 1007,
        IDC_PORT = 1008,
        IDC_GPS_TEST = 1010,
        IDC_PORT_CONTROL = 1011,
        IDC_DISCONNECT = 1012,
        IDC_REPORT_REQUEST = 1013,
        IDC_DISPLAY = 1069,
        IDC_ADMIN_CODE = 1071,
        IDC_APPLY = 1072,
    };

    // One tool dialog and how it is made; see kToolDialogs in the source.
    struct ToolDialog {
        int buttonId;
        const char* caption;  // the dialog's window title
        ToolDialogFactory factory;
    };
    static const std::vector<ToolDialog>& toolDialogs();

    using PortLister = std::function<std::vector<std::string>()>;

    // ports: the serial devices to offer (default: those present on the system).
    explicit CTarvikDlg(TarvikContext& context, PortLister ports = {}, QWidget* parent = nullptr);
    ~CTarvikDlg() override;

    // MainDialogSink (UI thread, from the receive path).
    void AppendLog(std::string_view text) override;
    void ShowAdminCode(const std::string& code) override;
    void OnPortLost() override;

    // The device a port name stands for: a name with '/' is a path, any other
    // is looked up in /dev.
    static std::string devicePath(const std::string& portName);
    // The program's icon (large and small).
    static QIcon programIcon();
    // True for an admin code the tool can put on the line: exactly 7 characters,
    // none of them a comma or a control character, all Latin-1.
    static bool isValidAdminCode(const QString& code);

    bool isPortOpen() const { return m_bPortOpen; }
    int displayMode() const;
    // The open instance of a tool dialog, or null.
    QDialog* toolDialog(int buttonId) const;
    // Test seam: replaces the start of the receive thread at CONNECT.
    void setReceiveStarter(std::function<bool()> start) { m_startReceive = std::move(start); }

public slots:
    void OnConnect();
    void OnDisconnect();
    void OnApplyAdminCode();
    void OnDisplay();
    void OnDebugLineEnter();
    void OnConfigurationMenu() { launch(IDC_CONFIGURATION); }
    void OnHistoryLogMenu() { launch(IDC_HISTORY_LOG); }
    void OnGpsTestMenu() { launch(IDC_GPS_TEST); }
    void OnPortControlMenu() { launch(IDC_PORT_CONTROL); }
    void OnFlashMenu() { launch(IDC_FLASH); }
    void OnReportRequestMenu() { launch(IDC_REPORT_REQUEST); }
    void reject() override;  // EXIT, Escape, the close box

protected:
    void keyPressEvent(QKeyEvent* event) override;

private:
    void OnInitDialog(const PortLister& ports);
    bool ConnectPort();
    void showDisconnected();
    void launch(int buttonId);
    void closeToolDialogs();
    void errorBox(const char* text);

    TarvikContext& m_context;
    common::ui::Controls m_controls;
    QPlainTextEdit* m_editLog = nullptr;
    QLineEdit* m_editAdminCode = nullptr;
    QLineEdit* m_editDebug = nullptr;
    QPushButton* m_btnConfiguration = nullptr;
    QPushButton* m_btnHistoryLog = nullptr;
    QPushButton* m_btnGpsTest = nullptr;
    QPushButton* m_btnDisconnect = nullptr;
    QPushButton* m_btnDisplay = nullptr;
    QPushButton* m_btnConnect = nullptr;
    QComboBox* m_comboPort = nullptr;
    std::string m_strPort;
    std::string m_strDevice;
    bool m_bPortOpen = false;
    std::function<bool()> m_startReceive;
    std::vector<std::pair<int, QPointer<QDialog>>> m_openTools;  // by launcher id
};
