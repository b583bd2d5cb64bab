/*
 * The main dialog builds its controls from a table. It opens and closes the serial port, takes the
 * admin code that enables three launchers, switches the dispatcher's display mode and sends typed
 * debug lines. While it lives it is registered in the link's directory as a MainDialogSink, and
 * AppendLog and ShowAdminCode fill its log and admin-code field. Each launcher button keeps at
 * most one tool dialog in m_openTools, and a second press brings that dialog forward. On close the
 * port is disconnected and the tool dialogs are closed.
 */
#include "TarvikDlg.h"

#include "ConfigurationDlg.h"
#include "FlashDlg.h"
#include "GpsTestDlg.h"
#include "HistoryLogDlg.h"
#include "KVTPortControlDlg.h"
#include "Latin1Text.h"
#include "ReportRequestDlg.h"
#include "RequestFieldText.h"
#include "SaveFilePicker.h"
#include "core/ConfigRecord.h"
#include "core/ToolRequests.h"

#include "platform/PortLister.h"
#include "ui/LogAppend.h"
#include "ui/QtNotifier.h"

#include <QComboBox>
#include <QIcon>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRegularExpressionValidator>

#include <cstdio>
#include <memory>

// Q_INIT_RESOURCE cannot be used inside a namespace, so it sits in a free function. programIcon
// calls it before each icon load.
static void initResources()
{
    Q_INIT_RESOURCE(Tarvik);  // the icon lives in a static library
}

namespace {

using common::ui::ControlSpec;
using common::ui::kNoId;
using K = common::ui::ControlKind;
namespace S = common::ui::Style;

// Launcher captions break at '\n', so these buttons are both flat and multi-line.
constexpr unsigned kLauncher = S::Flat | S::MultiLine;

constexpr ControlSpec kControls[] = {
    {K::Edit, "", CTarvikDlg::IDC_LOG, 177, 48, 331, 277, S::MultiLine | S::VScroll},
    {K::GroupBox, "Serial Setting", kNoId, 11, 44, 149, 55},
    {K::Static, "COM PORT", kNoId, 20, 55, 54, 12},
    {K::ComboBox, "", CTarvikDlg::IDC_PORT, 79, 53, 70, 93, S::VScroll},
    {K::PushButton, "CONNECT", CTarvikDlg::IDC_CONNECT, 18, 85, 63, 12, S::Flat},
    {K::PushButton, "DISCONNECT", CTarvikDlg::IDC_DISCONNECT, 85, 85, 63, 12, S::Flat},
    {K::GroupBox, "Admin Code", kNoId, 11, 99, 149, 26},
    {K::Edit, "", CTarvikDlg::IDC_ADMIN_CODE, 18, 110, 63, 12},
    {K::PushButton, "APPLY", CTarvikDlg::IDC_APPLY, 85, 110, 63, 12, S::Flat},
    {K::PushButton, "View/Setup/Download\nConfiguration\nMenu", CTarvikDlg::IDC_CONFIGURATION, 11, 127, 149, 32, kLauncher},
    {K::PushButton, "View/Setup HISTORY LOG\nMenu", CTarvikDlg::IDC_HISTORY_LOG, 11, 160, 149, 32, kLauncher},
    {K::PushButton, "GLONASS/GPS Test\nMenu", CTarvikDlg::IDC_GPS_TEST, 11, 193, 149, 32, kLauncher},
    {K::PushButton, "KVT Port Control\nMenu", CTarvikDlg::IDC_PORT_CONTROL, 11, 226, 149, 32, kLauncher},
    {K::PushButton, "KVT Report Request\nMenu", CTarvikDlg::IDC_REPORT_REQUEST, 10, 259, 149, 32, kLauncher},
    {K::PushButton, "FLASH Downloading\nMenu", CTarvikDlg::IDC_FLASH, 11, 293, 149, 32, kLauncher},
    {K::Edit, "", CTarvikDlg::IDC_DEBUG_LINE, 177, 328, 270, 15},
    {K::PushButton, "DISPLAY STOP", CTarvikDlg::IDC_DISPLAY, 449, 328, 59, 15, S::Flat},
    {K::PushButton, "EXIT", CTarvikDlg::IDCANCEL, 89, 327, 71, 16, S::Flat},
};

// Enter presses no button, which matches keyPressEvent below.
constexpr common::ui::DialogSpec kTemplate{
    "GLONASS/GPS Real-Time Tracking Configuration S/W (Ver 2.3)", "Arial", 9, 523, 353, kControls, true,
    common::ui::EnterKey::PressesNoButton};

namespace text {
constexpr const char* kPortInitFail = "Port initializing fail";
constexpr const char* kReceiveThreadFail = "Can't initialize the thread for data receive";
constexpr const char* kAdminCodeLength = "Admin Code is must be 7 digits.\n";
constexpr const char* kDisplayStart = "DISPLAY START";
constexpr const char* kDisplayStop = "DISPLAY STOP";
// This prefix is put in front of every typed debug line.
constexpr const char* kDebugKeyword = "&DBGSQ,";
} // namespace text

// Keeps a tool dialog's own message-box hook alive as long as the dialog.
class NotifierOwner : public QObject {
public:
    // As a child of the dialog, it is deleted together with the dialog, and the notifier goes with
    // it.
    NotifierOwner(QObject* dialog, std::unique_ptr<common::Notifier> notifier)
        : QObject(dialog), m_notifier(std::move(notifier))
    {
    }

private:
    std::unique_ptr<common::Notifier> m_notifier;
};

// The debug line may hold commas (it is sent as typed) but never CR, LF or
// other control characters, which would end the command early.
const QRegularExpression kDebugText(QStringLiteral("[\\x{20}-\\x{7E}\\x{A0}-\\x{FF}]*"));

} // namespace

// Each launcher entry holds a button id, a caption and a factory. The factory takes the shared
// context and the message-box hook the new dialog is to use.
const std::vector<CTarvikDlg::ToolDialog>& CTarvikDlg::toolDialogs()
{
    static const std::vector<ToolDialog> kToolDialogs = {
        {IDC_CONFIGURATION, "Configuration", &CConfigurationDlg::Create},
        {IDC_HISTORY_LOG, "History Log",
         [](TarvikContext& c, common::Notifier& boxes) -> QDialog* {
             // One picker serves every History Log dialog of the run.
             static QtSaveFilePicker picker;
             return new CHistoryLogDlg(c, tarvik::g_ConfigRecord, boxes, picker);
         }},
        {IDC_GPS_TEST, "SAT VIEWER",
         [](TarvikContext& c, common::Notifier& boxes) -> QDialog* { return new CGpsTestDlg(c.comm, &boxes); }},
        {IDC_PORT_CONTROL, "KVT Port Control",
         [](TarvikContext& c, common::Notifier& boxes) -> QDialog* {
             return new CKVTPortControlDlg(c, tarvik::g_ConfigRecord, boxes);
         }},
        {IDC_FLASH, "Upgrade Flash",
         [](TarvikContext& c, common::Notifier& boxes) -> QDialog* {
             // The flash dialog takes the link, the admin code store and the record's device ID
             // rather than the whole context.
             return new CFlashDlg(c.comm, c.adminCode, tarvik::g_ConfigRecord.deviceId(), boxes);
         }},
        {IDC_REPORT_REQUEST, "Report Request",
         [](TarvikContext& c, common::Notifier& boxes) -> QDialog* {
             return new CReportRequestDlg(c, tarvik::g_ConfigRecord, boxes);
         }},
    };
    return kToolDialogs;
}

CTarvikDlg::CTarvikDlg(TarvikContext& context, PortLister ports, QWidget* parent)
    : QDialog(parent), m_context(context)
{
    // The directory starts empty, before OnInitDialog registers this dialog.
    m_context.comm.Directory().ClearAll();
    m_controls = common::ui::buildDialog(this, kTemplate);
    setWindowIcon(programIcon());
    m_editLog = m_controls.get<QPlainTextEdit>(IDC_LOG);
    m_editAdminCode = m_controls.get<QLineEdit>(IDC_ADMIN_CODE);
    m_editDebug = m_controls.get<QLineEdit>(IDC_DEBUG_LINE);
    m_btnConfiguration = m_controls.get<QPushButton>(IDC_CONFIGURATION);
    m_btnHistoryLog = m_controls.get<QPushButton>(IDC_HISTORY_LOG);
    m_btnGpsTest = m_controls.get<QPushButton>(IDC_GPS_TEST);
    m_btnDisconnect = m_controls.get<QPushButton>(IDC_DISCONNECT);
    m_btnDisplay = m_controls.get<QPushButton>(IDC_DISPLAY);
    m_btnConnect = m_controls.get<QPushButton>(IDC_CONNECT);
    m_comboPort = m_controls.get<QComboBox>(IDC_PORT);

    // Uses the same line cap as the tool dialogs' logs.
    common::ui::prepareLogEdit(m_editLog, common::ui::kDeviceLogLineCap);
    limitToRequestFieldText(m_editAdminCode);
    // The debug line accepts commas, unlike the request fields, but still refuses control
    // characters.
    m_editDebug->setValidator(new QRegularExpressionValidator(kDebugText, m_editDebug));

    const auto button = [this](int id) { return m_controls.get<QPushButton>(id); };
    connect(button(IDC_CONNECT), &QPushButton::clicked, this, &CTarvikDlg::OnConnect);
    connect(button(IDC_DISCONNECT), &QPushButton::clicked, this, &CTarvikDlg::OnDisconnect);
    connect(button(IDC_APPLY), &QPushButton::clicked, this, &CTarvikDlg::OnApplyAdminCode);
    connect(button(IDC_DISPLAY), &QPushButton::clicked, this, &CTarvikDlg::OnDisplay);
    connect(button(IDCANCEL), &QPushButton::clicked, this, &CTarvikDlg::reject);
    connect(button(IDC_CONFIGURATION), &QPushButton::clicked, this, &CTarvikDlg::OnConfigurationMenu);
    connect(button(IDC_HISTORY_LOG), &QPushButton::clicked, this, &CTarvikDlg::OnHistoryLogMenu);
    connect(button(IDC_GPS_TEST), &QPushButton::clicked, this, &CTarvikDlg::OnGpsTestMenu);
    connect(button(IDC_PORT_CONTROL), &QPushButton::clicked, this, &CTarvikDlg::OnPortControlMenu);
    connect(button(IDC_FLASH), &QPushButton::clicked, this, &CTarvikDlg::OnFlashMenu);
    connect(button(IDC_REPORT_REQUEST), &QPushButton::clicked, this, &CTarvikDlg::OnReportRequestMenu);
    connect(m_editDebug, &QLineEdit::returnPressed, this, &CTarvikDlg::OnDebugLineEnter);

    // An empty PortLister falls back to the system's list of serial ports.
    OnInitDialog(ports ? ports : PortLister([] { return common::listSerialPorts(); }));
}

CTarvikDlg::~CTarvikDlg()
{
    // Tool dialogs end with the program, before the link they use.
    closeToolDialogs();
    // The port is closed, which joins both threads, before this dialog leaves the directory.
    if (m_context.comm.IsOpen())
        OnDisconnect();
    m_context.comm.Directory().Unregister(static_cast<MainDialogSink*>(this));
}

void CTarvikDlg::OnInitDialog(const PortLister& ports)
{
    // The first port is preselected. With no ports the combo stays empty, devicePath("") returns
    // "", and CONNECT reports kPortInitFail.
    for (const std::string& port : ports())
        m_comboPort->addItem(QString::fromStdString(port));
    if (m_comboPort->count() > 0)
        m_comboPort->setCurrentIndex(0);

    // Display starts on, which matches the DISPLAY STOP caption in the control table.
    m_context.dispatcher.SetDisplayMode(LineDispatcher::kDisplayOn);
    // The configuration, history log and GPS test launchers stay disabled until APPLY accepts a
    // code. The port control, report request and flash launchers stay enabled.
    m_btnDisconnect->setEnabled(false);
    m_btnGpsTest->setEnabled(false);
    m_btnHistoryLog->setEnabled(false);
    m_btnConfiguration->setEnabled(false);
    m_context.comm.Directory().Register(static_cast<MainDialogSink*>(this));
}

std::string CTarvikDlg::devicePath(const std::string& portName)
{
    // For example, "ttyUSB0" becomes "/dev/ttyUSB0", while "/dev/ttyS1" or any other name with a
    // slash is kept as given, and an empty name stays empty.
    if (portName.empty() || portName.find('/') != std::string::npos)
        return portName;
    return "/dev/" + portName;
}

bool CTarvikDlg::isValidAdminCode(const QString& code)
{
    // "1234567" passes, while "123456" (six characters) and "123,567" (a comma) fail.
    return code.size() == 7 && isRequestFieldText(code);
}

QIcon CTarvikDlg::programIcon()
{
    initResources();
    QIcon icon;
    // The icon gets three sizes from the resource, and QIcon picks the closest one for each use.
    for (const char* size : {"16", "32", "48"})
        icon.addFile(QStringLiteral(":/tarvik/icon%1.png").arg(QLatin1String(size)));
    return icon;
}

int CTarvikDlg::displayMode() const { return m_context.dispatcher.DisplayMode(); }

void CTarvikDlg::errorBox(const char* text) { m_context.notifier.message(text, common::BoxIcon::Error); }

void CTarvikDlg::OnConnect()
{
    // The buttons change only on success, so a failed CONNECT can simply be pressed again.
    if (ConnectPort()) {
        m_btnConnect->setEnabled(false);
        m_btnDisconnect->setEnabled(true);
    }
}

// Any failure leaves nothing open: the next CONNECT starts afresh.
bool CTarvikDlg::ConnectPort()
{
    // Surrounding spaces are dropped before the device path is built.
    m_strPort = m_comboPort->currentText().trimmed().toStdString();
    m_strDevice = devicePath(m_strPort);
    if (m_strDevice.empty() || !m_context.comm.OpenPort(m_strDevice, CSerialComm::kBaud)) {
        // The system's error detail goes to stderr, and the box shows only the fixed text. An
        // empty device has no error to print.
        if (!m_strDevice.empty())
            std::fprintf(stderr, "Tarvik: %s: %s\n", m_strDevice.c_str(), m_context.comm.LastError().c_str());
        errorBox(text::kPortInitFail);
        m_bPortOpen = false;
        return false;
    }
    // When m_startReceive is set, it is called in place of receivePath.Start().
    const bool started = m_startReceive ? m_startReceive() : m_context.receivePath.Start();
    if (!started) {
        // The port is closed again, so a failed thread start leaves nothing open.
        m_context.comm.ClosePort();
        errorBox(text::kReceiveThreadFail);
        m_bPortOpen = false;
        return false;
    }
    m_bPortOpen = true;
    return true;
}

void CTarvikDlg::OnDisconnect()
{
    m_context.comm.ClosePort();  // joins both threads, closes port and log, clears the ring
    showDisconnected();
}

// The link has already ended as DISCONNECT ends it; the link's box follows.
void CTarvikDlg::OnPortLost() { showDisconnected(); }

void CTarvikDlg::showDisconnected()
{
    // Only the port flag and the two buttons change. The launchers keep their state.
    m_bPortOpen = false;
    m_btnConnect->setEnabled(true);
    m_btnDisconnect->setEnabled(false);
}

void CTarvikDlg::OnApplyAdminCode()
{
    const QString code = m_editAdminCode->text();
    if (!isValidAdminCode(code)) {
        m_context.notifier.message(text::kAdminCodeLength);
        return;
    }
    // Text that passed the check is Latin-1 only, so toLatin1 loses nothing here.
    m_context.adminCode.SetAdminCode(code.toLatin1().toStdString());
    m_btnGpsTest->setEnabled(true);
    m_btnHistoryLog->setEnabled(true);
    m_btnConfiguration->setEnabled(true);
}

void CTarvikDlg::OnDisplay()
{
    // Any mode other than off counts as on. One press turns it off, the next turns it back on, and
    // the caption names what the next press will do.
    if (m_context.dispatcher.DisplayMode() != LineDispatcher::kDisplayOff) {
        m_context.dispatcher.SetDisplayMode(LineDispatcher::kDisplayOff);
        m_btnDisplay->setText(text::kDisplayStart);
    } else {
        m_context.dispatcher.SetDisplayMode(LineDispatcher::kDisplayOn);
        m_btnDisplay->setText(text::kDisplayStop);
    }
}

void CTarvikDlg::OnDebugLineEnter()
{
    const QString typed = m_editDebug->text();
    // Enter on an empty field sends nothing.
    if (typed.isEmpty())
        return;
    // For example, typing "ABC" sends "&DBGSQ,ABC\r\n", which is 12 bytes.
    const std::string line = text::kDebugKeyword + typed.toLatin1().toStdString() + "\r\n";
    const std::size_t sent = m_context.comm.WriteComm(line);
    // A line the open port would not take stays in the field to be sent again.
    if (m_context.comm.IsOpen() && sent < line.size()) {
        m_context.notifier.message(tarvik::requestCutShortText(sent, line.size()));
        return;
    }
    // With the port closed, the field is cleared no matter how much was sent.
    m_editDebug->clear();
}

void CTarvikDlg::keyPressEvent(QKeyEvent* event)
{
    // Enter presses no button and never closes the dialog (the debug line
    // handles its own Enter through returnPressed).
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        // Accepting the event stops QDialog from pressing a default button or closing the dialog.
        event->accept();
        return;
    }
    QDialog::keyPressEvent(event);
}

void CTarvikDlg::reject()
{
    // EXIT, Escape and the close box (QDialog::closeEvent) all come here.
    if (m_context.comm.IsOpen() || m_bPortOpen)
        OnDisconnect();
    // Closed the way their own CLOSE does; deleted once control is back in
    // the event loop, since one of them may be below us on the stack.
    for (auto& [id, dlg] : m_openTools)
        if (dlg)
            dlg->close();
    // This hides the dialog and emits finished, which InitInstance connects to quitting the
    // application.
    QDialog::reject();
}

void CTarvikDlg::AppendLog(std::string_view text) { common::ui::appendDeviceText(m_editLog, text); }

void CTarvikDlg::ShowAdminCode(const std::string& code)
{
    // Device bytes are shown one character per byte.
    m_editAdminCode->setText(latin1ToQt(code));
}

QDialog* CTarvikDlg::toolDialog(int buttonId) const
{
    for (const auto& [id, dlg] : m_openTools)
        if (id == buttonId)
            return dlg.data();
    return nullptr;
}

void CTarvikDlg::launch(int buttonId)
{
    QDialog* open = toolDialog(buttonId);
    // A dialog that is still listed but hidden is scheduled for deletion. A new dialog is then
    // built in its place.
    if (open && !open->isVisible()) {
        // Ended without closing (hidden by its cancel handler): its run is
        // over, and the next launch makes a fresh one.
        open->deleteLater();
        open = nullptr;
    }
    if (open) {
        // A minimized dialog is restored before it is raised, or activating it would leave it
        // minimized.
        if (open->isMinimized())
            open->showNormal();
        open->show();
        open->raise();
        open->activateWindow();
        return;
    }
    // A button id with no factory entry opens nothing.
    for (const ToolDialog& tool : toolDialogs()) {
        if (tool.buttonId != buttonId)
            continue;
        // Boxes a tool dialog raises are centred on it: with real boxes it gets
        // a hook of its own; a recording hook (tests) stays shared.
        std::unique_ptr<common::ui::QtNotifier> own;
        // Only a QtNotifier is duplicated, with the same title. Any other notifier is shared as it
        // is.
        if (const auto* shared = dynamic_cast<const common::ui::QtNotifier*>(&m_context.notifier))
            own = std::make_unique<common::ui::QtNotifier>(nullptr, shared->title());
        common::Notifier& boxes = own ? *own : m_context.notifier;
        QDialog* dlg = tool.factory(m_context, boxes);
        // When the factory returns null, m_openTools is left unchanged and the unused notifier is
        // destroyed with `own`.
        if (!dlg)
            return;
        if (own) {
            // Parenting to the dialog centres its boxes on it, and NotifierOwner then keeps the
            // notifier alive.
            own->setParent(dlg);
            new NotifierOwner(dlg, std::move(own));
        }
        // Set for every tool dialog, so closing any of them deletes it.
        dlg->setAttribute(Qt::WA_DeleteOnClose);
        // Any older entry for this button, such as a hidden dialog just scheduled for deletion, is
        // dropped, so each button has at most one entry.
        std::erase_if(m_openTools, [&](const auto& entry) { return entry.first == buttonId; });
        m_openTools.emplace_back(buttonId, dlg);
        dlg->show();
        dlg->raise();
        dlg->activateWindow();
        return;
    }
}

void CTarvikDlg::closeToolDialogs()
{
    // The dialogs are deleted now rather than closed, because the link they use is about to go
    // away.
    for (auto& [id, dlg] : m_openTools)
        delete dlg.data();  // a tool dialog leaves the directory in its destructor
    m_openTools.clear();
}
