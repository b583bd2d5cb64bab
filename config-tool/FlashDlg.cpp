/*
 * Builds the "Upgrade Flash" window from a fixed control table and forwards every button press,
 * timer tick and tracker line to a FlashController, which calls back into this class as its view
 * and its file chooser. The controller is wired to a serial link and a reply timer that are built
 * from the same comm object. The dialog registers itself in the comm's directory for its whole
 * open life. Cancel unregisters before closing, and the destructor unregisters only when that has
 * not already happened, which m_registered tracks.
 */
#include "FlashDlg.h"

#include "Latin1Text.h"
#include "RequestFieldText.h"
#include "core/SerialComm.h"
#include "ui/LogAppend.h"

#include <QFile>
#include <QFileDialog>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>

#include <algorithm>

namespace {

using common::ui::ControlKind;
namespace Style = common::ui::Style;

// In the template's order, which is the tab order: CLOSE takes the first focus.
constexpr common::ui::ControlSpec kControls[] = {
    {ControlKind::PushButton, "CLOSE", CFlashDlg::IDCANCEL, 240, 134, 43, 12, Style::Flat},
    {ControlKind::Edit, "", CFlashDlg::IDC_FILE_PATH, 8, 105, 231, 12},
    {ControlKind::PushButton, "Open", CFlashDlg::IDC_OPEN, 240, 105, 43, 12, Style::Flat},
    {ControlKind::PushButton, "Start", CFlashDlg::IDC_START, 240, 119, 43, 12, Style::Flat},
    {ControlKind::Edit, "", CFlashDlg::IDC_PROGRESS_TEXT, 159, 119, 80, 12, Style::AlignRight},
    {ControlKind::ProgressBar, "Progress1", CFlashDlg::IDC_PROGRESS, 8, 119, 150, 12},
    {ControlKind::Edit, "", CFlashDlg::IDC_LOG, 8, 8, 275, 80, Style::MultiLine | Style::VScroll},
    {ControlKind::Edit, "", CFlashDlg::IDC_ADMIN_CODE, 54, 91, 71, 12},
    {ControlKind::Edit, "", CFlashDlg::IDC_DEVICE_ID, 168, 91, 71, 12},
    {ControlKind::Static, "Device ID: ", common::ui::kNoId, 131, 93, 34, 12},
    {ControlKind::Static, "Admin Code: ", common::ui::kNoId, 8, 93, 43, 12},
};

constexpr common::ui::DialogSpec kTemplate{"Upgrade Flash", "Arial", 9, 291, 154, kControls};

// Qt shows a busy animation for the range 0..0 (an empty file).
int barMaximum(std::uint32_t total) { return static_cast<int>(std::max<std::uint32_t>(total, 1)); }

} // namespace

// m_link and m_timer are declared before m_controller, so they are already built when the
// controller takes references to them; the two `*this` arguments hand the dialog in as the
// controller's view and file chooser.
CFlashDlg::CFlashDlg(CSerialComm& comm, AdminCodeStore& adminCode, std::string& deviceId, common::Notifier& notifier,
                     QWidget* parent)
    : QDialog(parent),
      m_comm(comm),
      m_notifier(notifier),
      m_link(comm),
      m_timer(kReplyTimerId, upgrade::kReplyTimeout, [this] { OnTimer(); }),
      m_controller(adminCode, deviceId, m_link, m_timer, *this, *this, notifier)
{
    // QDialog::done deletes a dialog that has this flag, so every close path ends in the
    // destructor.
    setAttribute(Qt::WA_DeleteOnClose);
    m_controls = common::ui::buildDialog(this, kTemplate);
    m_log = m_controls.get<QPlainTextEdit>(IDC_LOG);
    common::ui::prepareLogEdit(m_log, common::ui::kDeviceLogLineCap);
    // The bar's own text is hidden because the sent/total text goes into the IDC_PROGRESS_TEXT
    // edit beside it.
    if (auto* bar = m_controls.get<QProgressBar>(IDC_PROGRESS))
        bar->setTextVisible(false);
    // Both go into every request of the tool: the same field rules as the other request dialogs.
    limitToRequestFieldText(m_controls.get<QLineEdit>(IDC_ADMIN_CODE));
    limitToRequestFieldText(m_controls.get<QLineEdit>(IDC_DEVICE_ID));
    connect(m_controls.get<QPushButton>(IDC_OPEN), &QPushButton::clicked, this, &CFlashDlg::OnOpen);
    connect(m_controls.get<QPushButton>(IDC_START), &QPushButton::clicked, this, &CFlashDlg::OnStart);
    connect(m_controls.get<QPushButton>(IDCANCEL), &QPushButton::clicked, this, &CFlashDlg::reject);
    // The cast picks the FlashHandler base; the directory holds this pointer until Unregister, so
    // it must be removed before the object goes away.
    m_comm.Directory().Register(static_cast<FlashHandler*>(this));
    m_registered = true;
}

CFlashDlg::~CFlashDlg()
{
    // Skipped after OnCancel, which has already unregistered and cleared the flag.
    if (m_registered)
        m_comm.Directory().Unregister(static_cast<FlashHandler*>(this));
}

void CFlashDlg::OnOpen()
{
    // Both edits are read as Latin-1 bytes; the controller decides what an empty or bad value
    // means.
    m_controller.onOpen(latin1Text(m_controls.get<QLineEdit>(IDC_ADMIN_CODE)),
                        latin1Text(m_controls.get<QLineEdit>(IDC_DEVICE_ID)));
}

// Only whether the box is empty matters: Start sends the file of the last Open.
void CFlashDlg::OnStart() { m_controller.onStart(m_controls.get<QLineEdit>(IDC_FILE_PATH)->text().toStdString()); }

void CFlashDlg::OnTimer() { m_controller.onTimer(); }

void CFlashDlg::OnUpdasq(std::string_view line) { m_controller.onUpdasq(line); }

void CFlashDlg::OnUpdasr(std::string_view line) { m_controller.onUpdasr(line); }

void CFlashDlg::OnPortLost() { m_controller.onPortLost(); }

void CFlashDlg::OnPortClosed() { m_controller.onPortClosed(); }

// Routing every close path through OnCancel means the controller is told whenever the window goes,
// whatever closed it.
void CFlashDlg::reject() { OnCancel(); }

void CFlashDlg::OnCancel()
{
    // The controller is cancelled while the dialog is still registered, and only then are the
    // tracker's lines cut off.
    m_controller.onCancel();
    // From here on the dispatcher drops the tracker's upgrade lines.
    m_comm.Directory().Unregister(static_cast<FlashHandler*>(this));
    // Cleared before QDialog::reject, because reject may delete this object; the destructor then
    // skips a second Unregister.
    m_registered = false;
    QDialog::reject();
}

void CFlashDlg::appendLog(const std::string& text)
{
    common::ui::appendDeviceText(m_log, text);
}

void CFlashDlg::showProgress(std::uint32_t sent, std::uint32_t total)
{
    m_controls.get<QLineEdit>(IDC_PROGRESS_TEXT)->setText(QString::fromStdString(upgrade::progressText(sent, total)));
    // The value is clamped to total, so an over-count never passes the bar's maximum: sent 1200 of
    // 1000 shows 1000.
    m_controls.get<QProgressBar>(IDC_PROGRESS)->setValue(static_cast<int>(std::min(sent, total)));
}

void CFlashDlg::showFilePath(const std::string& path)
{
    // The path arrives as file-system bytes (see chooseFile), so decodeName turns it back into the
    // text the user picked.
    m_controls.get<QLineEdit>(IDC_FILE_PATH)->setText(QFile::decodeName(QByteArray::fromStdString(path)));
}

void CFlashDlg::resetProgress(std::uint32_t total)
{
    m_controls.get<QLineEdit>(IDC_PROGRESS_TEXT)->setText(QString::fromStdString(upgrade::progressText(0, total)));
    auto* bar = m_controls.get<QProgressBar>(IDC_PROGRESS);
    // Total 0 gives the range 0..1 through barMaximum, so an empty file shows an empty bar at
    // value 0.
    bar->setRange(0, barMaximum(total));
    bar->setValue(0);
}

void CFlashDlg::focusDialog()
{
    raise();
    activateWindow();
}

std::optional<std::string> CFlashDlg::chooseFile()
{
    // A chooser set through setFileChooser replaces the Qt file dialog.
    if (m_choose)
        return m_choose();
    const QString path = QFileDialog::getOpenFileName(this);
    if (path.isEmpty())
        return std::nullopt;
    // encodeName gives the path in the file-system encoding, which showFilePath reverses.
    return QFile::encodeName(path).toStdString();
}

std::string CFlashDlg::trackerFileName(const std::string& bareName)
{
    const QString name = QFile::decodeName(QByteArray::fromStdString(bareName));
    // The name goes through latin1Field, and the label passed in names the file in any notice it
    // raises.
    return latin1Field(name, "The file name \"" + name.toStdString() + "\"", m_notifier);
}
