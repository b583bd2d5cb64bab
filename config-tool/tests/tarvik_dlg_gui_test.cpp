// The main dialog driven by its control ids against the simulated tracker on a
// pseudo-terminal.
#include "KVTPortControlDlg.h"
#include "QtUiInvoker.h"
#include "ReportRequestDlg.h"
#include "Tarvik.h"
#include "TarvikContext.h"
#include "TarvikDlg.h"
#include "platform/Pty.h"
#include "testing/RecordingNotifier.h"
#include "tracker/TrackerSim.h"
#include "ui/DialogTemplate.h"
#include "ui/QtNotifier.h"

#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QLineEdit>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdlib.h>
#include <unistd.h>

using namespace std::chrono_literals;
using Dlg = CTarvikDlg;

namespace {

// Polls pred while letting queued Qt events run, so work posted from the receive thread reaches
// the dialog between checks. It returns true as soon as pred holds and false once more than
// timeout has passed without it, e.g. after 10 s by default.
template <class Pred>
bool pumpUntil(Pred pred, std::chrono::milliseconds timeout = 10s)
{
    QElapsedTimer clock;
    clock.start();
    while (!pred()) {
        if (clock.elapsed() > timeout.count())
            return false;
        // Each round handles pending events for at most 5 ms, and qWait keeps processing events
        // during its 2 ms sleep, so the loop never spins without letting the dialog act.
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        QTest::qWait(2);
    }
    return true;
}

// Counts the entries of a directory. The tests run it on /proc/self/fd and /proc/self/task and
// compare the before and after counts to show that no descriptor or thread outlives a connection.
std::size_t countEntries(const char* dir)
{
    std::size_t n = 0;
    for ([[maybe_unused]] const auto& e : std::filesystem::directory_iterator(dir))
        ++n;
    return n;
}

// Records every box; when `whileOpen` is set, the box runs a nested event loop
// (as a real modal box does) and calls it from there.
class TestNotifier : public common::RecordingNotifier {
public:
    // A one-shot action. show clears it with std::exchange before running it, so a box raised from
    // inside the action does not run it a second time.
    std::function<void()> whileOpen;

    // The request is recorded before the nested loop starts, so code inside the action already
    // sees this box counted. singleShot(0) queues the action to run inside that loop, and the code
    // that raised the box stays blocked in exec until the action ends and quit is called.
    common::BoxResult show(const common::BoxRequest& request) override
    {
        const auto answer = RecordingNotifier::show(request);
        if (auto action = std::exchange(whileOpen, nullptr)) {
            QEventLoop box;
            QTimer::singleShot(0, &box, [&] {
                action();
                box.quit();
            });
            box.exec();
        }
        return answer;
    }
};

// Each test gets its own temporary folder, a context whose notifier records boxes, a simulated
// tracker and a shown dialog built from an empty port list.
class TarvikDlgTest : public ::testing::Test {
protected:
    TarvikDlgTest()
    {
        // mkdtemp rewrites the six X characters in place, so the pattern must be a writable array
        // rather than a string literal.
        char pattern[] = "/tmp/tarvik-dlg-XXXXXX";
        dir = ::mkdtemp(pattern);
        // The log name is set before any dialog exists, so every connection in the test writes its
        // log inside the folder that the destructor removes.
        context.comm.SetLogName(dir + "/Queued.log");
        // The lambda reads ports each time it is called, not when it is created, so a dialog built
        // by rebuild sees the new list.
        dlg = std::make_unique<Dlg>(context, [this] { return ports; });
        dlg->show();
    }

    ~TarvikDlgTest() override
    {
        // The dialog goes first so that it closes its port and log while the folder still exists.
        dlg.reset();
        std::filesystem::remove_all(dir);
    }

    // A fresh dialog with the given ports on offer.
    void rebuild(std::vector<std::string> offered)
    {
        ports = std::move(offered);
        // The old dialog is destroyed before the new one is built. Destroying a dialog leaves the
        // directory's main dialog null, as the destroy test shows, so the reverse order would undo
        // the new dialog's entry.
        dlg.reset();
        dlg = std::make_unique<Dlg>(context, [this] { return ports; });
        dlg->show();
    }

    template <class T = QWidget>
    T* control(int id) const
    {
        // Controls are found by the object name that controlObjectName derives from a control id.
        // The result is null when no child of type T carries that name.
        return dlg->findChild<T*>(common::ui::controlObjectName(id));
    }
    QPushButton* button(int id) const { return control<QPushButton>(id); }
    void click(int id) { QTest::mouseClick(button(id), Qt::LeftButton); }
    QString logText() const { return control<QPlainTextEdit>(Dlg::IDC_LOG)->toPlainText(); }

    void typePort(const std::string& path)
    {
        auto* combo = control<QComboBox>(Dlg::IDC_PORT);
        // setEditText works because the port combo is editable, which lets a test use a
        // pseudo-terminal path that is not in the offered list.
        combo->setEditText(QString::fromStdString(path));
    }

    // Connection state is read from the buttons alone. connected and notConnected are both false
    // when CONNECT and DISCONNECT are enabled alike.
    bool connected() const { return !button(Dlg::IDC_CONNECT)->isEnabled() && button(Dlg::IDC_DISCONNECT)->isEnabled(); }
    bool notConnected() const { return button(Dlg::IDC_CONNECT)->isEnabled() && !button(Dlg::IDC_DISCONNECT)->isEnabled(); }

    void connectToTracker()
    {
        typePort(tracker.portPath());
        click(Dlg::IDC_CONNECT);
        // A failed ASSERT inside this void helper returns only from the helper, so the calling
        // test goes on running after it.
        ASSERT_TRUE(connected()) << context.comm.LastError();
        ASSERT_TRUE(context.comm.IsOpen());
    }

    std::string readLog() const
    {
        // The log is read in binary mode so that the CR LF pairs it holds reach the comparison
        // unchanged.
        std::ifstream in(dir + "/Queued.log", std::ios::binary);
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    }

    std::string dir;
    std::vector<std::string> ports;
    TestNotifier boxes;
    PlainAdminCodeStore adminCode;
    QtUiInvoker ui;
    // context is built from boxes, adminCode and ui, so it must be declared after them. dlg is
    // declared last, so it is destroyed before the tracker and the context it uses.
    TarvikContext context{adminCode, boxes, ui};
    sim::TrackerSim tracker;
    std::unique_ptr<Dlg> dlg;
};

} // namespace

TEST_F(TarvikDlgTest, StartsNotConnectedWithTheThreeAdminButtonsDisabled)
{
    EXPECT_EQ(dlg->windowTitle(), "GLONASS/GPS Real-Time Tracking Configuration S/W (Ver 2.3)");
    EXPECT_TRUE(notConnected());
    for (int id : {Dlg::IDC_CONFIGURATION, Dlg::IDC_HISTORY_LOG, Dlg::IDC_GPS_TEST})
        EXPECT_FALSE(button(id)->isEnabled()) << id;
    for (int id : {Dlg::IDC_PORT_CONTROL, Dlg::IDC_FLASH, Dlg::IDC_REPORT_REQUEST, Dlg::IDC_APPLY, Dlg::IDCANCEL})
        EXPECT_TRUE(button(id)->isEnabled()) << id;
    EXPECT_EQ(button(Dlg::IDC_DISPLAY)->text(), "DISPLAY STOP");
    EXPECT_EQ(dlg->displayMode(), LineDispatcher::kDisplayOn);
    EXPECT_TRUE(control<QComboBox>(Dlg::IDC_PORT)->isEditable());
    // After construction, the context's directory points at this dialog as its MainDialogSink.
    EXPECT_EQ(context.comm.Directory().MainDlg(), static_cast<MainDialogSink*>(dlg.get()));
}

TEST_F(TarvikDlgTest, PortListKeepsTheListersOrderAndSelectsTheFirst)
{
    // The fixture's dialog was built with no ports, so a rebuilt one is needed to see a populated
    // list.
    rebuild({"/dev/ttyS0", "/dev/ttyUSB0"});
    auto* combo = control<QComboBox>(Dlg::IDC_PORT);
    ASSERT_EQ(combo->count(), 2);
    EXPECT_EQ(combo->itemText(0), "/dev/ttyS0");
    EXPECT_EQ(combo->itemText(1), "/dev/ttyUSB0");
    EXPECT_EQ(combo->currentText(), "/dev/ttyS0");
    // devicePath puts /dev/ in front of a bare name and leaves an absolute path as it is.
    EXPECT_EQ(Dlg::devicePath("ttyUSB3"), "/dev/ttyUSB3");
    EXPECT_EQ(Dlg::devicePath("/dev/pts/7"), "/dev/pts/7");
}

TEST_F(TarvikDlgTest, FailedConnectLeavesNothingOpenAndTheNextOneWorks)
{
    const std::string plainFile = dir + "/not-a-tty";
    std::ofstream(plainFile) << "x";
    // While holder keeps the tracker's port open, even that port fails to connect. This makes the
    // fourth case in the loop below a failure.
    common::SerialDevice holder;  // another program holding the port
    ASSERT_EQ(holder.open(tracker.portPath(), common::SerialSettings{}), "");

    // The count is taken after holder has opened its descriptor, so an equal count after the loop
    // means no failed attempt kept a descriptor.
    const std::size_t fdsBefore = countEntries("/proc/self/fd");
    // The four ports are an empty path, a missing file, a regular file that is no terminal and the
    // port that holder keeps busy.
    for (const std::string& port : {std::string(), dir + "/missing", plainFile, tracker.portPath()}) {
        boxes.clear();
        typePort(port);
        click(Dlg::IDC_CONNECT);
        ASSERT_EQ(boxes.count(), 1u) << port;
        EXPECT_EQ(boxes.boxes()[0].text, "Port initializing fail");
        EXPECT_EQ(boxes.boxes()[0].icon, common::BoxIcon::Error);
        EXPECT_TRUE(notConnected()) << port;
        EXPECT_FALSE(context.comm.IsOpen());
        EXPECT_FALSE(dlg->isPortOpen());
    }
    EXPECT_EQ(countEntries("/proc/self/fd"), fdsBefore);

    // Once holder lets go, the same path connects with no box, and a line sent afterwards reaches
    // the log.
    holder.close();
    boxes.clear();
    connectToTracker();
    EXPECT_EQ(boxes.count(), 0u);
    tracker.sendLine("AFTER FAILURES");
    EXPECT_TRUE(pumpUntil([&] { return logText().contains("AFTER FAILURES"); }));
}

TEST_F(TarvikDlgTest, ReceiveThreadThatCannotStartClosesThePortAgain)
{
    // The starter is swapped for one that reports failure, so the port opens but the receive
    // thread never starts. Passing nullptr at the later call goes back to the normal starter.
    dlg->setReceiveStarter([] { return false; });
    typePort(tracker.portPath());
    click(Dlg::IDC_CONNECT);
    EXPECT_EQ(boxes.texts(), std::vector<std::string>{"Can't initialize the thread for data receive"});
    EXPECT_EQ(boxes.boxes()[0].icon, common::BoxIcon::Error);
    EXPECT_TRUE(notConnected());
    EXPECT_FALSE(context.comm.IsOpen());

    dlg->setReceiveStarter(nullptr);
    connectToTracker();
    tracker.sendLine("SECOND TRY");
    EXPECT_TRUE(pumpUntil([&] { return logText().contains("SECOND TRY"); }));
}

// A device that goes away ends the link as DISCONNECT does and says so once.
TEST_F(TarvikDlgTest, DeviceGoneEndsTheLinkAndSaysSoOnce)
{
    // A pseudo-terminal the test can close itself. Closing it makes the dialog's reads fail, just
    // as when a device is unplugged.
    common::Pty device;
    typePort(device.slavePath());
    click(Dlg::IDC_CONNECT);
    ASSERT_TRUE(connected()) << context.comm.LastError();
    // write returns the number of bytes written; 8 is the six letters plus CR LF.
    ASSERT_EQ(device.write("BEFORE\r\n", 8), 8u);
    ASSERT_TRUE(pumpUntil([&] { return logText().contains("BEFORE"); }));
    device.close();
    ASSERT_TRUE(pumpUntil([&] { return notConnected(); }));
    ASSERT_TRUE(pumpUntil([&] { return boxes.count() >= 1; }));
    // The 200 ms gives a duplicate notice from the receive side time to arrive, so that the exact
    // one-element check below can catch it.
    QTest::qWait(200);  // time for a second notice, which must not come
    EXPECT_EQ(boxes.texts(), std::vector<std::string>{"Port connection lost"});
    EXPECT_EQ(boxes.boxes()[0].icon, common::BoxIcon::Error);
    EXPECT_FALSE(context.comm.IsOpen());
    EXPECT_FALSE(dlg->isPortOpen());

    connectToTracker();
    tracker.sendLine("NEXT DEVICE");
    EXPECT_TRUE(pumpUntil([&] { return logText().contains("NEXT DEVICE"); }));
    // The count is still one, so reconnecting and receiving raised no further box.
    EXPECT_EQ(boxes.count(), 1u);
}

TEST_F(TarvikDlgTest, UnclaimedLinesReachTheLogOnlyWhileTheDisplayIsOn)
{
    connectToTracker();
    // Both lines arrive in one chunk, and the log shows each one with its CR LF turned into a
    // single newline, as the exact comparison below proves.
    tracker.send("HELLO\r\n&DBGSR,ok\r\n");
    ASSERT_TRUE(pumpUntil([&] { return logText().contains("&DBGSR,ok"); }));
    EXPECT_EQ(logText(), "HELLO\n&DBGSR,ok\n");

    click(Dlg::IDC_DISPLAY);
    EXPECT_EQ(button(Dlg::IDC_DISPLAY)->text(), "DISPLAY START");
    EXPECT_EQ(dlg->displayMode(), LineDispatcher::kDisplayOff);
    // A reply for the closed configuration dialog raises a box: once it has,
    // the line before it has been dispatched too.
    tracker.send("HIDDEN\r\n&DBGSR,hidden\r\n&CONFGR,x\r\n");
    // The box for the third line marks the point by which the two lines before it have been
    // handled and dropped.
    ASSERT_TRUE(pumpUntil([&] { return boxes.count() == 1; }));
    EXPECT_EQ(boxes.texts()[0], "ConfigurationDlg is not activated\n");
    EXPECT_FALSE(logText().contains("HIDDEN"));
    EXPECT_FALSE(logText().contains("hidden"));

    click(Dlg::IDC_DISPLAY);
    EXPECT_EQ(button(Dlg::IDC_DISPLAY)->text(), "DISPLAY STOP");
    EXPECT_EQ(dlg->displayMode(), LineDispatcher::kDisplayOn);
    tracker.sendLine("SHOWN AGAIN");
    ASSERT_TRUE(pumpUntil([&] { return logText().contains("SHOWN AGAIN"); }));
    // The log is exactly the earlier text plus the new line. This shows the lines received while
    // the display was off were discarded rather than held back.
    EXPECT_EQ(logText(), "HELLO\n&DBGSR,ok\nSHOWN AGAIN\n");
}

TEST_F(TarvikDlgTest, ReceivedLinesNeverTakeTheFocusOrMoveTheUsersCaret)
{
    connectToTracker();
    auto* debug = control<QLineEdit>(Dlg::IDC_DEBUG_LINE);
    debug->setFocus();
    QTest::keyClicks(debug, "typing");
    tracker.send("ONE\r\nTWO\r\n");
    ASSERT_TRUE(pumpUntil([&] { return logText().contains("TWO"); }));
    // Both the focus and the typed text are checked, because appending to the log must touch
    // neither the edit field nor its contents.
    EXPECT_TRUE(debug->hasFocus());
    EXPECT_EQ(debug->text(), "typing");
}

TEST_F(TarvikDlgTest, DebugLineGoesOutAsExactBytesOnEnter)
{
    connectToTracker();
    auto* debug = control<QLineEdit>(Dlg::IDC_DEBUG_LINE);
    debug->setFocus();
    QTest::keyClicks(debug, "GET,1 2");
    QTest::keyClick(debug, Qt::Key_Return);
    // The typed text is sent after an "&DBGSQ," prefix and ends with CR LF, with its inner space
    // kept. The field is emptied once the send succeeds.
    ASSERT_TRUE(tracker.waitForReceived("&DBGSQ,GET,1 2\r\n", 5s));
    EXPECT_TRUE(debug->text().isEmpty());

    // Empty field: nothing is sent, the dialog stays.
    tracker.clearReceived();
    // Return on the empty field sends nothing. Then Key_Enter, the keypad key, sends like Return
    // does.
    QTest::keyClick(debug, Qt::Key_Return);
    QTest::keyClicks(debug, "NEXT");
    QTest::keyClick(debug, Qt::Key_Enter);
    ASSERT_TRUE(tracker.waitForReceived("&DBGSQ,NEXT\r\n", 5s));
    std::string received = tracker.received();
    // The two control bytes are removed before comparing. The exact equality then proves that the
    // empty Return added no bytes of its own.
    std::erase_if(received, [](char c) { return c == 0x11 || c == 0x13; });
    EXPECT_EQ(received, "&DBGSQ,NEXT\r\n");
    EXPECT_TRUE(dlg->isVisible());
}

// The tracker holds the line (XOFF) past the write deadline: the user is told,
// and the text stays in the field to be sent again.
TEST_F(TarvikDlgTest, DebugLineCutShortSaysSoAndKeepsTheText)
{
    connectToTracker();
    auto* debug = control<QLineEdit>(Dlg::IDC_DEBUG_LINE);
    debug->setFocus();
    // The tracker holds the line, and the 100 ms wait lets that reach the dialog before anything
    // is typed.
    ASSERT_TRUE(tracker.sendXoff());
    QTest::qWait(100);
    QTest::keyClicks(debug, "HELD");
    QTest::keyClick(debug, Qt::Key_Return);
    // 13 is the length of "&DBGSQ,HELD\r\n": 7 for the prefix, 4 for the text and 2 for CR LF.
    // None of it went out, so the field keeps the text.
    EXPECT_EQ(boxes.texts(), std::vector<std::string>{"Sending to the tracker failed: 0 of 13 bytes were written.\n"});
    EXPECT_EQ(debug->text(), "HELD");
    // After the tracker releases the line, a second Return sends the whole line. No new box
    // appears, so the count stays at one.
    ASSERT_TRUE(tracker.sendXon());
    QTest::keyClick(debug, Qt::Key_Return);
    ASSERT_TRUE(tracker.waitForReceived("&DBGSQ,HELD\r\n", 5s));
    EXPECT_TRUE(debug->text().isEmpty());
    EXPECT_EQ(boxes.count(), 1u);
}

TEST_F(TarvikDlgTest, DebugLineRefusesLineBreaks)
{
    auto* debug = control<QLineEdit>(Dlg::IDC_DEBUG_LINE);
    debug->setFocus();
    QTest::keyClicks(debug, "A");
    // The paste is refused as a whole rather than stripped of its line breaks, so B and C are
    // dropped too and the text stays "A".
    debug->insert("B\r\nC");  // as a paste would
    EXPECT_EQ(debug->text(), "A");
}

TEST_F(TarvikDlgTest, DebugLineWithThePortClosedSendsNothingAndEmptiesTheField)
{
    auto* debug = control<QLineEdit>(Dlg::IDC_DEBUG_LINE);
    debug->setFocus();
    QTest::keyClicks(debug, "nobody");
    QTest::keyClick(debug, Qt::Key_Return);
    // With no port open, the field is still emptied. waitForSize(1, 100ms) failing shows that no
    // byte reached the tracker within that time.
    EXPECT_TRUE(debug->text().isEmpty());
    EXPECT_FALSE(tracker.waitForSize(1, 100ms));
    EXPECT_TRUE(dlg->isVisible());
}

TEST_F(TarvikDlgTest, EnterPressesNoButtonAndNeverClosesTheDialog)
{
    typePort(tracker.portPath());
    // Return and keypad Enter are pressed on each of the three buttons, which would connect, exit
    // and apply if either key activated a focused or default button.
    for (int id : {Dlg::IDC_CONNECT, Dlg::IDCANCEL, Dlg::IDC_APPLY}) {
        button(id)->setFocus();
        QTest::keyClick(button(id), Qt::Key_Return);
        QTest::keyClick(button(id), Qt::Key_Enter);
    }
    QTest::keyClick(control(Dlg::IDC_ADMIN_CODE), Qt::Key_Return);
    EXPECT_TRUE(dlg->isVisible());
    EXPECT_TRUE(notConnected());
    EXPECT_EQ(boxes.count(), 0u);
}

TEST_F(TarvikDlgTest, ApplyTakesExactlySevenCharactersOfAnyKind)
{
    // Lengths 6, 0 and 8 are refused. Seven characters containing a comma or a tab are refused.
    // Seven letters, mixed punctuation and spaces, or digits are accepted.
    struct Case {
        const char* code;
        bool accepted;
    } cases[] = {
        {"123456", false}, {"", false}, {"12345678", false}, {"AB,DEFG", false},
        {"AB\tDEFG", false}, {"ABCDEFG", true}, {"a-b c.d", true}, {"1234567", true},
    };
    for (const Case& c : cases) {
        // Each case gets a fresh dialog, so an earlier accepted code cannot leave the three
        // buttons enabled. The stored code is reset to "unset" so that any write to it shows.
        rebuild({});
        adminCode.SetAdminCode("unset");
        boxes.clear();
        control<QLineEdit>(Dlg::IDC_ADMIN_CODE)->setText(c.code);
        click(Dlg::IDC_APPLY);
        for (int id : {Dlg::IDC_CONFIGURATION, Dlg::IDC_HISTORY_LOG, Dlg::IDC_GPS_TEST})
            EXPECT_EQ(button(id)->isEnabled(), c.accepted) << c.code << " " << id;
        if (c.accepted) {
            EXPECT_EQ(boxes.count(), 0u) << c.code;
            EXPECT_EQ(adminCode.AdminCode(), c.code);
        } else {
            EXPECT_EQ(boxes.texts(), std::vector<std::string>{"Admin Code is must be 7 digits.\n"}) << c.code;
            // Unlike the connection errors, this box carries no icon.
            EXPECT_EQ(boxes.boxes()[0].icon, common::BoxIcon::None);
            EXPECT_EQ(adminCode.AdminCode(), "unset");
        }
    }
}

TEST_F(TarvikDlgTest, AdminCodeFieldRefusesCommasAndApplyStaysForGood)
{
    auto* edit = control<QLineEdit>(Dlg::IDC_ADMIN_CODE);
    edit->setFocus();
    // The typed comma is dropped and Return adds nothing, so after "EFG" and the refused pasted CR
    // LF the field holds the seven characters "ABCDEFG".
    QTest::keyClicks(edit, "AB,CD");
    QTest::keyClick(edit, Qt::Key_Return);
    QTest::keyClicks(edit, "EFG");
    edit->insert("\r\n");  // as a paste would
    EXPECT_EQ(edit->text(), "ABCDEFG");
    click(Dlg::IDC_APPLY);
    EXPECT_TRUE(button(Dlg::IDC_CONFIGURATION)->isEnabled());
    // A later bad code shows the box but takes nothing back.
    edit->setText("short");
    click(Dlg::IDC_APPLY);
    // Only the short code raised a box. It did not disable the configuration button or replace the
    // stored code.
    EXPECT_EQ(boxes.count(), 1u);
    EXPECT_TRUE(button(Dlg::IDC_CONFIGURATION)->isEnabled());
    EXPECT_EQ(adminCode.AdminCode(), "ABCDEFG");
}

TEST_F(TarvikDlgTest, EachLauncherOpensOneInstanceAndAFreshOneAfterClose)
{
    control<QLineEdit>(Dlg::IDC_ADMIN_CODE)->setText("ABCDEFG");
    click(Dlg::IDC_APPLY);
    // toolDialogs pairs each launcher button with its caption. toolDialog(id) returns the instance
    // that is open now, or null.
    for (const Dlg::ToolDialog& tool : Dlg::toolDialogs()) {
        SCOPED_TRACE(tool.caption);
        EXPECT_EQ(dlg->toolDialog(tool.buttonId), nullptr);
        click(tool.buttonId);
        // The QPointer becomes null when the dialog object is deleted, which is what the later
        // wait relies on.
        QPointer<QDialog> first = dlg->toolDialog(tool.buttonId);
        ASSERT_NE(first, nullptr);
        EXPECT_TRUE(first->isVisible());
        EXPECT_EQ(first->windowTitle(), tool.caption);
        // A dialog without a parent widget is a top-level window of its own.
        EXPECT_EQ(first->parentWidget(), nullptr);

        // Clicking the launcher again brings back the same minimized instance instead of opening a
        // second one.
        first->showMinimized();
        click(tool.buttonId);
        EXPECT_EQ(dlg->toolDialog(tool.buttonId), first.data());
        EXPECT_FALSE(first->isMinimized());

        // Closing the dialog deletes it. Once it is gone, toolDialog reports null and the next
        // click builds a new instance.
        first->reject();  // its CLOSE
        ASSERT_TRUE(pumpUntil([&] { return first.isNull(); }));
        EXPECT_EQ(dlg->toolDialog(tool.buttonId), nullptr);
        click(tool.buttonId);
        ASSERT_NE(dlg->toolDialog(tool.buttonId), nullptr);
        EXPECT_TRUE(dlg->toolDialog(tool.buttonId)->isVisible());
    }
    // All six at once, then the program ends: they go with it.
    std::vector<QPointer<QDialog>> open;
    // The pointers are collected before exiting, so the wait below can see every remaining tool
    // dialog being deleted.
    for (const Dlg::ToolDialog& tool : Dlg::toolDialogs())
        open.emplace_back(dlg->toolDialog(tool.buttonId));
    click(Dlg::IDCANCEL);
    EXPECT_TRUE(pumpUntil([&] {
        return std::all_of(open.begin(), open.end(), [](const auto& p) { return p.isNull(); });
    }));
}

TEST_F(TarvikDlgTest, AToolDialogThatOnlyHidItselfIsReplacedByAFreshOne)
{
    click(Dlg::IDC_PORT_CONTROL);
    QPointer<QDialog> first = dlg->toolDialog(Dlg::IDC_PORT_CONTROL);
    ASSERT_NE(first, nullptr);
    // A dialog that is only hidden does not count as open: the next click builds a new instance,
    // and the hidden one is later deleted.
    first->hide();
    click(Dlg::IDC_PORT_CONTROL);
    QDialog* second = dlg->toolDialog(Dlg::IDC_PORT_CONTROL);
    ASSERT_NE(second, nullptr);
    EXPECT_NE(second, first.data());
    EXPECT_TRUE(second->isVisible());
    EXPECT_TRUE(pumpUntil([&] { return first.isNull(); }));
}

TEST_F(TarvikDlgTest, LaunchersBeforeApplyOpenOnlyTheAlwaysEnabledDialogs)
{
    // Before a code is applied these three buttons are disabled, so clicking them does nothing.
    // FLASH is enabled from the start and opens its dialog.
    click(Dlg::IDC_CONFIGURATION);
    click(Dlg::IDC_HISTORY_LOG);
    click(Dlg::IDC_GPS_TEST);
    EXPECT_EQ(dlg->toolDialog(Dlg::IDC_CONFIGURATION), nullptr);
    EXPECT_EQ(dlg->toolDialog(Dlg::IDC_HISTORY_LOG), nullptr);
    EXPECT_EQ(dlg->toolDialog(Dlg::IDC_GPS_TEST), nullptr);
    click(Dlg::IDC_FLASH);
    EXPECT_NE(dlg->toolDialog(Dlg::IDC_FLASH), nullptr);
}

TEST_F(TarvikDlgTest, DisconnectThenReconnectStartsAFreshLog)
{
    connectToTracker();
    tracker.sendLine("OK");
    ASSERT_TRUE(pumpUntil([&] { return logText().contains("OK"); }));
    click(Dlg::IDC_DISCONNECT);
    EXPECT_TRUE(notConnected());
    EXPECT_FALSE(context.comm.IsOpen());
    // The log holds each received byte as two hex digits followed by a space. A line of two
    // characters plus CR LF therefore gives four pairs.
    EXPECT_EQ(readLog(), "4f 4b 0d 0a ");

    connectToTracker();
    tracker.sendLine("AB");
    ASSERT_TRUE(pumpUntil([&] { return logText().contains("AB"); }));
    click(Dlg::IDC_DISCONNECT);
    // Only the second connection's bytes remain, so each connection rewrites the log from empty
    // instead of adding to it.
    EXPECT_EQ(readLog(), "41 42 0d 0a ");
}

TEST_F(TarvikDlgTest, ExitWhileConnectedLeavesNoThreadAndNoDescriptor)
{
    // The short wait lets threads started while the fixture was set up settle before the baseline
    // count is taken.
    QTest::qWait(50);
    const std::size_t threadsBefore = countEntries("/proc/self/task");
    const std::size_t fdsBefore = countEntries("/proc/self/fd");
    connectToTracker();
    EXPECT_GT(countEntries("/proc/self/task"), threadsBefore);
    // With no CR LF after it, this piece joins the next line, so the log receives the single line
    // "UNFINISHED&DBGSR,1".
    tracker.send("UNFINISHED");  // the last piece comes without CR LF
    tracker.sendLine("&DBGSR,1");
    ASSERT_TRUE(pumpUntil([&] { return logText().contains("&DBGSR,1"); }));

    click(Dlg::IDCANCEL);
    EXPECT_FALSE(dlg->isVisible());
    EXPECT_EQ(dlg->result(), QDialog::Rejected);
    EXPECT_FALSE(context.comm.IsOpen());
    EXPECT_EQ(countEntries("/proc/self/task"), threadsBefore);
    EXPECT_EQ(countEntries("/proc/self/fd"), fdsBefore);
    // The line is 20 bytes (10 + 8 + 2), and at three characters per byte the log holds 60
    // characters once exit has flushed it.
    EXPECT_EQ(readLog().size(), 3 * std::string("UNFINISHED&DBGSR,1\r\n").size());
}

TEST_F(TarvikDlgTest, EscapeWhileConnectedDisconnectsLikeExit)
{
    connectToTracker();
    // Escape closes the dialog and the port, just as EXIT does.
    QTest::keyClick(dlg.get(), Qt::Key_Escape);
    EXPECT_FALSE(dlg->isVisible());
    EXPECT_FALSE(context.comm.IsOpen());
}

TEST_F(TarvikDlgTest, ExitWhileAHandlersBoxHoldsTheReceiveThreadDoesNotDeadlock)
{
    connectToTracker();
    bool closedFromTheBox = false;
    // The box comes from the configuration reply below. This action runs inside its nested loop
    // while the receive side still waits for that line to be handled.
    boxes.whileOpen = [&] {
        // The receive thread is waiting for this line's handling to finish.
        click(Dlg::IDCANCEL);
        // The state is recorded while the box is still open, to show that EXIT finished closing
        // the port and the dialog from inside it.
        closedFromTheBox = !context.comm.IsOpen() && !dlg->isVisible();
    };
    tracker.send("&CONFGR,1,2\r\nAFTER THE BOX\r\n");
    ASSERT_TRUE(pumpUntil([&] { return boxes.count() >= 1; }));
    EXPECT_TRUE(closedFromTheBox);
    EXPECT_FALSE(context.comm.IsOpen());
    // What came after the box belongs to a connection that has ended.
    QTest::qWait(50);
    EXPECT_FALSE(logText().contains("AFTER THE BOX"));
}

TEST_F(TarvikDlgTest, DestroyedWhileConnectedClosesThePort)
{
    connectToTracker();
    tracker.sendLine("X");
    // The dialog is destroyed without EXIT. Its destruction alone closes the port and removes it
    // from the directory.
    dlg.reset();
    EXPECT_FALSE(context.comm.IsOpen());
    EXPECT_EQ(context.comm.Directory().MainDlg(), nullptr);
}

TEST_F(TarvikDlgTest, AdminCodeShownWhenThePortControlReplyCarriesOne)
{
    // ShowAdminCode writes the given code straight into the admin code field.
    dlg->ShowAdminCode("NEWCODE");
    EXPECT_EQ(control<QLineEdit>(Dlg::IDC_ADMIN_CODE)->text(), "NEWCODE");
}

TEST_F(TarvikDlgTest, ScreenshotOfTheMainDialog)
{
    rebuild({"/dev/ttyS0", "/dev/ttyUSB0"});
    connectToTracker();
    tracker.send("tracker ready\r\n&DBGSR,OK\r\n$GPTTF,35\r\n");
    ASSERT_TRUE(pumpUntil([&] { return logText().contains("&DBGSR,OK"); }));
    control<QLineEdit>(Dlg::IDC_ADMIN_CODE)->setText("ABCDEFG");
    click(Dlg::IDC_APPLY);
    control<QLineEdit>(Dlg::IDC_DEBUG_LINE)->setText("STATUS");

    const QImage shot = dlg->grab().toImage();
    EXPECT_EQ(shot.size(), dlg->size());
    const char* where = std::getenv("TEST_ARTIFACT_DIR");
    // An unset or empty TEST_ARTIFACT_DIR falls back to the system's temporary folder.
    const QString outDir = where && *where ? QString::fromLocal8Bit(where) : QDir::tempPath();
    QDir().mkpath(outDir);
    const QString file = outDir + "/tarvik_main_dialog.png";
    ASSERT_TRUE(shot.save(file)) << file.toStdString();
    std::cout << "screenshot: " << file.toStdString() << "\n";
}

namespace {

// Runs `press` and answers the first real message box it opens; returns the
// window the box was given as parent (null when no box came).
template <class Press>
QWidget* parentOfTheBoxOpenedBy(Press press)
{
    // parent is a QPointer, so it reads as null if the box's parent is deleted before the function
    // returns.
    QPointer<QWidget> parent;
    bool seen = false;
    QTimer poll;
    // The message box runs its own event loop, which keeps firing this 5 ms timer. The handler
    // records the box's parent and closes it with Ok, so press can return.
    QObject::connect(&poll, &QTimer::timeout, [&] {
        if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
            seen = true;
            parent = box->parentWidget();
            box->done(QMessageBox::Ok);
        }
    });
    poll.start(5);
    press();
    poll.stop();
    // If no box appeared, the result is null even when parent was never set, so a missing box
    // cannot match an expected window.
    return seen ? parent.data() : nullptr;
}

} // namespace

// With real boxes, a tool dialog's boxes sit on that dialog and the main
// dialog's on the main dialog, whichever window is active.
TEST(TarvikDlgBoxes, EachDialogsBoxesAreCentredOnThatDialog)
{
    common::ui::QtNotifier notifier;
    PlainAdminCodeStore adminCode;
    QtUiInvoker ui;
    TarvikContext context(adminCode, notifier, ui);
    Dlg dlg(context, [] { return std::vector<std::string>{}; });
    // The main dialog is the notifier's own parent. A box placed on a tool dialog therefore shows
    // that the notifier chose the window that asked for the box.
    notifier.setParent(&dlg);
    dlg.show();
    const auto press = [&](QWidget* window, int id) {
        QTest::mouseClick(window->findChild<QPushButton*>(common::ui::controlObjectName(id)), Qt::LeftButton);
    };

    press(&dlg, Dlg::IDC_PORT_CONTROL);
    QDialog* portControl = dlg.toolDialog(Dlg::IDC_PORT_CONTROL);
    ASSERT_NE(portControl, nullptr);
    press(&dlg, Dlg::IDC_REPORT_REQUEST);
    QDialog* report = dlg.toolDialog(Dlg::IDC_REPORT_REQUEST);
    ASSERT_NE(report, nullptr);

    const struct {
        const char* what;
        QWidget* window;
        int button;
    } cases[] = {
        {"port control REQUEST, port closed", portControl, CKVTPortControlDlg::kIdRequest},
        {"report REQUEST, port closed", report, CReportRequestDlg::kIdRequest},
        {"main APPLY with a short code", &dlg, Dlg::IDC_APPLY},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // The report dialog is activated before every case. In the port control and main dialog
        // cases, the box must then still sit on the window whose button was pressed, not on the
        // active one.
        report->activateWindow();  // the active window must not decide
        EXPECT_EQ(parentOfTheBoxOpenedBy([&] { press(c.window, c.button); }), c.window);
    }
}

// The program's own run: the main dialog is not modal, so tool dialogs (top-
// level windows of their own) are not blocked by it; EXIT ends the run.
TEST(TarvikApp, MainDialogRunsWithoutBlockingOtherWindows)
{
    bool checked = false;
    // The zero-delay timer fires only once the application's event loop is running inside
    // InitInstance. It then checks the visible main dialog and clicks EXIT to end that loop.
    QTimer::singleShot(0, [&] {
        CTarvikDlg* main = nullptr;
        for (QWidget* w : QApplication::topLevelWidgets())
            if (auto* d = qobject_cast<CTarvikDlg*>(w); d && d->isVisible())
                main = d;
        // A failed ASSERT here returns only from the lambda. checked then stays false, and the
        // check after InitInstance reports it.
        ASSERT_NE(main, nullptr);
        EXPECT_FALSE(main->isModal());
        EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
        EXPECT_FALSE(main->windowIcon().isNull());
        checked = true;
        QTest::mouseClick(main->findChild<QPushButton*>(common::ui::controlObjectName(Dlg::IDCANCEL)),
                          Qt::LeftButton);
    });
    CTarvikApp app;
    // InitInstance returns only after EXIT has ended the run, and it returns 0.
    EXPECT_EQ(app.InitInstance(), 0);
    EXPECT_TRUE(checked);
}
