/*
 * Runs the updater's main window. On first show it fills the controls from the saved settings. A
 * start checks the entries, loads the images, saves changed settings and creates a fresh receiver
 * client. In automatic reset mode the client connects first, and the form waits for a posted
 * answered, silent or lost event before creating the flashing worker; in manual mode the worker
 * starts at once. Worker reports arrive through WorkerSink as queued calls, and generation
 * counters let the form drop anything an earlier client or worker sent. Stop ends the worker, or
 * parks it with its client and sink until it finishes.
 */
#include "MainFU.h"

#include "AboutFU.h"
#include "QtText.h"
#include "platform/FileSave.h"
#include "ui/DialogTemplate.h"

#include <QApplication>
#include <QCloseEvent>
#include <QComboBox>
#include <QFile>
#include <QFileInfo>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QPixmap>
#include <QPushButton>
#include <QToolButton>

#include <initializer_list>

// Q_INIT_RESOURCE cannot be used inside a namespace, so the call sits in this free function.
static void initResources()
{
    Q_INIT_RESOURCE(Omsley);   // the pictures live in a static library
}

namespace omsley {

namespace {

// The default is index 5, "115200"; a saved rate is matched by its exact text.
const char* const kRates[] = {"4800", "9600", "19200", "38400", "57600", "115200", "230400"};
// Index 0 is sent as ProtocolBinr, any other index as ProtocolNmea.
const char* const kProtocols[] = {"BINR", "NMEA"};

// The box shows nothing when no item is selected (an editable box: its text).
std::string shown(const QComboBox* box)
{
    // The port box is editable, so a typed path is returned even when it is not in the list; for
    // rate and protocol an empty result lets the start check report the missing choice.
    return box->isEditable() || box->currentIndex() >= 0 ? s(box->currentText()) : std::string();
}

} // namespace

// Hands the worker's reports to the form on the form's thread, with copies of
// the values. Reports of a worker that is no longer the form's are dropped.
class TMainF::WorkerSink : public ProgressSink {
public:
    // The generation is the one CreateWorker gave this sink, and it stays fixed for the sink's
    // life.
    WorkerSink(TMainF* form, std::uint64_t generation) : m_form(form), m_generation(generation) {}

    void AddLog(const TProgressInfo& info) override
    {
        // info is captured by value, so the queued call does not depend on the worker's object
        // still existing.
        post([info](TMainF* f) { f->AddLog(info); });
    }
    void ShowVersions(int result, const TReceiverVersions& v) override
    {
        // result and versions are copied into the call for the same reason.
        post([result, v](TMainF* f) { f->ShowVersions(result, v); });
    }
    void FinalReport(int result, const TReceiverVersions& v) override
    {
        post([result, v](TMainF* f) { f->FinalReport(result, v); });
    }

private:
    template <class Fn>
    void post(Fn fn)
    {
        TMainF* form = m_form;
        const std::uint64_t generation = m_generation;
        // Queued on the form, so fn runs later on the form's thread and the worker never waits for
        // it.
        QMetaObject::invokeMethod(
            form,
            [form, generation, fn] {
                // Checked when the call runs, not when it is posted. After Stop clears m_worker,
                // or CreateWorker moves from generation 3 to 4, a report from worker 3 still in
                // the queue is dropped.
                if (form->m_worker && form->m_workerGeneration == generation)
                    fn(form);
            },
            Qt::QueuedConnection);
    }

    TMainF* m_form;
    std::uint64_t m_generation;
};

TMainF::TMainF(TDM& dm, MainFDeps deps, QWidget* parent)
    : QWidget(parent, Qt::Window | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowMinimizeButtonHint |
                          Qt::WindowCloseButtonHint),
      m_dm(dm), m_deps(std::move(deps))
{
    // Each missing hook gets the real implementation, so tests set only the hooks they replace.
    if (!m_deps.listPorts)
        m_deps.listPorts = [] { return ListSerialPorts(); };
    if (!m_deps.flashWorkers)
        m_deps.flashWorkers = flashingThreads();
    if (!m_deps.portExists)
        m_deps.portExists = [](const std::string& name) { return PortExists(PortNameFromSetting(name)); };
    // Resources must be registered before applyLanguage, called from buildControls, loads the logo
    // pixmaps.
    initResources();
    setObjectName("MainF");
    buildControls();
}

TMainF::~TMainF()
{
    // Each worker goes (and is waited for) before the sink and client it uses.
    m_worker.reset();
    m_sink.reset();
    m_client.reset();
    // Parked workers go last; in each entry the worker is dropped before its sink and client.
    m_finishing.clear();
}

void TMainF::buildControls()
{
    setWindowTitle(QStringLiteral("RX-5813 Firmware Updater"));
    setFixedSize(516, 303);
    QPalette pal = palette();
    pal.setColor(QPalette::Window, QColor(119, 171, 202));
    setPalette(pal);
    setAutoFillBackground(true);
    QFont formFont = font();
    formFont.setFamilies({QStringLiteral("Tahoma"), formFont.family()});
    formFont.setPointSize(8);
    setFont(formFont);

    // Labels sit in a column at x 12 and boxes at x 104, with rows 33 pixels apart (13, 46, 79,
    // 112, 145).
    auto label = [this](const char* name, int y) {
        auto* l = new QLabel(this);
        l->setObjectName(name);
        l->setGeometry(12, y, 90, 21);
        return l;
    };
    auto combo = [this](const char* name, int y) {
        auto* c = new QComboBox(this);
        c->setObjectName(name);
        c->setGeometry(104, y, 120, 22);
        return c;
    };
    m_portLab = label("PortLab", 13);
    m_portCombo = combo("PortCombo", 13);
    // A typed device path is taken too, so that any serial device (a pseudo-terminal) can be used.
    m_portCombo->setEditable(true);
    m_portCombo->setInsertPolicy(QComboBox::NoInsert);
    m_portCombo->setCompleter(nullptr);  // a typed path is taken as typed, never completed to a listed one
    // Both the box and its line edit are watched, so focus arriving on either can refresh the port
    // list in eventFilter.
    m_portCombo->installEventFilter(this);
    m_portCombo->lineEdit()->installEventFilter(this);
    m_waitPortPanel = new QLabel(this);
    m_waitPortPanel->setObjectName("WaitPortPanel");
    // Same rectangle as the port box, so raising the panel covers the box while ports are listed.
    m_waitPortPanel->setGeometry(m_portCombo->geometry());
    m_waitPortPanel->setAlignment(Qt::AlignCenter);
    m_waitPortPanel->setAutoFillBackground(true);
    m_waitPortPanel->setFrameShape(QFrame::Panel);
    m_waitPortPanel->hide();

    m_resetLab = label("ResetLab", 46);
    m_resetCombo = combo("ResetCombo", 46);
    m_rateLab = label("RateLab", 79);
    m_rateCombo = combo("RateCombo", 79);
    for (const char* r : kRates)
        m_rateCombo->addItem(QString::fromLatin1(r));
    // Index 5 is "115200"; FormShow replaces it with the saved rate.
    m_rateCombo->setCurrentIndex(5);
    m_protLab = label("ProtLab", 112);
    m_protCombo = combo("ProtCombo", 112);
    for (const char* p : kProtocols)
        m_protCombo->addItem(QString::fromLatin1(p));
    m_protCombo->setCurrentIndex(0);

    m_sysFileLab = label("SysFileLab", 145);
    m_binFileEdit = new QLineEdit(this);
    m_binFileEdit->setObjectName("BinFileEdit");
    m_binFileEdit->setGeometry(104, 145, 376, 22);
    m_browseBut = new QToolButton(this);
    m_browseBut->setObjectName("BinFileBrowse");
    m_browseBut->setText(QStringLiteral("..."));
    m_browseBut->setGeometry(482, 145, 22, 22);

    QFont bold = font();
    bold.setBold(true);
    m_progBut = new QPushButton(this);
    m_progBut->setObjectName("ProgBut");
    m_progBut->setGeometry(104, 180, 190, 30);
    m_progBut->setFont(bold);
    m_progBut->setDefault(true);
    m_progBut->setAutoDefault(true);
    m_verCheckBut = new QPushButton(this);
    m_verCheckBut->setObjectName("VerCheckBut");
    m_verCheckBut->setGeometry(314, 180, 190, 30);
    m_verCheckBut->setFont(bold);

    m_logBox = new QListWidget(this);
    m_logBox->setObjectName("LogBox");
    m_logBox->setGeometry(12, 222, 492, 72);
    // The log's menu is built on request by showLogMenu.
    m_logBox->setContextMenuPolicy(Qt::CustomContextMenu);

    m_logoImage = new QLabel(this);
    m_logoImage->setObjectName("LogoImage");
    m_logoImage->setGeometry(300, 8, 174, 124);
    m_logoImage->setFrameShape(QFrame::Box);
    m_logoImage->setAlignment(Qt::AlignCenter);
    m_aboutBut = new QToolButton(this);
    m_aboutBut->setObjectName("AboutTitleButton");
    m_aboutBut->setText(QStringLiteral("?"));
    m_aboutBut->setGeometry(480, 8, 24, 24);

    // Runs before the signals below are connected, so refilling the reset box here does not call
    // ResetComboChange.
    applyLanguage();

    // Each call places the second widget after the first, making one chain from the programming
    // button through port, rate and protocol down to the versions button.
    setTabOrder(m_progBut, m_portCombo);
    setTabOrder(m_portCombo, m_rateCombo);
    setTabOrder(m_rateCombo, m_protCombo);
    setTabOrder(m_protCombo, m_binFileEdit);
    setTabOrder(m_binFileEdit, m_browseBut);
    setTabOrder(m_browseBut, m_logBox);
    setTabOrder(m_logBox, m_resetCombo);
    setTabOrder(m_resetCombo, m_verCheckBut);

    // A focused button takes Enter itself; Enter elsewhere is the form's (keyPressEvent).
    for (QAbstractButton* b : std::initializer_list<QAbstractButton*>{m_progBut, m_verCheckBut, m_browseBut, m_aboutBut})
        common::ui::takeKeysWhenFocused(b);

    connect(m_resetCombo, &QComboBox::currentIndexChanged, this, [this] { ResetComboChange(); });
    connect(m_binFileEdit, &QLineEdit::textChanged, this, [this] { BinFileEditChange(); });
    connect(m_browseBut, &QToolButton::clicked, this, [this] { browseSystemFile(); });
    connect(m_progBut, &QPushButton::clicked, this, [this] { ProgButClick(); });
    connect(m_verCheckBut, &QPushButton::clicked, this, [this] { VerCheckButClick(); });
    connect(m_logBox, &QListWidget::customContextMenuRequested, this, [this](const QPoint& p) { showLogMenu(p); });
    // Does nothing until setAboutForm has given a dialog.
    connect(m_aboutBut, &QToolButton::clicked, this, [this] {
        if (m_about)
            m_about->exec();
    });
}

void TMainF::applyLanguage()
{
    const bool ru = m_dm.RussianUI;
    m_portLab->setText(q(T(TextId::PortLab)));
    m_waitPortPanel->setText(q(T(TextId::WaitPlease)));
    m_resetLab->setText(q(T(TextId::ResetLab)));
    // Cleared and refilled so that both items follow the language; index 0 is automatic reset, 1
    // is manual.
    m_resetCombo->clear();
    m_resetCombo->addItems({q(T(TextId::ResetAuto)), q(T(TextId::ResetManual))});
    m_rateLab->setText(q(T(TextId::RateLab)));
    m_protLab->setText(q(T(TextId::ProtLab)));
    m_sysFileLab->setText(q(T(TextId::SysFileLab)));
    m_progBut->setText(q(T(TextId::ProgBut)));
    m_verCheckBut->setText(q(T(TextId::VerCheckBut)));
    m_aboutBut->setToolTip(q(T(TextId::AboutButton)));
    m_logoImage->setPixmap(QPixmap(ru ? QStringLiteral(":/LogoRus") : QStringLiteral(":/LogoEng")));
}

void TMainF::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    // Only the first show loads the settings, so restoring the window keeps what the user has
    // changed.
    if (!m_shown) {
        m_shown = true;
        FormShow();
    }
}

void TMainF::FormShow()
{
    const TSets& sets = m_dm.Sets;
    m_busy = false;
    m_portCombo->clear();
    // The saved port is offered only while portExists finds it; otherwise the box starts empty.
    if (!sets.ComPort.empty() && m_deps.portExists(sets.ComPort)) {
        m_portCombo->addItem(q(sets.ComPort));
        m_portCombo->setCurrentIndex(0);
    } else {
        m_portCombo->setCurrentIndex(-1);
        m_portCombo->setEditText(QString());
    }
    // findText gives -1 for a saved rate or protocol not in the list. That leaves nothing
    // selected, and a start then reports the value as missing.
    m_rateCombo->setCurrentIndex(m_rateCombo->findText(q(sets.ComRate), Qt::MatchExactly | Qt::MatchCaseSensitive));
    m_protCombo->setCurrentIndex(m_protCombo->findText(q(sets.Protocol), Qt::MatchExactly | Qt::MatchCaseSensitive));
    // A reset type other than 0 or 1 leaves the box empty, which disables rate and protocol.
    m_resetCombo->setCurrentIndex(sets.ResetType == 0 || sets.ResetType == 1 ? sets.ResetType : -1);
    // Called directly because setCurrentIndex emits no signal when the index does not change, e.g.
    // a saved 0 on a box already at 0.
    ResetComboChange();
    m_binFileEdit->setToolTip(q(T(TextId::NoData)));
    if (!sets.SystemFile.empty()) {
        // The browse dialog starts in the saved file's folder, otherwise in the program folder.
        m_binFileDir = QFileInfo(q(sets.SystemFile)).absolutePath();
        m_binFileEdit->setText(q(sets.SystemFile));
        BinFileEditChange();   // also when the text was already there
    } else {
        m_binFileDir = q(m_deps.programDir);
    }
    m_progBut->setFocus();
}

void TMainF::RefreshPorts()
{
    // Skips a nested refresh while one is already rebuilding the list.
    if (m_refreshing)
        return;
    m_refreshing = true;
    // Kept before clear wipes the edit text.
    const QString typed = m_portCombo->currentText();
    m_waitPortPanel->show();
    m_waitPortPanel->raise();
    // Drawn at once, because listPorts runs on this thread and no paint event is handled until it
    // returns.
    m_waitPortPanel->repaint();
    const std::vector<std::string> ports = m_deps.listPorts();
    m_portCombo->clear();
    for (const auto& p : ports)
        m_portCombo->addItem(q(p));
    m_waitPortPanel->hide();
    // The saved port, not the typed text, is reselected when it is still listed.
    const int index = m_portCombo->findText(q(m_dm.Sets.ComPort), Qt::MatchExactly | Qt::MatchCaseSensitive);
    m_portCombo->setCurrentIndex(index);
    if (index < 0)
        m_portCombo->setEditText(typed);   // a typed path stays
    m_refreshing = false;
}

bool TMainF::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() == QEvent::FocusIn && (watched == m_portCombo || watched == m_portCombo->lineEdit())) {
        auto* fe = static_cast<QFocusEvent*>(event);
        // Focus moving between the box and its own edit is no entering.
        if (fe->reason() != Qt::OtherFocusReason || watched == m_portCombo)
            RefreshPorts();
    }
    // Never consumed here, so the box and its edit still handle focus normally.
    return QWidget::eventFilter(watched, event);
}

void TMainF::ResetComboChange()
{
    // Rate and protocol are used only to connect in automatic mode (index 0); manual mode or no
    // selection disables them.
    const bool autoMode = m_resetCombo->currentIndex() == 0;
    m_rateCombo->setEnabled(autoMode);
    m_rateLab->setEnabled(autoMode);
    m_protCombo->setEnabled(autoMode);
    m_protLab->setEnabled(autoMode);
}

void TMainF::BinFileEditChange()
{
    // The tooltip shows what the data module reports for the typed path, and is updated on each
    // edit.
    m_binFileEdit->setToolTip(q(m_dm.DescribeSystemFile(s(m_binFileEdit->text()))));
}

void TMainF::browseSystemFile()
{
    // Without a dialog hook the browse button does nothing.
    if (!m_deps.dialogs)
        return;
    const QString chosen = m_deps.dialogs->openFileName(this, m_binFileDir, QStringLiteral("*.bin"));
    if (chosen.isEmpty())
        return;
    // Remembered for the next browse; setText emits textChanged, which refreshes the tooltip.
    m_binFileDir = QFileInfo(chosen).absolutePath();
    m_binFileEdit->setText(chosen);
}

void TMainF::SetControls(bool settings, bool buttons)
{
    m_portCombo->setEnabled(settings);
    m_binFileEdit->setEnabled(settings);
    m_browseBut->setEnabled(settings);
    m_resetCombo->setEnabled(settings);
    m_progBut->setEnabled(buttons);
    m_verCheckBut->setEnabled(buttons);
    const bool autoMode = m_resetCombo->currentIndex() == 0;
    // Rate and protocol need both enabled settings and automatic reset.
    m_rateCombo->setEnabled(settings && autoMode);
    m_protCombo->setEnabled(settings && autoMode);
}

void TMainF::box(const std::string& text, common::BoxIcon icon)
{
    // Without a notifier the message is dropped.
    if (!m_deps.notifier)
        return;
    m_deps.notifier->show({text, s(windowTitle()), icon, common::BoxButtons::Ok, common::BoxResult::Ok});
}

void TMainF::Start(int command)
{
    // A worker is held here only after ShowVersions, since the buttons are disabled while it
    // works; the new command resumes it with the images already loaded, without reading the fields
    // again.
    if (m_worker) {   // it waits after a versions inquiry
        if (RefuseEmptyFirmware(command, m_dm.Sets.SystemFile))
            return;
        SetControls(false, false);
        m_worker->SetWriteCommand(command);
        m_busy = true;
        m_state = State::Working;
        return;
    }
    // A second start while connecting is ignored.
    if (m_state == State::Connecting)
        return;

    const StartValues values{shown(m_portCombo), shown(m_protCombo), shown(m_rateCombo), s(m_binFileEdit->text())};
    // Each failed check shows its own message and ends the start; the resident image loader is
    // handed to the check as a callable.
    switch (checkStartValues(values, [this] { return m_dm.LoadResident(); })) {
    case StartCheck::PortEmpty: return box(T(TextId::PortEmpty));
    case StartCheck::ProtocolEmpty: return box(T(TextId::ProtocolEmpty));
    case StartCheck::RateEmpty: return box(T(TextId::RateEmpty));
    case StartCheck::ResidentFailed: return box(T(TextId::ResidentReadError));
    case StartCheck::FileEmpty: return box(T(TextId::SystemFilePathEmpty));
    case StartCheck::Ok: break;
    }
    // A firmware file that cannot be read ends the start before any setting is saved.
    if (!m_dm.LoadSystemFile(values.systemFile))
        return box(T(TextId::SystemFileReadError));
    if (RefuseEmptyFirmware(command, values.systemFile))
        return;

    // Kept for ReceiverAnswered, which sends it once the receiver has answered.
    m_chosenCommand = command;

    // Compared with the settings as last loaded or saved, so that a new firmware file alone is saved too.
    TSets chosen = m_dm.Sets;
    chosen.ComPort = values.port;
    chosen.ComRate = values.rate;
    chosen.Protocol = values.protocol;
    chosen.SystemFile = values.systemFile;
    // With nothing selected, the saved reset type is kept.
    chosen.ResetType = m_resetCombo->currentIndex() < 0 ? m_dm.Sets.ResetType : m_resetCombo->currentIndex();
    if (!(chosen == m_dm.Sets)) {
        m_dm.Sets = chosen;
        m_dm.SaveSettings();
    }

    // Each run starts with an empty log.
    m_log.clear();
    m_logBox->clear();

    FreeClient();
    m_client = std::make_unique<TNavReceiver>();
    m_client->SetTimeout(m_deps.answerTimeoutMs);
    // New generation: events still queued from an older client carry a smaller number and are
    // ignored.
    const std::uint64_t generation = ++m_generation;

    const TSets& sets = m_dm.Sets;
    // Manual reset: no connection is tried, and the worker gets the unconnected client and starts
    // at once.
    if (sets.ResetType != 0) {
        m_progress = {T(TextId::ExecutionStarted) + TimeStamp(), ""};
        AddLog(m_progress);
        CreateWorker();
        m_worker->SetWriteCommand(m_chosenCommand);
        m_busy = true;
        m_state = State::Working;
        SetControls(false, false);
        m_logBox->setFocus();
        return;
    }

    // The client's callbacks only post events tagged with this generation; event() hands them to
    // the handlers below.
    m_client->SetOnNoAnswer([this, generation] {
        QCoreApplication::postEvent(this, new ReceiverEvent(WM_RECEIVER_SILENT, generation));
    });
    m_client->SetOnConnected([this, generation] {
        QCoreApplication::postEvent(this, new ReceiverEvent(WM_RECEIVER_ANSWERED, generation));
    });
    m_client->SetOnPortLost([this, generation] {
        QCoreApplication::postEvent(this, new ReceiverEvent(WM_RECEIVER_LOST, generation));
    });
    const std::uint8_t protocol = m_protCombo->currentIndex() == 0 ? ProtocolBinr : ProtocolNmea;
    // The rate text becomes a number, e.g. "115200" gives 115200.
    m_client->Connect(PortNameFromSetting(sets.ComPort), std::atoi(sets.ComRate.c_str()), protocol);
    // When the port cannot be opened, the client is freed and the form stays idle with its
    // controls as they were.
    if (!m_client->PortOpened()) {
        FreeClient();
        return box(T(TextId::CouldNotOpenPrefix) + sets.ComPort + "!");
    }
    // m_progress ends up as the connecting line; a receiver handler later fills in its status.
    m_progress = {T(TextId::ExecutionStarted) + TimeStamp(), ""};
    AddLog(m_progress);
    m_progress = {T(TextId::ConnectingPrefix) + sets.Protocol + T(TextId::ConnectingSuffix), ""};
    AddLog(m_progress);
    // From here the form waits for one of the three posted events.
    m_state = State::Connecting;
    SetControls(false, false);
    m_logBox->setFocus();
}

bool TMainF::event(QEvent* e)
{
    // The receiver events are consumed here; every other event goes to QWidget.
    if (e->type() == WM_RECEIVER_ANSWERED) {
        ReceiverAnswered(static_cast<ReceiverEvent*>(e)->generation());
        return true;
    }
    if (e->type() == WM_RECEIVER_SILENT) {
        ReceiverSilent(static_cast<ReceiverEvent*>(e)->generation());
        return true;
    }
    if (e->type() == WM_RECEIVER_LOST) {
        ReceiverLost(static_cast<ReceiverEvent*>(e)->generation());
        return true;
    }
    return QWidget::event(e);
}

void TMainF::ReceiverAnswered(std::uint64_t generation)
{
    // Only the current client, and only while it is being connected.
    if (m_busy || m_state != State::Connecting || generation != m_generation || !m_client)
        return;
    m_progress.Status = T(TextId::StatusDone);
    AddLog(m_progress);
    CreateWorker();
    m_worker->SetWriteCommand(m_chosenCommand);
    m_busy = true;
    m_state = State::Working;
}

void TMainF::ReceiverSilent(std::uint64_t generation)
{
    // Unlike a lost port, the silent client is kept until the next start or Stop frees it.
    if (m_state != State::Connecting || generation != m_generation)
        return;
    SetControls(true, true);
    m_progress.Status = T(TextId::StatusNotAnswer);
    AddLog(m_progress);
    m_busy = false;
    m_state = State::Idle;
    box(T(TextId::ReceiverNotAnswer));
}

void TMainF::ReceiverLost(std::uint64_t generation)
{
    if (m_state != State::Connecting || generation != m_generation)
        return;
    FreeClient();   // the device is gone: let go of it at once
    SetControls(true, true);
    m_progress.Status = T(TextId::StatusPortLost);
    AddLog(m_progress);
    m_busy = false;
    m_state = State::Idle;
    box(m_dm.ResultText(ResultPortLost));
}

// Programming a file without a byte would erase the receiver for nothing.
bool TMainF::RefuseEmptyFirmware(int command, const std::string& path)
{
    // Only programming is refused; a versions inquiry goes ahead with an empty image.
    if (command != kCmdProgram || !firmwareEmpty(m_dm.SystemImage))
        return false;
    box(T(TextId::FirmwareEmptyPrefix) + path + T(TextId::FirmwareEmptySuffix));
    return true;
}

void TMainF::CreateWorker()
{
    // The worker generation rises before the sink is made, so the reports of any earlier sink no
    // longer match.
    const std::uint64_t generation = ++m_workerGeneration;
    m_sink = std::make_unique<WorkerSink>(this, generation);
    FlashImages images{m_dm.SystemImage, m_dm.ImageSum, m_dm.ResidentImage};
    // Both callers create m_client first, so the dereference has a client; the worker gets the
    // saved port name.
    m_worker = m_deps.flashWorkers(*m_client, m_dm.Sets.ComPort, std::move(images), m_dm.RussianUI, *m_sink);
}

void TMainF::FreeClient()
{
    m_client.reset();
}

void TMainF::AddLog(const TProgressInfo& info)
{
    const std::size_t linesBefore = m_log.size();
    // When false comes back, nothing is shown.
    if (!addLogLine(m_log, info))
        return;
    m_logBox->setUpdatesEnabled(false);
    // An unchanged line count means the last line was rewritten, e.g. the connecting line gaining
    // its status, so the last row is replaced instead of a new one being added.
    if (m_log.size() == linesBefore && m_logBox->count() > 0)
        m_logBox->item(m_logBox->count() - 1)->setText(q(m_log.back()));
    else
        m_logBox->addItem(q(m_log.back()));
    m_logBox->setUpdatesEnabled(true);
    // Painted now, not when the event loop next runs.
    m_logBox->repaint();
    selectLastLine();
}

void TMainF::selectLastLine()
{
    const int last = m_logBox->count() - 1;
    // The row is set only when it differs; the scroll happens every time.
    if (last >= 0 && m_logBox->currentRow() != last)
        m_logBox->setCurrentRow(last);
    if (last >= 0)
        m_logBox->scrollToItem(m_logBox->item(last));
}

void TMainF::ShowVersions(int writeResult, const TReceiverVersions& versions)
{
    // Settings stay locked and the buttons come back: the worker waits for the next command, which
    // Start gives it.
    SetControls(false, true);
    selectLastLine();
    m_busy = false;
    m_state = State::VersionsShown;
    if (writeResult == ResultSuccess) {
        box(versionsReportText(versions, m_dm.RussianUI), common::BoxIcon::Information);
        m_progBut->setFocus();
    } else {
        // A failed inquiry ends the worker; Stop also enables all controls again.
        Stop();
        box(m_dm.ResultText(writeResult));
    }
}

void TMainF::FinalReport(int writeResult, const TReceiverVersions& versions)
{
    SetControls(true, true);
    // The run is over, so the worker, sink and client are released.
    Stop();
    selectLastLine();
    if (writeResult == ResultSuccess)
        box(finalReportText(versions, m_dm.RussianUI), common::BoxIcon::Information);
    else
        box(m_dm.ResultText(writeResult));
    m_progBut->setFocus();
}

void TMainF::Stop()
{
    // Waits at most kStopWait (500 ms). A worker still running is parked with its client and sink,
    // and because m_worker is then empty, its later reports are dropped.
    if (m_worker && !m_worker->Stop(kStopWait)) {
        // It still brings the receiver out of the loader; it keeps what it uses
        // until then and is waited for at the end.
        m_finishing.push_back(Finishing{std::move(m_client), std::move(m_sink), std::move(m_worker)});
    }
    // Each Stop clears the parked workers that have ended since the last one.
    std::erase_if(m_finishing, [](const Finishing& f) { return f.worker->Finished(); });
    // Already empty when the worker was parked.
    m_worker.reset();
    m_sink.reset();
    FreeClient();
    m_state = State::Idle;
    SetControls(true, true);
    m_busy = false;
}

void TMainF::closeEvent(QCloseEvent* event)
{
    // Only a busy form asks, with No as the default answer; without a notifier the form closes at
    // once.
    if (m_busy && m_deps.notifier) {
        const common::BoxResult answer = m_deps.notifier->show(
            {T(TextId::StopQuestion), T(TextId::WarningCaption), common::BoxIcon::Warning, common::BoxButtons::YesNo,
             common::BoxResult::No});
        if (answer != common::BoxResult::Yes) {
            event->ignore();
            return;
        }
    }
    Stop();
    event->accept();
}

void TMainF::keyPressEvent(QKeyEvent* event)
{
    // Programming is the form's default button: Enter that no focused control
    // took presses it, once for each press of the key, never on its repeats.
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        // Accepted even when the button is disabled, so Enter goes no further up.
        event->accept();
        if (!common::ui::isKeyRepeat(event) && m_progBut->isEnabled())
            m_progBut->click();
        return;
    }
    QWidget::keyPressEvent(event);
}

void TMainF::showLogMenu(const QPoint& pos)
{
    QMenu menu(this);
    menu.setObjectName("LogPopup");
    // The menu text follows the current language.
    QAction* save = menu.addAction(q(text(TextId::SaveAs, m_dm.RussianUI)));
    save->setObjectName("SaveAsBut");
    // pos is in the list viewport's coordinates, hence the mapping to screen coordinates.
    if (menu.exec(m_logBox->viewport()->mapToGlobal(pos)) == save)
        SaveAsButClick();
}

void TMainF::SaveAsButClick()
{
    // Nothing is saved while busy or when the log is empty.
    if (m_busy || m_log.empty() || !m_deps.dialogs)
        return;
    // Offers log.txt in the program folder; "txt" is added to a name typed without a suffix.
    const QString path = m_deps.dialogs->saveFileName(this, q(m_deps.programDir), QStringLiteral("log.txt"),
                                                      QStringLiteral("*.txt"), QStringLiteral("txt"));
    if (path.isEmpty())
        return;
    // The saved text is built from the settings, the program's file info and the log lines.
    const std::string content = savedLogText(m_dm.Sets, m_deps.fileInfo, m_log);
    // The path is converted with the local file-name encoding; a non-empty result from saveFile
    // shows the error box.
    if (!common::saveFile(QFile::encodeName(path).toStdString(), content, 0666).empty())
        box(T(TextId::CantOpenPrefix) + s(path) + T(TextId::CantOpenSuffix));
}

} // namespace omsley
