/*
 * Implements the main window. UpgradeServer reports through the ServerEvents methods, and those
 * only gather log text, file name and progress in m_pending. viewChanged and the single-shot view
 * timer move m_pending to the widgets at most once per kViewInterval; showPending also lets the
 * server read again after a backlog. Notices go through NoticePresenter only after the pending
 * view is shown. done stops the server, closes the boxes and flushes the view once.
 */
#include "PendraxDlg.h"

#include "AboutDlg.h"

#include "core/ShownText.h"

#include "ui/LogAppend.h"

#include <QAction>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>

#include <utility>

namespace {

using common::ui::ControlKind;
using common::ui::ControlSpec;
using common::ui::kNoId;
namespace Style = common::ui::Style;

// These ids tie the table entries below to the lookups through m_controls.get and widget().
constexpr int kIdLog = 1000;
constexpr int kIdStatus = 1002;
constexpr int kIdPeerAddress = 1015;
constexpr int kIdPeerPort = 1008;
constexpr int kIdAdminCode = 1012;
constexpr int kIdDeviceId = 1011;
constexpr int kIdApply = 1088;
constexpr int kIdDirectory = 1086;
constexpr int kIdFile = 1087;
constexpr int kIdProgressText = 1089;
constexpr int kIdProgress = 1090;
constexpr int kIdClose = 2;

constexpr ControlSpec kControls[] = {
    {ControlKind::Edit, "", kIdLog, 8, 8, 409, 125, Style::MultiLine | Style::VScroll | Style::ReadOnly},
    {ControlKind::GroupBox, "Connection status", kNoId, 11, 137, 142, 55},
    {ControlKind::Static, "CONNECT", kNoId, 20, 149, 41, 8},
    {ControlKind::Edit, "", kIdStatus, 76, 147, 73, 12},
    {ControlKind::Static, "IP ADDRESS", kNoId, 20, 163, 50, 8},
    {ControlKind::Edit, "", kIdPeerAddress, 76, 161, 73, 12},
    {ControlKind::Static, "PORT NUM", kNoId, 20, 178, 41, 8},
    {ControlKind::Edit, "", kIdPeerPort, 76, 176, 73, 12},
    {ControlKind::GroupBox, "Setting for upgrade", kNoId, 154, 137, 263, 55},
    {ControlKind::Static, "Admin Code : ", kNoId, 160, 150, 43, 8},
    {ControlKind::Edit, "", kIdAdminCode, 204, 148, 59, 12},
    {ControlKind::Static, "Device ID : ", kNoId, 271, 150, 34, 8},
    {ControlKind::Edit, "", kIdDeviceId, 307, 148, 59, 12},
    {ControlKind::PushButton, "Apply", kIdApply, 370, 148, 43, 12, Style::Flat},
    {ControlKind::Static, "Diretory : ", kNoId, 160, 164, 29, 9},
    {ControlKind::Edit, "", kIdDirectory, 189, 162, 126, 12, Style::ReadOnly},
    {ControlKind::Static, "File : ", kNoId, 318, 164, 16, 8},
    {ControlKind::Edit, "", kIdFile, 335, 162, 78, 12, Style::ReadOnly},
    {ControlKind::ProgressBar, "Progress1", kIdProgress, 160, 176, 173, 12},
    {ControlKind::Edit, "", kIdProgressText, 335, 176, 78, 12, Style::AlignRight},
    {ControlKind::PushButton, "CLOSE", kIdClose, 370, 194, 43, 12, Style::Flat},
};
constexpr common::ui::DialogSpec kTemplate{"    KVT Zedize Zovorod Izered S/W (ver 1.2)", "Arial", 9, 427, 209,
                                           kControls, true};

// Texts may carry bytes from the network: they are read as the boxes read them
// (shownText). Noise that is not UTF-8 thus stays one Latin-1 character per
// byte: read as UTF-8 it would turn into characters of dozens of scripts, and
// laying those out costs the window far more than the noise is worth.
QString logText(const std::string& text)
{
    return QString::fromStdString(pendrax::shownText(text));
}

} // namespace

// Members are built in header order: first the controls, then the notices with their log callback,
// then the server, which receives this window as its ServerEvents.
CPendraxDlg::CPendraxDlg(CSharedState& shared, pendrax::ServerOptions options, QWidget* parent)
    : QDialog(parent),
      m_shared(shared),
      m_controls(common::ui::buildDialog(this, kTemplate)),
      m_notices(this, [this](const std::string& text) { appendLog(text); }),
      m_server(shared, std::move(options), *this, this)
{
    m_shared.m_pMainDlg = this;
    setWindowIcon(pendraxIcon());
    // The log edit is capped at kDeviceLogLineCap lines.
    common::ui::prepareLogEdit(m_controls.get<QPlainTextEdit>(kIdLog), common::ui::kDeviceLogLineCap);

    // No system menu to extend on Linux: About lives in the window's context menu.
    m_aboutAction = new QAction(QStringLiteral("Pendrax 정보(&A)..."), this);
    m_aboutAction->setObjectName(QStringLiteral("aboutAction"));
    m_aboutAction->setShortcut(QKeySequence::HelpContents);
    connect(m_aboutAction, &QAction::triggered, this, &CPendraxDlg::showAbout);
    addAction(m_aboutAction);
    setContextMenuPolicy(Qt::ActionsContextMenu);

    // When the timer fires, anything gathered during the interval is shown and the timer
    // restarted. If nothing was gathered, it stays stopped, so the next change appears at once.
    m_viewTimer.setSingleShot(true);
    m_viewTimer.setInterval(kViewInterval);
    connect(&m_viewTimer, &QTimer::timeout, this, [this] {
        if (!m_pending.empty()) {
            showPending();
            m_viewTimer.start();
        }
    });

    connect(m_controls.get<QPushButton>(kIdApply), &QPushButton::clicked, this, &CPendraxDlg::onApply);
    connect(m_controls.get<QPushButton>(kIdClose), &QPushButton::clicked, this, &QDialog::reject);
}

// done() normally did this already; these calls also cover a dialog destroyed without done().
CPendraxDlg::~CPendraxDlg()
{
    m_notices.closeAll();
    m_server.shutdown();
    if (m_shared.m_pMainDlg == this)
        m_shared.m_pMainDlg = nullptr;
}

bool CPendraxDlg::initDialog(const PortPrompt& prompt, common::Notifier& notifier)
{
    // Shown only: the session keeps the folder's own bytes, which a name that is
    // not UTF-8 would not survive a trip through the box.
    const std::string directory = pendrax::shownPath(m_server.session().directory().displayText());
    m_controls.get<QLineEdit>(kIdDirectory)->setText(QString::fromStdString(directory));

    // Each port that fails is reported in the log and in a box, and the prompt is asked again. It
    // ends only on success or when the prompt returns nothing.
    for (;;) {
        const std::optional<quint16> port = prompt();
        if (!port)
            return false;
        const QString error = m_server.listen(*port);
        if (error.isEmpty())
            break;
        const std::string text = "The server cannot listen on port " + std::to_string(*port) + ": " +
                                 error.toStdString() + "\r\n";
        appendLog(text);
        notifier.message(text);
    }
    appendLog("Server is created.\r\n");
    // A missing directory is only logged; the server still runs.
    if (!m_server.session().directory().exists())
        appendLog("The firmware directory " + directory + " does not exist\r\n");
    return true;
}

void CPendraxDlg::done(int result)
{
    // m_closed makes the shutdown run once, however many times done is called, and stops notice()
    // from opening boxes afterwards.
    if (!m_closed) {
        m_closed = true;
        m_server.shutdown();  // timer 101 stopped first: no late notice after the window has gone
        m_notices.closeAll();
        m_shared.m_pMainDlg = nullptr;
        m_viewTimer.stop();
        // The final flush puts the last log lines and progress on screen before the window closes.
        showPending();
    }
    QDialog::done(result);
}

void CPendraxDlg::appendLog(const std::string& text)
{
    const QString shown = logText(text);
    m_pending.log += shown;
    // Lines are counted for the backlog check. For example, "a\r\nb\r\n" adds 2.
    m_pending.lines += static_cast<int>(shown.count(QLatin1Char('\n')));
    viewChanged();
}

void CPendraxDlg::notice(pendrax::NoticeKind kind, const std::string& text)
{
    if (m_closed)
        return;
    showPending();  // the box comes after what led to it
    m_notices.show(kind, text);
}

void CPendraxDlg::fileOpened(const std::string& requestedName, std::uint32_t totalLength)
{
    // Boxes of an earlier transfer stay: the user may not have read them yet.
    m_pending.fileName = logText(requestedName);
    // newRange tells showPending to reset the bar's range to the new file's length.
    m_pending.progress = {0, totalLength};
    m_pending.newRange = true;
    viewChanged();
}

void CPendraxDlg::progress(std::uint32_t sent, std::uint32_t total)
{
    m_pending.progress = {sent, total};
    viewChanged();
}

void CPendraxDlg::viewChanged()
{
    // At once when nothing was shown for a while, else when the interval ends.
    if (m_viewTimer.isActive())
        return;
    // Showing now and starting the timer means a burst of changes costs one immediate update and
    // then at most one per interval.
    showPending();
    m_viewTimer.start();
}

void CPendraxDlg::showPending()
{
    // std::exchange leaves m_pending empty, so texts arriving during the update go into the next
    // round and backlogged() turns false.
    PendingView view = std::exchange(m_pending, {});
    // Tested on the view just taken: if that much had been waiting, the server had stopped reading
    // and is now let go on.
    if (view.backlogged())
        m_server.resumeReading();
    if (!view.log.isEmpty()) {
        common::ui::appendLog(m_controls.get<QPlainTextEdit>(kIdLog), view.log, false);
    }
    if (view.fileName)
        m_controls.get<QLineEdit>(kIdFile)->setText(*view.fileName);
    if (view.progress) {
        const auto [sent, total] = *view.progress;
        m_controls.get<QLineEdit>(kIdProgressText)->setText(QStringLiteral("%1 / %2 bytes").arg(sent).arg(total));
        auto* bar = m_controls.get<QProgressBar>(kIdProgress);
        if (view.newRange)
            bar->setRange(0, std::max<int>(1, static_cast<int>(total)));  // 0..0 would be a busy bar
        // With total 0 the bar is shown full. For example, sent 500 of total 1000 shows half of
        // the 0..1000 range.
        bar->setValue(total == 0 ? bar->maximum() : static_cast<int>(sent));
    }
}

void CPendraxDlg::connected(const QString& address, quint16 port)
{
    // The peer fields are enabled only while connected; disconnected() clears and disables them
    // again.
    for (int id : {kIdPeerAddress, kIdPeerPort})
        m_controls.widget(id)->setEnabled(true);
    m_controls.get<QLineEdit>(kIdStatus)->setText(QStringLiteral("Connected."));
    m_controls.get<QLineEdit>(kIdPeerAddress)->setText(address);
    m_controls.get<QLineEdit>(kIdPeerPort)->setText(QString::number(port));
}

void CPendraxDlg::disconnected()
{
    m_controls.get<QLineEdit>(kIdStatus)->setText(QStringLiteral("Not Connected."));
    for (int id : {kIdPeerAddress, kIdPeerPort}) {
        m_controls.get<QLineEdit>(id)->clear();
        m_controls.widget(id)->setEnabled(false);
    }
}

void CPendraxDlg::onApply()
{
    // The raw texts of both fields go to the session, which decides what to do with them.
    m_server.session().apply(m_controls.get<QLineEdit>(kIdAdminCode)->text().toStdString(),
                             m_controls.get<QLineEdit>(kIdDeviceId)->text().toStdString());
}

void CPendraxDlg::showAbout()
{
    // Modal and on the stack: the main window waits until the box is closed.
    CAboutDlg about(this);
    about.exec();
}
