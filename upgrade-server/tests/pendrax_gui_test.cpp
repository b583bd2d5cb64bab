// The server's windows offscreen, driven by control id, with the simulated tracker over loopback.
#include "AboutDlg.h"
#include "PendraxApp.h"
#include "PendraxDlg.h"
#include "ServerPortDlg.h"
#include "ServerTestSupport.h"
#include "testing/RecordingNotifier.h"

#include "tracker/TcpTracker.h"

#include <QApplication>
#include <QFontMetrics>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QTextDocument>
#include <QPushButton>
#include <QTcpServer>
#include <QTest>
#include <QTimer>

#include <ctime>
#include <fstream>
#include <unistd.h>

using namespace pendrax;
using namespace pendrax::testing;
using namespace std::chrono_literals;

namespace {

QString text(QWidget* root, int id)
{
    auto* w = root->findChild<QWidget*>(common::ui::controlObjectName(id));
    if (auto* edit = qobject_cast<QLineEdit*>(w))
        return edit->text();
    if (auto* log = qobject_cast<QPlainTextEdit*>(w))
        return log->toPlainText();
    ADD_FAILURE() << "no text control " << id;
    return {};
}

template <class T = QWidget>
T* control(QWidget* root, int id)
{
    auto* w = root->findChild<T*>(common::ui::controlObjectName(id));
    EXPECT_NE(w, nullptr) << "control " << id;
    return w;
}

void screenshot(QWidget* w, const char* name)
{
    const QByteArray dir = qgetenv("TEST_ARTIFACT_DIR");
    if (dir.isEmpty())
        return;
    std::filesystem::create_directories(dir.toStdString());
    w->grab().save(QString::fromUtf8(dir) + "/" + name + ".png");
}

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr bool kSanitized = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
constexpr bool kSanitized = true;
#else
constexpr bool kSanitized = false;
#endif
#else
constexpr bool kSanitized = false;
#endif

double threadCpuMs()
{
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return static_cast<double>(ts.tv_sec) * 1e3 + static_cast<double>(ts.tv_nsec) * 1e-6;
}

double residentMb()
{
    long pages = 0, resident = 0;
    std::ifstream("/proc/self/statm") >> pages >> resident;
    return static_cast<double>(resident) * static_cast<double>(::sysconf(_SC_PAGESIZE)) / (1024.0 * 1024.0);
}

// The UI thread's longest stretch of work without getting back to its event
// loop: the CPU time it spent between two ticks of a 10 ms timer (its own CPU
// time, so a busy machine that keeps the thread waiting does not count).
class LoopWatch {
public:
    LoopWatch()
    {
        m_timer.setInterval(10);
        QObject::connect(&m_timer, &QTimer::timeout, [this] {
            const double now = threadCpuMs();
            m_longestMs = std::max(m_longestMs, now - m_lastMs);
            m_lastMs = now;
        });
        m_lastMs = threadCpuMs();
        m_timer.start();
    }
    // Up to now: a stretch still going on (no tick at all yet) counts too.
    double longestMs() const { return std::max(m_longestMs, threadCpuMs() - m_lastMs); }

private:
    QTimer m_timer;
    double m_lastMs = 0;
    double m_longestMs = 0;
};

class Window : public ::testing::Test {
protected:
    void open(std::chrono::milliseconds replyTimeout = ServerOptions{}.replyTimeout,
              const std::filesystem::path& directory = {})
    {
        ServerOptions options;
        options.directory = directory.empty() ? dir.path() : directory;
        options.address = QHostAddress::LocalHost;
        options.replyTimeout = replyTimeout;
        dlg = std::make_unique<CPendraxDlg>(shared, options);
        ASSERT_TRUE(dlg->initDialog([] { return std::optional<quint16>(0); }, notifier));
        dlg->show();
        port = dlg->server().serverPort();
    }
    void apply(const QString& admin = "1234567", const QString& device = "000001")
    {
        control<QLineEdit>(dlg.get(), 1012)->setText(admin);
        control<QLineEdit>(dlg.get(), 1011)->setText(device);
        control<QPushButton>(dlg.get(), 1088)->click();
    }

    TempDir dir;
    CSharedState shared;
    common::RecordingNotifier notifier;
    std::unique_ptr<CPendraxDlg> dlg;
    quint16 port = 0;
};

} // namespace

TEST(PortDialog, AcceptsOnlyPortsFrom1To65535)
{
    struct Case {
        const char* text;
        bool accepted;
    };
    const Case cases[] = {{"6567", true}, {"1", true}, {"65535", true}, {"0", false}, {"65536", false},
                          {"72103", false}, {"-1", false}, {"abc", false}, {"", false}, {"65 67", false},
                          {"00047301", true}, {"000065536", false}, {"000", false}};
    for (const auto& c : cases) {
        CSharedState shared;
        common::RecordingNotifier notifier;
        CServerPortDlg dialog(shared, notifier);
        EXPECT_EQ(control<QLineEdit>(&dialog, 1008)->text(), "6567");
        dialog.show();
        control<QLineEdit>(&dialog, 1008)->setText(QString::fromUtf8(c.text));
        control<QPushButton>(&dialog, 1)->click();
        EXPECT_EQ(dialog.result() == QDialog::Accepted, c.accepted) << c.text;
        EXPECT_EQ(dialog.isVisible(), !c.accepted) << c.text;
        EXPECT_EQ(notifier.count(), c.accepted ? 0u : 1u) << c.text;
        EXPECT_EQ(shared.m_nServerPort, c.accepted ? QString(c.text).toUInt() : 0u) << c.text;
    }
    EXPECT_EQ(parsePortText("6567"), std::optional<quint16>(6567));
}

TEST_F(Window, StartsListeningAndShowsDirectory)
{
    open();
    EXPECT_EQ(dlg->windowTitle(), "    KVT Zedize Zovorod Izered S/W (ver 1.2)");
    EXPECT_TRUE(text(dlg.get(), 1000).startsWith("Server is created.\n"));
    const QString directory = text(dlg.get(), 1086);
    EXPECT_EQ(directory.toStdString(), FirmwareDirectory(dir.path()).displayText());
    EXPECT_TRUE(directory.endsWith('/'));
    EXPECT_TRUE(control<QLineEdit>(dlg.get(), 1086)->isReadOnly());
    EXPECT_TRUE(control<QPlainTextEdit>(dlg.get(), 1000)->isReadOnly());
    EXPECT_EQ(shared.m_pMainDlg, dlg.get());
    EXPECT_NE(shared.m_pListenSocket, nullptr);
    screenshot(dlg.get(), "pendrax_main");
}

TEST_F(Window, PortInUseIsReportedAndAskedAgain)
{
    QTcpServer occupant;
    ASSERT_TRUE(occupant.listen(QHostAddress::LocalHost, 0));
    ServerOptions options;
    options.directory = dir.path();
    options.address = QHostAddress::LocalHost;
    CPendraxDlg window(shared, options);
    std::vector<quint16> ports = {occupant.serverPort(), 0};
    std::size_t asked = 0;
    ASSERT_TRUE(window.initDialog([&]() -> std::optional<quint16> { return ports.at(asked++); }, notifier));
    EXPECT_EQ(asked, 2u);
    ASSERT_EQ(notifier.count(), 1u);
    EXPECT_NE(notifier.texts()[0].find(std::to_string(occupant.serverPort())), std::string::npos);
    EXPECT_TRUE(pumpUntil([&] { return text(&window, 1000).contains("Server is created."); }));
    EXPECT_TRUE(text(&window, 1000).contains("cannot listen"));
    EXPECT_TRUE(window.server().isListening());
}

TEST_F(Window, TransferShowsPeerFileAndProgress)
{
    dir.write("fw.bin", randomBytes(3000, 1));
    open();
    apply();
    EXPECT_TRUE(pumpUntil([&] { return text(dlg.get(), 1000).contains("Apply Admin Code : 1234567, Device ID : 000001 "); }));

    sim::DownloadState state;
    QString statusWhileConnected, peerPort;
    runTracker([&] {
        sim::TcpTracker tracker;
        if (tracker.connect(port))
            tracker.download("fw.bin", state);
    });
    ASSERT_TRUE(state.complete) << state.error;
    ASSERT_TRUE(pumpUntil([&] { return dlg->notices().openBox(NoticeKind::Complete) != nullptr; }));
    EXPECT_EQ(dlg->notices().openBox(NoticeKind::Complete)->text(), "Complete flash upgrade\n");
    EXPECT_EQ(text(dlg.get(), 1087), "fw.bin");
    EXPECT_EQ(text(dlg.get(), 1089), "3000 / 3000 bytes");
    EXPECT_EQ(control<QProgressBar>(dlg.get(), 1090)->value(), 3000);
    screenshot(dlg.get(), "pendrax_after_transfer");

    ASSERT_TRUE(pumpUntil([&] { return text(dlg.get(), 1002) == "Not Connected."; }));
    EXPECT_EQ(text(dlg.get(), 1015), "");
    EXPECT_FALSE(control(dlg.get(), 1015)->isEnabled());
    EXPECT_FALSE(control(dlg.get(), 1008)->isEnabled());

    // A later connection shows its peer again.
    std::atomic<bool> shown{false};
    runTracker([&] {
        sim::TcpTracker tracker;
        tracker.connect(port);
        const auto deadline = std::chrono::steady_clock::now() + 20s;
        while (!shown && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(2ms);
    }, [&] {
        if (text(dlg.get(), 1002) == "Connected.") {
            statusWhileConnected = text(dlg.get(), 1015);
            peerPort = text(dlg.get(), 1008);
            shown = true;
        }
    });
    EXPECT_EQ(statusWhileConnected, "127.0.0.1");
    EXPECT_FALSE(peerPort.isEmpty());
}

TEST_F(Window, PeerCannotPileUpBoxes)
{
    dir.write("fw.bin", "x");
    open();
    apply();
    runTracker([&] {
        sim::TcpTracker tracker;
        if (!tracker.connect(port))
            return;
        std::string flood;
        for (int i = 0; i < 200; ++i) {
            flood += sim::buildReplyLine("000001", 5);
            flood += sim::buildRequestLine("1234567", "000001", "<b>missing" + std::to_string(i) + "</b>");
        }
        tracker.sendRaw(flood + "end\r\n");
        tracker.waitForEof(200ms);
    });
    // "\nend\n": the directory's name holds "end" as well ("pendrax-...").
    ASSERT_TRUE(pumpUntil([&] { return text(dlg.get(), 1000).contains("\nend\n"); }));
    EXPECT_EQ(dlg->notices().openCount(), 2);
    auto* box = dlg->notices().openBox(NoticeKind::NotFound);
    ASSERT_NE(box, nullptr);
    EXPECT_EQ(box->textFormat(), Qt::PlainText);
    EXPECT_TRUE(box->text().startsWith("<b>missing199</b> is not exist in ")) << "the box tells of the latest";
    EXPECT_FALSE(box->isModal());
    EXPECT_TRUE(text(dlg.get(), 1000).contains("<b>missing199</b> is not exist in "));
    // Boxes closed by the user make room for the next notice.
    dlg->notices().closeAll();
    EXPECT_EQ(dlg->notices().openCount(), 0);
}

// A notice comes up from a tracker's download, not from the user's press: it
// leaves the keyboard where it was, so typing goes on into the field and the
// box waits until the user turns to it.
TEST_F(Window, ANoticeLeavesTheKeyboardWhereItWas)
{
    open();
    apply();
    dlg->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(dlg.get()));
    auto* admin = control<QLineEdit>(dlg.get(), 1012);
    admin->setFocus();
    admin->clear();
    // Keys come as the window system hands them in: to the window with the focus.
    const auto type = [](const char* keys) {
        for (const char* k = keys; *k; ++k)
            QTest::keyClick(QGuiApplication::focusWindow(), *k);
    };
    type("a");
    runTracker([&] {
        sim::TcpTracker tracker;
        if (tracker.connect(port))
            tracker.send(sim::buildRequestLine("1234567", "000001", "missing.bin"));
    });
    ASSERT_TRUE(pumpUntil([&] { return dlg->notices().openBox(NoticeKind::NotFound) != nullptr; }));
    QMessageBox* box = dlg->notices().openBox(NoticeKind::NotFound);
    pumpUntil([] { return false; }, 100ms);  // the window system has had its say
    if (QGuiApplication::platformName() == "offscreen") {
        // This platform activates every window it shows: what the window
        // manager is told is all there is to see here.
        EXPECT_TRUE(box->windowHandle()->property("_q_showWithoutActivating").toBool());
        dlg->activateWindow();
        ASSERT_TRUE(QTest::qWaitFor([&] { return QApplication::activeWindow() == dlg.get(); }));
    }
    EXPECT_EQ(QApplication::activeWindow(), dlg.get());
    EXPECT_EQ(QApplication::focusWidget(), admin);
    type(" b ");
    EXPECT_EQ(admin->text(), "a b ");
    EXPECT_TRUE(box->isVisible());
    EXPECT_FALSE(box->isModal());
}

// Peers that flood the server, as seen from its window: whatever they send, the
// window gets back to its event loop within 100 ms, memory stays flat, no more
// than one read waits in the socket and a bounded amount of frames waits to go
// out, and the server goes on serving afterwards.
TEST_F(Window, FloodsLeaveMemoryFlatAndTheWindowAnswering)
{
    const std::string file = randomBytes(999'999, 4);
    dir.write("fw.bin", file);
    open();
    apply();
    const std::string request = sim::buildRequestLine("1234567", "000001", "fw.bin");
    const std::string status3 = sim::buildReplyLine("000001", 3);
    const std::string status4 = sim::buildReplyLine("000001", 4);

    std::string batches;  // a request, status 3 and 977 times status 4, again and again
    for (int batch = 0; batch < 8; ++batch) {
        batches += request + status3;
        for (int i = 0; i < 977; ++i)
            batches += status4;
    }
    std::string oneWrite = request + status3;
    while (oneWrite.size() < 3'500'000)
        oneWrite += status4;
    std::string crlfs;
    for (int i = 0; i < 524'288; ++i)
        crlfs += "\r\n";
    struct Flood {
        const char* what;
        std::string bytes;
    };
    const std::vector<Flood> floods = {
        {"batches of replies, never reading", batches},
        {"3.5 MB of replies in one write, never reading", oneWrite},
        {"524,288 bare CR LF", crlfs},
        {"1 MB of noise", sim::garbageBytes(1 << 20, 7)},
    };

    // A first transfer: what any run allocates once is in place before measuring.
    sim::DownloadState warmUp;
    runTracker([&] {
        sim::TcpTracker tracker;
        if (tracker.connect(port))
            tracker.download("fw.bin", warmUp);
    });
    ASSERT_TRUE(warmUp.complete) << warmUp.error;
    const double baseMb = residentMb();
    const double busyLimitMs = kSanitized ? 1000 : 100;
    constexpr qint64 kLongestFrame = 1349;  // a data frame with 1024 bytes and the longest ids

    for (const auto& flood : floods) {
        LoopWatch watch;
        double peakMb = 0;
        qint64 peakIn = 0, peakOut = 0;
        std::size_t sent = 0;
        runTracker([&] {
            // Connected throughout: a closed peer's bytes are dropped, not read.
            const auto end = std::chrono::steady_clock::now() + 1500ms;
            sim::TcpTracker peer;
            if (peer.connect(port))
                sent = peer.sendFor(flood.bytes, 1500ms);
            std::this_thread::sleep_until(end);
        }, [&] {
            peakMb = std::max(peakMb, residentMb());
            peakIn = std::max(peakIn, dlg->server().bufferedIn());
            peakOut = std::max(peakOut, dlg->server().bufferedOut());
        });
        EXPECT_GT(sent, 0u) << flood.what;
        EXPECT_LT(watch.longestMs(), busyLimitMs) << flood.what;
        EXPECT_LE(peakIn, kReadChunk) << flood.what;
        EXPECT_LE(peakOut, kMaxUnsent + static_cast<qint64>(kMaxPiecesPerRead) * kLongestFrame) << flood.what;
        if (!kSanitized) {  // the sanitizers keep freed memory aside
            EXPECT_LT(peakMb - baseMb, 40.0) << flood.what << ": " << baseMb << " MB before, " << peakMb << " MB at most";
        }
        ASSERT_TRUE(pumpUntil([&] { return !dlg->server().hasConnection(); })) << flood.what;

        sim::DownloadState after;
        runTracker([&] {
            sim::TcpTracker tracker;
            if (tracker.connect(port))
                tracker.download("fw.bin", after);
        });
        ASSERT_TRUE(after.complete) << flood.what << ": " << after.error;
        EXPECT_EQ(after.data, file) << flood.what;
    }
}

// A burst of log texts and progress reaches the screen in one or two updates,
// every line in its order, and the last progress shown.
TEST_F(Window, BurstsReachTheScreenBatchedAndWhole)
{
    open();
    pumpUntil([] { return false; }, 2 * CPendraxDlg::kViewInterval);  // nothing shown lately
    auto* log = control<QPlainTextEdit>(dlg.get(), 1000);
    int changes = 0, progressChanges = 0;
    QObject::connect(log->document(), &QTextDocument::contentsChange, [&](int, int, int) { ++changes; });
    QObject::connect(control<QLineEdit>(dlg.get(), 1089), &QLineEdit::textChanged, [&] { ++progressChanges; });
    const QString before = text(dlg.get(), 1000);

    dlg->fileOpened("fw.bin", 4000);
    for (std::uint32_t i = 1; i <= 4000; ++i) {
        dlg->appendLog("send &UPDASQ (Update ID : 4) " + std::to_string(i) + "\n");
        dlg->progress(i, 4000);
    }
    ASSERT_TRUE(pumpUntil([&] { return text(dlg.get(), 1089) == "4000 / 4000 bytes"; }));
    pumpUntil([] { return false; }, 2 * CPendraxDlg::kViewInterval);
    EXPECT_LE(changes, 2);
    EXPECT_LE(progressChanges, 2);
    EXPECT_EQ(control<QProgressBar>(dlg.get(), 1090)->value(), 4000);
    QString expected = before;
    for (int i = 1; i <= 4000; ++i)
        expected += QStringLiteral("send &UPDASQ (Update ID : 4) %1\n").arg(i);
    EXPECT_EQ(text(dlg.get(), 1000), expected);
}

// A box stays until the user closes it: the next tracker's transfer, running
// or done, leaves the failure and completion boxes of earlier ones on screen.
TEST_F(Window, BoxesStayThroughTheNextTransfer)
{
    dir.write("fw.bin", randomBytes(3000, 6));
    dir.write("other.bin", randomBytes(1500, 7));
    open(400ms);
    apply();
    const QString noReply = QStringLiteral("Flash Upgrade Failed : there is not responsed data\n");
    const QString complete = QStringLiteral("Complete flash upgrade\n");

    // Frames 2 and 3 are read and never answered.
    std::atomic<bool> failureShown{false};
    runTracker([&] {
        sim::TcpTracker tracker;
        if (!tracker.connect(port) || !tracker.sendRaw(sim::buildRequestLine("1234567", "000001", "fw.bin")) ||
            !tracker.readFrame(5s) || !tracker.readFrame(5s))
            return;
        const auto deadline = std::chrono::steady_clock::now() + 10s;
        while (!failureShown && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(2ms);
    }, [&] { failureShown = dlg->notices().openBox(NoticeKind::NoReply) != nullptr; });
    ASSERT_TRUE(failureShown);
    const QPointer<QMessageBox> failure = dlg->notices().openBox(NoticeKind::NoReply);
    EXPECT_EQ(failure->text(), noReply);
    screenshot(failure, "pendrax_no_reply_box");

    // Another tracker asks for another file; while its transfer runs the box is still there.
    sim::DownloadState second;
    std::atomic<bool> paused{false}, looked{false};
    bool shownWhileRunning = false;
    runTracker([&] {
        sim::TcpTracker tracker;
        if (tracker.connect(port) && tracker.requestFile("other.bin", second) && tracker.continueDownload(second, 1)) {
            paused = true;
            const auto deadline = std::chrono::steady_clock::now() + 10s;
            while (!looked && std::chrono::steady_clock::now() < deadline)
                std::this_thread::sleep_for(2ms);
            tracker.reply(4);
            tracker.continueDownload(second);
        }
    }, [&] {
        if (paused && !looked && text(dlg.get(), 1087) == "other.bin") {
            shownWhileRunning = failure && failure->isVisible() && dlg->notices().openBox(NoticeKind::NoReply) == failure;
            looked = true;
        }
    });
    ASSERT_TRUE(second.complete) << second.error;
    EXPECT_TRUE(looked);
    EXPECT_TRUE(shownWhileRunning);
    ASSERT_TRUE(pumpUntil([&] { return dlg->notices().openBox(NoticeKind::Complete) != nullptr; }));
    ASSERT_TRUE(failure) << "the failure box was closed";
    EXPECT_EQ(dlg->notices().openBox(NoticeKind::NoReply), failure);
    EXPECT_EQ(failure->text(), noReply);

    // A third transfer completes as well: both boxes stay, the completion box is not doubled.
    const sim::DownloadState third = [&] {
        sim::DownloadState state;
        runTracker([&] {
            sim::TcpTracker tracker;
            if (tracker.connect(port))
                tracker.download("fw.bin", state);
        });
        return state;
    }();
    ASSERT_TRUE(third.complete) << third.error;
    ASSERT_TRUE(pumpUntil([&] { return text(dlg.get(), 1089) == "3000 / 3000 bytes"; }));
    QCoreApplication::processEvents();
    ASSERT_TRUE(failure) << "the failure box was closed";
    EXPECT_EQ(dlg->notices().openBox(NoticeKind::NoReply), failure);
    ASSERT_NE(dlg->notices().openBox(NoticeKind::Complete), nullptr);
    EXPECT_EQ(dlg->notices().openBox(NoticeKind::Complete)->text(), complete);
    EXPECT_EQ(dlg->notices().openCount(), 2);
    screenshot(dlg.get(), "pendrax_boxes_stay");
}

// A name the tracker sends that is not UTF-8 reads the same in the boxes, the
// log and the file box, one character per byte; the Cyrillic folder beside it
// in the same message stays readable.
TEST_F(Window, NameThatIsNotUtf8ReadsTheSameEverywhere)
{
    const std::filesystem::path folder = dir.path() / "Прошивки";
    std::filesystem::create_directory(folder);
    std::ofstream(folder / "\xe9t\xe9.bin", std::ios::binary) << "firmware";
    std::ofstream(folder / "\xff\xfe.bin", std::ios::binary) << std::string(1'000'000, 'b');  // too large
    open(ServerOptions{}.replyTimeout, folder / "");
    apply();
    const QString shownFolder = QString::fromStdString(folder.string() + "/");
    EXPECT_EQ(text(dlg.get(), 1086), shownFolder);
    EXPECT_TRUE(shownFolder.contains(QStringLiteral("/Прошивки/")));

    sim::DownloadState served;
    runTracker([&] {
        sim::TcpTracker tracker;
        if (!tracker.connect(port))
            return;
        // Asked for twice: the second notice goes to the log beside the open box.
        for (int i = 0; i < 2; ++i)
            tracker.send(sim::buildRequestLine("1234567", "000001", "\xfe\xff-missing.bin"));
        tracker.send(sim::buildRequestLine("1234567", "000001", "\xff\xfe.bin"));
        tracker.download("\xe9t\xe9.bin", served);
    });
    ASSERT_TRUE(served.complete) << served.error;
    EXPECT_EQ(served.data, "firmware");

    const QString notFound = QStringLiteral("þÿ-missing.bin is not exist in ") + shownFolder;
    QMessageBox* box = dlg->notices().openBox(NoticeKind::NotFound);
    ASSERT_NE(box, nullptr);
    EXPECT_EQ(box->text(), notFound);
    QMessageBox* tooLarge = dlg->notices().openBox(NoticeKind::FileError);
    ASSERT_NE(tooLarge, nullptr);
    EXPECT_TRUE(tooLarge->text().startsWith(shownFolder + QStringLiteral("ÿþ.bin: "))) << tooLarge->text().toStdString();
    screenshot(box, "pendrax_name_not_utf8_box");

    ASSERT_TRUE(pumpUntil([&] { return text(dlg.get(), 1089) == "8 / 8 bytes"; }));
    EXPECT_EQ(text(dlg.get(), 1087), QStringLiteral("été.bin"));
    const QString log = text(dlg.get(), 1000);
    EXPECT_TRUE(log.contains(notFound + "\n")) << log.toStdString();
    EXPECT_TRUE(log.contains(tooLarge->text() + "\n")) << log.toStdString();
    EXPECT_TRUE(log.contains(",þÿ-missing.bin,")) << log.toStdString();
    EXPECT_TRUE(log.contains(",été.bin,")) << log.toStdString();
    EXPECT_FALSE(log.contains(QChar::ReplacementCharacter));
    screenshot(dlg.get(), "pendrax_name_not_utf8");
}

TEST_F(Window, ApplyWithEmptyOrBadValues)
{
    open();
    apply("", "000001");
    ASSERT_NE(dlg->notices().openBox(NoticeKind::ApplyEmpty), nullptr);
    EXPECT_EQ(dlg->notices().openBox(NoticeKind::ApplyEmpty)->text(), "Insert Admin Code and Device ID");
    EXPECT_EQ(shared.m_strAdminCode, "");
    apply("1234567", "00,001");
    EXPECT_NE(dlg->notices().openBox(NoticeKind::ApplyRefused), nullptr);
    EXPECT_EQ(shared.m_strDeviceId, "000001");
}

TEST_F(Window, CloseDuringTransferStopsEverything)
{
    dir.write("fw.bin", randomBytes(5000, 2));
    open(300ms);
    apply();
    sim::DownloadState state;
    bool sawEof = false;
    std::atomic<bool> closed{false};
    runTracker([&] {
        sim::TcpTracker tracker;
        if (!tracker.connect(port) || !tracker.requestFile("fw.bin", state) || !tracker.continueDownload(state, 1))
            return;
        closed = true;
        sawEof = tracker.waitForEof(10s);
    }, [&] {
        if (!closed.load() || !dlg->isVisible())
            return;
        control<QPushButton>(dlg.get(), 2)->click();
    });
    EXPECT_TRUE(sawEof);
    EXPECT_FALSE(dlg->isVisible());
    EXPECT_FALSE(dlg->server().isListening());
    EXPECT_FALSE(dlg->server().replyTimerActive());
    EXPECT_EQ(shared.m_pMainDlg, nullptr);
    EXPECT_EQ(shared.m_pListenSocket, nullptr);
    pumpUntil([] { return false; }, 600ms);
    EXPECT_EQ(dlg->notices().openCount(), 0) << "no late time-out notice";
}

TEST(Start, NetworkLayerFailureIsShownAndTheProgramEnds)
{
    common::RecordingNotifier notifier;
    EXPECT_EQ(runPendrax(StartOptions{}, notifier, [] { return false; }), 1);
    EXPECT_EQ(notifier.texts(), std::vector<std::string>{"Windows 소켓 초기화에 실패하였습니다."});
    EXPECT_TRUE(QApplication::topLevelWidgets().isEmpty() ||
                std::none_of(QApplication::topLevelWidgets().begin(), QApplication::topLevelWidgets().end(),
                             [](QWidget* w) { return w->isVisible(); }));
}

// The Korean texts show as letters, not as empty boxes: a font with Hangul is installed.
TEST(AboutBox, EveryCharacterOfItsTextsHasAGlyph)
{
    CAboutDlg about;
    std::vector<std::pair<QString, QFont>> texts;
    for (auto* label : about.findChildren<QLabel*>())
        if (!label->text().isEmpty())
            texts.emplace_back(label->text(), label->font());
    for (auto* button : about.findChildren<QPushButton*>())
        texts.emplace_back(button->text(), button->font());
    texts.emplace_back(about.windowTitle(), QApplication::font("QWidget"));
    ASSERT_TRUE(std::any_of(texts.begin(), texts.end(), [](const auto& t) { return t.first == "Pendrax 버전 1.0"; }));
    for (const auto& [shown, font] : texts) {
        const QFontMetrics metrics(font);
        for (const QChar c : shown)
            EXPECT_TRUE(c.isSpace() || metrics.inFont(c))
                << shown.toStdString() << ": no glyph for U+" << std::hex << static_cast<unsigned>(c.unicode()) << " in " << font.family().toStdString();
    }
}

TEST_F(Window, AboutBoxFromTheWindowMenu)
{
    open();
    QString caption;
    QTimer::singleShot(0, [&] {
        for (QWidget* w : QApplication::topLevelWidgets())
            if (auto* about = qobject_cast<CAboutDlg*>(w); about && about->isVisible()) {
                caption = about->windowTitle();
                screenshot(about, "pendrax_about");
                control<QPushButton>(about, 1)->click();
            }
    });
    dlg->aboutAction()->trigger();
    EXPECT_EQ(caption, "Pendrax 정보");
    EXPECT_TRUE(dlg->actions().contains(dlg->aboutAction()));
}
