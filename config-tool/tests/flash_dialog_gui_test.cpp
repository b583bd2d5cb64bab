// The Upgrade Flash dialog offscreen, driven by its control ids, talking over a
// pseudo-terminal through the real serial link and receive path to the tracker
// simulator. The simulator's reply/request layouts are test conventions, not
// the tracker's documented format.
#include "FlashDlg.h"
#include "QtTestInvoker.h"
#include "TarvikContext.h"
#include "TarvikDlg.h"
#include "testing/LinkRig.h"
#include "testing/RecordingNotifier.h"

#include <QApplication>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QEventLoop>
#include <QKeyEvent>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

using namespace std::chrono_literals;

namespace {

// Runs the event loop until pred holds (QTest::qWaitFor sleeps between its
// rounds, which would hold every hand-over from the receive thread up).
bool waitFor(const std::function<bool()>& pred, std::chrono::milliseconds timeout = 30s)
{
    const auto check = [&] {
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        return pred();
    };
    if (check())
        return true;
    QEventLoop loop;
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, [&] {
        if (check())
            loop.quit();
    });
    poll.start(1);
    QTimer::singleShot(timeout, &loop, &QEventLoop::quit);
    loop.exec();
    return check();
}

std::string pattern(std::size_t n)
{
    std::string s(n, '\0');
    for (std::size_t i = 0; i < n; ++i)
        s[i] = static_cast<char>((i * 13 + i / 256) % 256);
    return s;
}

class FlashDialog : public ::testing::Test, public UpgradeLinkRig<QtTestInvoker> {
protected:
    FlashDialog() : LinkRig("/tmp/tarvik-flashdlg-XXXXXX") {}

    std::string device;
    QPointer<CFlashDlg> dlg;
    std::string chosen;

    void SetUp() override
    {
        dlg = new CFlashDlg(comm, adminStore, device, notifier);
        dlg->setFileChooser([this]() -> std::optional<std::string> { return chosen; });
        dlg->show();
    }
    void TearDown() override
    {
        comm.ClosePort();
        delete dlg.data();
    }
    void connectTracker(sim::UpgradeTrackerOptions o = {})
    {
        tracker = std::make_unique<sim::UpgradeTrackerPort>(std::move(o));
        ASSERT_TRUE(connect(tracker->slavePath())) << comm.LastError();
    }
    template <class T = QWidget>
    T* control(int id) const
    {
        return dlg->findChild<T*>(QString("id%1").arg(id));
    }
    void click(int id) { QTest::mouseClick(control<QPushButton>(id), Qt::LeftButton); }
    void type(int id, const QString& text) { control<QLineEdit>(id)->setText(text); }
    std::string writeFile(const std::string& name, const std::string& content)
    {
        const auto p = dir + "/" + name;
        std::ofstream(p, std::ios::binary) << content;
        return p;
    }
    void openFile(const std::string& p)
    {
        type(CFlashDlg::IDC_ADMIN_CODE, "1234567");
        type(CFlashDlg::IDC_DEVICE_ID, "123456");
        chosen = p;
        click(CFlashDlg::IDC_OPEN);
    }
    bool waitBoxes(std::size_t n, std::chrono::milliseconds timeout = 30s)
    {
        return waitFor([&] { return notifier.count() >= n; }, timeout);
    }
    QString progressText() const { return control<QLineEdit>(CFlashDlg::IDC_PROGRESS_TEXT)->text(); }
};

} // namespace

TEST_F(FlashDialog, BuiltFromItsTemplate)
{
    EXPECT_EQ(dlg->windowTitle(), "Upgrade Flash");
    EXPECT_TRUE(dlg->testAttribute(Qt::WA_DeleteOnClose));
    EXPECT_EQ(dlg->parent(), nullptr);
    EXPECT_FALSE(dlg->isModal());
    for (int id : {2, 1000, 1011, 1012, 1086, 1087, 1088, 1089, 1090})
        EXPECT_NE(control(id), nullptr) << id;
    EXPECT_EQ(control<QPushButton>(2)->text(), "CLOSE");
    EXPECT_EQ(control<QPushButton>(1087)->text(), "Open");
    EXPECT_EQ(control<QPushButton>(1088)->text(), "Start");
    EXPECT_TRUE(control<QLineEdit>(1089)->alignment() & Qt::AlignRight);
    EXPECT_FALSE(control<QProgressBar>(1090)->isTextVisible());
    EXPECT_FALSE(control<QPlainTextEdit>(1000)->isReadOnly());
    EXPECT_EQ(comm.Directory().FlashDlg(), static_cast<FlashHandler*>(dlg.data()));
    if (const char* out = std::getenv("TEST_ARTIFACT_DIR")) {
        std::filesystem::create_directories(out);
        dlg->grab().save(QString::fromStdString(std::string(out) + "/flash_dialog.png"));
    }
}

TEST_F(FlashDialog, ImagesOfEverySizeArriveByteIdentical)
{
    connectTracker();
    for (std::size_t size : {0u, 1u, 1023u, 1024u, 1025u, 2048u, 2500u, 999999u}) {
        SCOPED_TRACE(size);
        notifier.clear();
        const std::string content = pattern(size);
        openFile(writeFile("fw" + std::to_string(size) + ".bin", content));
        ASSERT_EQ(notifier.count(), 0u) << notifier.texts()[0];
        EXPECT_EQ(progressText(), QString("0 / %1 bytes").arg(size));
        click(CFlashDlg::IDC_START);
        ASSERT_TRUE(waitBoxes(1));
        EXPECT_EQ(notifier.texts(), std::vector<std::string>{upgrade::kTextComplete});
        ASSERT_TRUE(tracker->waitUntil([](const sim::UpgradeTracker& t) { return t.complete(); }, 10s));
        EXPECT_TRUE(tracker->inspect([&](const sim::UpgradeTracker& t) {
            return t.image() == content && t.problems().empty() && t.announcedTotal() == size;
        }));
        EXPECT_EQ(progressText(), QString("%1 / %1 bytes").arg(size));
        EXPECT_EQ(control<QProgressBar>(CFlashDlg::IDC_PROGRESS)->value(), static_cast<int>(size));
        EXPECT_FALSE(dlg->replyTimerActive());
    }
    EXPECT_EQ(adminStore.AdminCode(), "1234567");
    EXPECT_EQ(device, "123456");
}

TEST_F(FlashDialog, SilentTrackerReportsTheFailureAfterTheTimeOut)
{
    // Silent from frame 5 (the second data frame) on.
    connectTracker({.faults = {{.frame = 5, .kind = sim::UpgradeFault::Kind::Silent}}});
    dlg->setReplyTimeout(1000ms);  // the replies before the silence come in time on a loaded machine too
    openFile(writeFile("fw.bin", pattern(3000)));
    click(CFlashDlg::IDC_START);
    ASSERT_TRUE(waitBoxes(1));
    EXPECT_EQ(notifier.texts(), std::vector<std::string>{upgrade::kTextNoReply});
    EXPECT_FALSE(dlg->replyTimerActive());
    EXPECT_EQ(progressText(), "2048 / 3000 bytes");
}

// The dialog as shipped waits 15 s for each reply, counted from the last frame
// (read from the running timer: the test does not wait for it).
TEST_F(FlashDialog, ShippedReplyTimeOutIsFifteenSeconds)
{
    connectTracker({.faults = {{.frame = 1, .kind = sim::UpgradeFault::Kind::Silent}}});
    EXPECT_EQ(dlg->replyTimeout(), 15s);
    openFile(writeFile("fw.bin", pattern(10)));
    const auto clicked = std::chrono::steady_clock::now();
    click(CFlashDlg::IDC_START);
    ASSERT_TRUE(waitFor([&] { return tracker->inspect([](const sim::UpgradeTracker& t) { return t.framesOf(1) == 1; }); }));
    ASSERT_TRUE(dlg->replyTimerActive());
    const auto remaining = dlg->replyTimerRemaining();
    const auto since = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - clicked);
    EXPECT_EQ(dlg->replyTimeout(), 15s);
    EXPECT_LE(remaining, 15s);
    EXPECT_GE(remaining + since + 10ms, 15s);  // started at Start, with the whole 15 s
    EXPECT_EQ(notifier.count(), 0u);
}

// Start clicked twice in a row: one transfer, one box, and the log says why
// the second click sent nothing.
TEST_F(FlashDialog, StartClickedTwiceRunsOneTransfer)
{
    connectTracker();
    const std::string content = pattern(20000);
    openFile(writeFile("fw.bin", content));
    click(CFlashDlg::IDC_START);
    click(CFlashDlg::IDC_START);
    ASSERT_TRUE(waitBoxes(1));
    EXPECT_EQ(notifier.texts(), std::vector<std::string>{upgrade::kTextComplete});
    EXPECT_TRUE(tracker->inspect([&](const sim::UpgradeTracker& t) {
        return t.complete() && t.image() == content && t.problems().empty() && t.framesOf(1) == 1;
    }));
    EXPECT_TRUE(control<QPlainTextEdit>(CFlashDlg::IDC_LOG)->toPlainText().contains("Start: an upgrade is running"));
}

TEST_F(FlashDialog, ReplySplitOverTwoReadsStillAdvances)
{
    // A loaded machine may stretch the 60 ms gap past the usual quiet time,
    // which would hand each half out as a line of its own.
    path.SetQuietFlush(1s);
    connectTracker({.faults = {{.frame = 3, .kind = sim::UpgradeFault::Kind::Split, .delay = 60ms},
                               {.frame = 5, .kind = sim::UpgradeFault::Kind::Split, .delay = 60ms}}});
    openFile(writeFile("fw.bin", pattern(2500)));
    click(CFlashDlg::IDC_START);
    ASSERT_TRUE(waitBoxes(1));
    EXPECT_EQ(notifier.texts(), std::vector<std::string>{upgrade::kTextComplete});
    EXPECT_TRUE(tracker->inspect([](const sim::UpgradeTracker& t) { return t.image() == pattern(2500); }));
}

TEST_F(FlashDialog, CloseInTheMiddleStopsEverything)
{
    // Lines nobody takes go to the main log: a marker there shows that every
    // line before it was dispatched.
    struct MainLog : MainDialogSink {
        std::string text;
        void AppendLog(std::string_view t) override { text += t; }
        void ShowAdminCode(const std::string&) override {}
    } mainLog;
    comm.Directory().Register(&mainLog);

    // The tracker stays silent after the first data frame; CLOSE is pressed.
    connectTracker({.faults = {{.frame = 4, .kind = sim::UpgradeFault::Kind::Silent}}});
    dlg->setReplyTimeout(1000ms);
    openFile(writeFile("fw.bin", pattern(5000)));
    click(CFlashDlg::IDC_START);
    ASSERT_TRUE(waitFor(
        [&] { return tracker->inspect([](const sim::UpgradeTracker& t) { return t.framesOf(4) == 1; }); }));
    click(CFlashDlg::IDCANCEL);
    EXPECT_EQ(comm.Directory().FlashDlg(), nullptr);
    EXPECT_TRUE(waitFor([&] { return dlg.isNull(); }));  // deleted on close

    // A reply and a new request after CLOSE are dropped.
    tracker->sendRaw("&UPDASR,123456,4\r\n&UPDASQ,1234567,123456,1,000006,fw.bin,52\r\nMARK\r\n");
    ASSERT_TRUE(waitFor([&] { return mainLog.text.find("MARK") != std::string::npos; }));
    EXPECT_EQ(mainLog.text, "MARK\r\n");
    QTest::qWait(1100);  // beyond the reply time-out: no timer may fire
    EXPECT_EQ(notifier.count(), 0u);
    EXPECT_EQ(tracker->inspect([](const sim::UpgradeTracker& t) { return t.frames().size(); }), 4u);
    comm.Directory().Unregister(&mainLog);
}

// The tracker goes away in the middle of an upgrade: the failure shows at once,
// not after the reply time-out, and the link ends.
TEST_F(FlashDialog, TrackerGoneStopsTheUpgradeAtOnce)
{
    connectTracker({.faults = {{.frame = 5, .kind = sim::UpgradeFault::Kind::Silent}}});
    dlg->setReplyTimeout(60s);
    openFile(writeFile("fw.bin", pattern(3000)));
    click(CFlashDlg::IDC_START);
    ASSERT_TRUE(waitFor([&] { return tracker->inspect([](const sim::UpgradeTracker& t) { return t.framesOf(4) == 2; }); }));
    tracker->hangUp();
    ASSERT_TRUE(waitBoxes(2, 10s));
    EXPECT_EQ(notifier.texts(), (std::vector<std::string>{tarvik::kTextPortLostInFlash, kTextPortLost}));
    EXPECT_FALSE(dlg->replyTimerActive());
    EXPECT_FALSE(comm.IsOpen());
    EXPECT_EQ(progressText(), "2048 / 3000 bytes");
}

TEST_F(FlashDialog, StartWithoutAPortSaysSo)
{
    openFile(writeFile("fw.bin", pattern(10)));
    click(CFlashDlg::IDC_START);
    EXPECT_EQ(notifier.texts(), std::vector<std::string>{tarvik::kTextSerialNotConnected});
    EXPECT_FALSE(dlg->replyTimerActive());
}

TEST_F(FlashDialog, StartSendsTheFileOfTheLastOpen)
{
    connectTracker();
    const std::string content = pattern(1500);
    openFile(writeFile("fw.bin", content));
    type(CFlashDlg::IDC_FILE_PATH, "/elsewhere/other.bin");
    click(CFlashDlg::IDC_START);
    ASSERT_TRUE(waitBoxes(1));
    EXPECT_TRUE(tracker->inspect([&](const sim::UpgradeTracker& t) {
        return t.image() == content && t.announcedName() == "fw.bin";
    }));
    EXPECT_TRUE(control<QPlainTextEdit>(CFlashDlg::IDC_LOG)
                    ->toPlainText()
                    .startsWith("send &UPDASQ (Update ID : 1) \n"));
}

// The image's name goes to the tracker as every text of the tool does: one
// byte per character (Latin-1), '?' for a character beyond it, which is
// reported at Open. The length field counts the bytes sent, and the tracker's
// echo of the name reads right in the log.
TEST_F(FlashDialog, FileNameGoesOutOneBytePerCharacter)
{
    connectTracker();
    const struct Case {
        const char* file;  // UTF-8, as the file system holds it
        std::string sent;
        std::vector<std::string> boxesAtOpen;
    } cases[] = {
        {"fw.bin", "fw.bin", {}},
        {"été.bin", "\xE9t\xE9.bin", {}},
        {"прошивка v2.bin", "???????? v2.bin",
         {"The file name \"прошивка v2.bin\" holds characters the tracker cannot take; they are sent as '?'.\n"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        notifier.clear();
        control<QPlainTextEdit>(CFlashDlg::IDC_LOG)->clear();
        const std::string content = pattern(1500);
        openFile(writeFile(c.file, content));
        EXPECT_EQ(notifier.texts(), c.boxesAtOpen);
        click(CFlashDlg::IDC_START);
        ASSERT_TRUE(waitBoxes(c.boxesAtOpen.size() + 1));
        EXPECT_EQ(notifier.texts().back(), upgrade::kTextComplete);
        tracker->inspect([&](const sim::UpgradeTracker& t) {
            const auto frame1 = std::find_if(t.frames().rbegin(), t.frames().rend(),
                                             [](const sim::UpgradeFrameSeen& f) { return f.id == 1; });
            EXPECT_NE(frame1, t.frames().rend());
            if (frame1 != t.frames().rend()) {
                EXPECT_EQ(frame1->payload, c.sent);
                EXPECT_EQ(frame1->length, c.sent.size());
                EXPECT_TRUE(frame1->checksumOk);
            }
            EXPECT_EQ(t.announcedName(), c.sent);
            EXPECT_EQ(t.image(), content);
            EXPECT_TRUE(t.problems().empty());
            return 0;
        });
        const QString echo = QString("recv &UPDASQ,1234567,123456,1,%1,")
                                 .arg(c.sent.size(), 6, 10, QChar('0')) +
                             QString::fromLatin1(c.sent.data(), static_cast<qsizetype>(c.sent.size())) + ",";
        EXPECT_TRUE(control<QPlainTextEdit>(CFlashDlg::IDC_LOG)->toPlainText().contains(echo))
            << control<QPlainTextEdit>(CFlashDlg::IDC_LOG)->toPlainText().toStdString();
    }
}

// Admin code and device ID go into every later request of the tool: typed, a
// comma or a character beyond Latin-1 is refused, and the rest goes on the line
// as Latin-1 bytes.
TEST_F(FlashDialog, AdminCodeAndDeviceIdFollowTheRequestFieldRules)
{
    connectTracker();
    // Key events carrying each character, as typing sends them.
    const auto typeKeys = [](QWidget* w, const QString& text) {
        for (QChar c : text) {
            QKeyEvent press(QEvent::KeyPress, Qt::Key_unknown, Qt::NoModifier, QString(c));
            QKeyEvent release(QEvent::KeyRelease, Qt::Key_unknown, Qt::NoModifier, QString(c));
            QApplication::sendEvent(w, &press);
            QApplication::sendEvent(w, &release);
        }
    };
    typeKeys(control(CFlashDlg::IDC_ADMIN_CODE), QString::fromUtf8("12,4\u00e967\u20ac"));
    typeKeys(control(CFlashDlg::IDC_DEVICE_ID), QString::fromUtf8("1,2\u04363"));
    EXPECT_EQ(control<QLineEdit>(CFlashDlg::IDC_ADMIN_CODE)->text(), QString::fromUtf8("124\u00e967"));
    EXPECT_EQ(control<QLineEdit>(CFlashDlg::IDC_DEVICE_ID)->text(), "123");
    chosen = writeFile("fw.bin", pattern(10));
    click(CFlashDlg::IDC_OPEN);
    EXPECT_EQ(adminStore.AdminCode(), "124\xE9" "67");
    EXPECT_EQ(device, "123");
    click(CFlashDlg::IDC_START);
    ASSERT_TRUE(tracker->waitUntil([](const sim::UpgradeTracker& t) { return !t.frames().empty(); }, 10s));
    tracker->inspect([](const sim::UpgradeTracker& t) {
        EXPECT_EQ(t.frames()[0].adminCode, "124\xE9" "67");
        EXPECT_EQ(t.frames()[0].deviceId, "123");
        EXPECT_TRUE(t.frames()[0].checksumOk);
        return 0;
    });
}

// First focus and tab order follow the template: CLOSE, the file box, Open,
// Start, the progress text, the log, admin code, device ID.
TEST_F(FlashDialog, FirstFocusAndTabOrderFollowTheTemplate)
{
    dlg->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(dlg));
    ASSERT_TRUE(waitFor([&] { return QApplication::focusWidget() != nullptr; }, 2s));
    std::vector<std::string> order{QApplication::focusWidget()->objectName().toStdString()};
    for (int i = 0; i < 8; ++i) {
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        order.push_back(QApplication::focusWidget()->objectName().toStdString());
    }
    EXPECT_EQ(order, (std::vector<std::string>{"id2", "id1086", "id1087", "id1088", "id1089", "id1000", "id1012",
                                               "id1011", "id2"}));
    EXPECT_EQ(control<QPlainTextEdit>(CFlashDlg::IDC_LOG)->toPlainText(), "") << "Tab typed into the log";
}

TEST(FlashLauncher, MainDialogButtonOpensOneFlashDialog)
{
    QtTestInvoker ui;
    common::RecordingNotifier boxes;
    PlainAdminCodeStore store;
    TarvikContext context(store, boxes, ui);
    CTarvikDlg main(context, [] { return std::vector<std::string>{}; });
    auto* button = main.findChild<QPushButton*>("id1006");
    ASSERT_NE(button, nullptr);
    const auto flashDialogs = [] {
        std::vector<CFlashDlg*> found;
        for (QWidget* w : QApplication::topLevelWidgets())
            if (auto* f = qobject_cast<CFlashDlg*>(w); f && f->isVisible())
                found.push_back(f);
        return found;
    };
    QTest::mouseClick(button, Qt::LeftButton);
    ASSERT_EQ(flashDialogs().size(), 1u);
    QPointer<CFlashDlg> first = flashDialogs()[0];
    EXPECT_EQ(context.comm.Directory().FlashDlg(), static_cast<FlashHandler*>(first.data()));
    QTest::mouseClick(button, Qt::LeftButton);  // asked again: the same one
    EXPECT_EQ(flashDialogs(), std::vector<CFlashDlg*>{first.data()});

    QTest::mouseClick(first->findChild<QPushButton*>("id2"), Qt::LeftButton);
    EXPECT_TRUE(waitFor([&] { return first.isNull(); }));
    EXPECT_EQ(context.comm.Directory().FlashDlg(), nullptr);
    QTest::mouseClick(button, Qt::LeftButton);
    ASSERT_EQ(flashDialogs().size(), 1u);
    EXPECT_EQ(context.comm.Directory().FlashDlg(), static_cast<FlashHandler*>(flashDialogs()[0]));
}

// DISCONNECT pressed in the main window while Upgrade Flash uploads: the upload
// ends at once, with a log line and no box. The tracker's late reply, on the
// next connection, is not answered, and Start after CONNECT sends the image whole.
TEST(FlashLauncher, DisconnectInTheMainWindowEndsTheUpload)
{
    sim::UpgradeTrackerPort tracker(
        {.faults = {{.dataFrame = 2, .kind = sim::UpgradeFault::Kind::Late, .delay = 1500ms}}});
    std::string dir = "/tmp/tarvik-flashdisc-XXXXXX";
    ASSERT_NE(::mkdtemp(dir.data()), nullptr);
    QtTestInvoker ui;
    common::RecordingNotifier boxes;
    PlainAdminCodeStore store;
    TarvikContext context(store, boxes, ui);
    context.comm.SetLogName(dir + "/Queued.log");
    CTarvikDlg main(context, [&] { return std::vector<std::string>{tracker.slavePath()}; });
    const auto mainClick = [&](int id) {
        QTest::mouseClick(main.findChild<QPushButton*>(QString("id%1").arg(id)), Qt::LeftButton);
    };
    mainClick(CTarvikDlg::IDC_CONNECT);
    ASSERT_TRUE(context.comm.IsOpen());
    mainClick(CTarvikDlg::IDC_FLASH);
    QPointer<CFlashDlg> flash;
    for (QWidget* w : QApplication::topLevelWidgets())
        if (auto* f = qobject_cast<CFlashDlg*>(w); f && f->isVisible())
            flash = f;
    ASSERT_FALSE(flash.isNull());
    const std::string content = pattern(20000);
    const std::string file = dir + "/fw.bin";
    std::ofstream(file, std::ios::binary) << content;
    flash->setFileChooser([&]() -> std::optional<std::string> { return file; });
    const auto flashClick = [&](int id) {
        QTest::mouseClick(flash->findChild<QPushButton*>(QString("id%1").arg(id)), Qt::LeftButton);
    };
    const auto flashLog = [&] {
        return flash->findChild<QPlainTextEdit*>(QString("id%1").arg(CFlashDlg::IDC_LOG))->toPlainText();
    };
    const auto logged = [&](const char* text) { return flashLog().contains(QString::fromLatin1(text).trimmed()); };
    flash->findChild<QLineEdit*>(QString("id%1").arg(CFlashDlg::IDC_ADMIN_CODE))->setText("1234567");
    flash->findChild<QLineEdit*>(QString("id%1").arg(CFlashDlg::IDC_DEVICE_ID))->setText("123456");
    flashClick(CFlashDlg::IDC_OPEN);
    flashClick(CFlashDlg::IDC_START);
    ASSERT_TRUE(
        waitFor([&] { return tracker.inspect([](const sim::UpgradeTracker& t) { return t.framesOf(4) == 2; }); }));

    mainClick(CTarvikDlg::IDC_DISCONNECT);  // while the tracker holds its reply
    EXPECT_TRUE(logged(tarvik::kTextPortClosedInFlash));
    EXPECT_FALSE(flash->replyTimerActive());

    mainClick(CTarvikDlg::IDC_CONNECT);
    ASSERT_TRUE(context.comm.IsOpen());
    EXPECT_TRUE(waitFor([&] { return logged(tarvik::kTextStrayReply); }, 10s));
    EXPECT_EQ(tracker.inspect([](const sim::UpgradeTracker& t) { return t.frames().size(); }), 5u);
    EXPECT_EQ(boxes.count(), 0u);

    flashClick(CFlashDlg::IDC_START);
    ASSERT_TRUE(waitFor([&] { return boxes.count() >= 1; }));
    EXPECT_EQ(boxes.texts(), std::vector<std::string>{upgrade::kTextComplete});
    EXPECT_TRUE(tracker.inspect([&](const sim::UpgradeTracker& t) {
        return t.complete() && t.image() == content && t.problems().empty() && t.framesOf(1) == 2;
    }));
    EXPECT_FALSE(logged(tarvik::kTextStartWhileRunning));
    mainClick(CTarvikDlg::IDC_DISCONNECT);
    std::filesystem::remove_all(dir);
}
