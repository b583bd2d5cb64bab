// The SAT VIEWER end to end: the simulated tracker streams its NMEA set over a
// pseudo-terminal through the serial link and the line dispatcher into the view.
#include "GpsTestDlg.h"
#include "QtUiInvoker.h"
#include "TarvikContext.h"
#include "TarvikDlg.h"
#include "GridCtrl/source/GridCellRoles.h"
#include "SatelliteSignalGrid.h"
#include "core/LineDispatcher.h"
#include "core/ReceivePath.h"
#include "core/SerialComm.h"
#include "core/UiInvoker.h"
#include "testing/LinkRig.h"
#include "testing/RecordingNotifier.h"
#include "tracker/NmeaSky.h"
#include "tracker/TrackerSim.h"

#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QImage>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QTest>
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>

using namespace std::chrono_literals;

namespace {

// Drops the XON (0x11) and XOFF (0x13) bytes from what the tracker received, so the exact-sentence
// comparisons below are not upset by flow-control characters sharing the link with the written
// data.
std::string withoutFlowControl(std::string bytes)
{
    std::erase_if(bytes, [](char c) { return c == 0x11 || c == 0x13; });
    return bytes;
}

// comm, notifier, tracker and dispatcher are used throughout but not declared here; they come from
// the LinkRig base.
class SatViewer : public ::testing::Test, public LinkRig<QtUiInvoker> {
protected:
    SatViewer() : LinkRig("/tmp/tarvik-satview-XXXXXX") {}

    // Deleting through the QPointer does nothing when the dialog has already deleted itself, since
    // the pointer is then null. The streamer holds the base's tracker, and members are destroyed
    // before bases, so the tracker outlives the streamer.
    ~SatViewer() override
    {
        delete dlg.data();
        closeLink();
        streamer.stop();
    }

    // Builds the view on the rig's serial link with the recording notifier, so any message text
    // lands in notifier for the tests to count; the QPointer lets later code see whether the
    // dialog was deleted.
    CGpsTestDlg* open()
    {
        dlg = new CGpsTestDlg(comm, &notifier);
        dlg->show();
        return dlg;
    }

    // Opens the link onto the simulated tracker's pseudo-terminal; on false, comm.LastError()
    // holds the reason, which the tests print.
    bool connect() { return LinkRig::connect(tracker.portPath()); }

    // The sky as the simulator holds it.
    sim::NmeaSky sky()
    {
        // Reads the sky inside withSky's callback and returns a copy, so the grid checks compare
        // against one fixed snapshot while the streamer keeps running.
        sim::NmeaSky copy;
        streamer.withSky([&](sim::NmeaSky& s) { copy = s; });
        return copy;
    }

    // Polls for up to 10 s until both in-view counts match, GGA reports at least one satellite
    // used and the second GSA record has fix type 3; index 0 is GPS and 1 GLONASS. With all four
    // conditions, the grid, colour and plot checks run only after GSV, GGA and GSA sentences have
    // all been parsed.
    bool waitForView(int gps, int glonass)
    {
        return QTest::qWaitFor(
            [&] {
                const GpsTestModel& m = dlg->Model();
                return m.m_gsv[0].m_nSatellitesInView == gps && m.m_gsv[1].m_nSatellitesInView == glonass &&
                       m.m_gga.m_nSatellitesUsed > 0 && m.m_gsa[1].m_nFixType == 3;
            },
            10000);
    }

    // Buttons are found by the object name "id" plus their control number, giving null when none
    // matches; here 2 closes the view, 3 sends the warm start and 4 the factory start.
    QPushButton* button(int id) { return dlg->findChild<QPushButton*>(QStringLiteral("id%1").arg(id)); }

    // Sends the tracker's NMEA set every 100 ms after start(); as a member it is built after the
    // LinkRig base, so tracker already exists.
    sim::NmeaStreamer streamer{tracker, 100ms};
    QPointer<CGpsTestDlg> dlg;
};

TEST_F(SatViewer, ShowsTheSimulatorsSkyAndSendsRestarts)
{
    open();
    ASSERT_TRUE(connect()) << comm.LastError();
    // Focus goes to the warm-start button before any line arrives, so the later focus check can
    // show that appended lines leave it where it was.
    button(3)->setFocus();
    streamer.start();
    ASSERT_TRUE(waitForView(9, 6));
    // Runs the refill directly instead of waiting for the redraw timer, so grid and plot reflect
    // the model as of now.
    dlg->OnTimer();

    const sim::NmeaSky s = sky();
    CSatelliteSignalGrid* grid = dlg->Grid();
    ASSERT_EQ(grid, dlg->findChild<CSatelliteSignalGrid*>("grid102"));
    // GPS in columns 2 and 3, GLONASS in 0 and 1, one row per satellite.
    for (int system = 0; system < 2; ++system) {
        const auto& sats = system == 0 ? s.gps : s.glonass;
        const int col = system == 0 ? 2 : 0;
        for (int row = 0; row < 12; ++row) {
            // The grid always has twelve rows; rows past a system's satellite count must show
            // empty text and a bar value of 0. The SNR is read from the cell's ValueRole data, not
            // its text.
            const bool present = row < static_cast<int>(sats.size());
            EXPECT_EQ(grid->item(row, col)->text(), present ? QString::number(sats[row].prn) : QString())
                << "system " << system << " row " << row;
            EXPECT_EQ(grid->item(row, col + 1)->data(gridcell::ValueRole).toDouble(), present ? sats[row].snr : 0)
                << "system " << system << " row " << row;
        }
    }
    // "$GNGSA" went to the record its first satellite number picks.
    EXPECT_EQ(dlg->Model().m_gsa[0].m_nPrn[0], 2);
    EXPECT_EQ(dlg->Model().m_gsa[1].m_nPrn[0], 65);

    // The sky plot: each marker in its colour at its place.
    const QImage plot = dlg->Plot()->grab().toImage();
    // The plot must be exactly 300 by 300; the pixel near the top centre must be white and the one
    // on the left edge the grey frame.
    ASSERT_EQ(plot.size(), QSize(300, 300));
    EXPECT_EQ(QColor(plot.pixel(150, 2)), QColor(Qt::white));
    EXPECT_EQ(QColor(plot.pixel(0, 150)), QColor(192, 192, 192)) << "frame";
    // Each marker is searched for in a 17 by 17 pixel window around its centre; more than 20
    // pixels in its colour are required, so a marker drawn in the wrong place or colour fails.
    for (const satview::Marker& m : dlg->Model().Markers()) {
        int matching = 0;
        for (int dy = -8; dy <= 8; ++dy)
            for (int dx = -8; dx <= 8; ++dx)
                matching += QColor(plot.pixel(m.centre.x + dx, m.centre.y + dy)) == QColor(m.colour.r, m.colour.g, m.colour.b);
        EXPECT_GT(matching, 20) << "marker " << m.prn;
    }
    const auto markers = dlg->Model().Markers();
    // Gives {-1,-1,-1} for a PRN that has no marker, so a missing satellite yields a value the
    // checks below compare against the colour constants.
    auto colourOf = [&](int prn) {
        for (const auto& m : markers)
            if (m.prn == prn)
                return m.colour;
        return satview::Rgb{-1, -1, -1};
    };
    // Four satellites of the simulated sky, GPS and GLONASS, are pinned to the three marker
    // colours: used, no signal and unused.
    EXPECT_EQ(colourOf(2), satview::kUsedColour);
    EXPECT_EQ(colourOf(13), satview::kNoSignalColour);
    EXPECT_EQ(colourOf(21), satview::kUnusedColour);
    EXPECT_EQ(colourOf(81), satview::kUsedColour);

    auto* log = dlg->findChild<QPlainTextEdit*>("id1067");
    ASSERT_NE(log, nullptr);
    EXPECT_TRUE(log->toPlainText().contains("$GNGGA,"));
    EXPECT_TRUE(log->toPlainText().contains("$GLGSV,2,2,06,"));
    EXPECT_EQ(dlg->focusWidget(), button(3)) << "received lines never take the focus";

    // A screenshot of the whole dialog is saved only when TEST_ARTIFACT_DIR is set; the directory
    // is created first so the save can succeed.
    if (const QByteArray artefacts = qgetenv("TEST_ARTIFACT_DIR"); !artefacts.isEmpty()) {
        QDir().mkpath(QString::fromLocal8Bit(artefacts));
        EXPECT_TRUE(dlg->grab().save(QString::fromLocal8Bit(artefacts) + "/sat_viewer.png"));
    }

    // WARM START and FACTORY START send exactly their sentences; the receiver
    // restarts and reports its time to first fix, which enables the hidden edit.
    auto* ttf = dlg->findChild<QLineEdit*>("id1070");
    ASSERT_NE(ttf, nullptr);
    EXPECT_FALSE(ttf->isVisible());
    // Clearing what the tracker received makes the comparison below see only the bytes this click
    // sent.
    tracker.clearReceived();
    QTest::mouseClick(button(3), Qt::LeftButton);
    // The click disables the edit and the model at once, before any reply from the tracker.
    EXPECT_FALSE(ttf->isEnabled());
    EXPECT_FALSE(dlg->Model().TtfEnabled());
    ASSERT_TRUE(tracker.waitForReceived("$PORST,W*31\r\n", 5s));
    EXPECT_EQ(withoutFlowControl(tracker.received()), "$PORST,W*31\r\n");
    // The model re-enables once the tracker's TTF report has been parsed; the stored text keeps
    // its CR LF.
    ASSERT_TRUE(QTest::qWaitFor([&] { return dlg->Model().TtfEnabled(); }, 10000));
    EXPECT_EQ(dlg->Model().TtfText(), "3\r\n");
    EXPECT_TRUE(ttf->isEnabled());
    EXPECT_FALSE(log->toPlainText().contains("TTF")) << "a TTF line is not logged";

    tracker.clearReceived();
    QTest::mouseClick(button(4), Qt::LeftButton);
    ASSERT_TRUE(tracker.waitForReceived("$PORST,F*20\r\n", 5s));
    EXPECT_EQ(withoutFlowControl(tracker.received()), "$PORST,F*20\r\n");
    // The factory start disables the edit again, as the warm start did.
    EXPECT_FALSE(ttf->isEnabled());
}

TEST_F(SatViewer, FewerSatellitesEmptyTheirRows)
{
    open();
    ASSERT_TRUE(connect());
    streamer.start();
    ASSERT_TRUE(waitForView(9, 6));
    dlg->OnTimer();
    // Before the sky shrinks, row 8 of the GPS column holds PRN 30, the ninth GPS satellite, so
    // the empty rows 6 to 8 checked later show a real change.
    EXPECT_EQ(dlg->Grid()->item(8, 2)->text(), "30");
    // Cuts the simulated GPS list to six; waitForView then waits until the model reports six GPS
    // satellites in view.
    streamer.withSky([](sim::NmeaSky& s) { s.gps.resize(6); });
    ASSERT_TRUE(waitForView(6, 6));
    dlg->OnTimer();
    for (int row = 6; row < 9; ++row) {
        EXPECT_EQ(dlg->Grid()->item(row, 2)->text(), "") << row;
        EXPECT_EQ(dlg->Grid()->item(row, 3)->data(gridcell::ValueRole).toDouble(), 0.0) << row;
    }
}

TEST_F(SatViewer, LayoutTimerAndRestartWithoutPort)
{
    // Opens without connecting, so layout and the restart button are checked with no port open.
    open();
    EXPECT_EQ(dlg->windowTitle(), "SAT VIEWER");
    EXPECT_EQ(dlg->Plot()->geometry(), QRect(10, 10, 300, 300));
    EXPECT_EQ(dlg->Grid()->geometry(), QRect(320, 10, 430, 300));
    EXPECT_GE(dlg->width(), 750) << "the grid fits in the dialog";
    // The redraw timer runs as soon as the dialog opens, port or not.
    EXPECT_TRUE(dlg->RedrawTimerActive());
    // All twelve rows and four columns show inside the grid's area.
    EXPECT_LE(dlg->Grid()->rowViewportPosition(11) + dlg->Grid()->rowHeight(11), dlg->Grid()->viewport()->height());
    EXPECT_LE(dlg->Grid()->columnViewportPosition(3) + dlg->Grid()->columnWidth(3), dlg->Grid()->viewport()->width());
    // Bar cells open no editor.
    EXPECT_FALSE(dlg->Grid()->item(0, 1)->flags() & Qt::ItemIsEditable);

    // Setting TTF text first leaves the edit enabled, so the click has something to disable; with
    // no link, the tracker must receive zero bytes.
    dlg->SetTtfText("32\r\n");
    QTest::mouseClick(button(3), Qt::LeftButton);
    EXPECT_FALSE(dlg->findChild<QLineEdit*>("id1070")->isEnabled()) << "disabled even with no port";
    EXPECT_EQ(tracker.receivedSize(), 0u);
}

// However the dialog font's units round, no control lies over another and
// all lie inside the dialog.
TEST_F(SatViewer, NoControlOverlapsAnother)
{
    open();
    std::vector<QWidget*> shown;
    for (QWidget* w : dlg->findChildren<QWidget*>(Qt::FindDirectChildrenOnly))
        if (w->isVisible())
            shown.push_back(w);
    ASSERT_GE(shown.size(), 6u);  // plot, grid, log, three buttons
    for (std::size_t i = 0; i < shown.size(); ++i) {
        // Each visible child must lie wholly inside the dialog's rectangle; the inner loop starts
        // after i so each pair is tested once.
        EXPECT_TRUE(dlg->rect().contains(shown[i]->geometry())) << shown[i]->objectName().toStdString();
        for (std::size_t j = i + 1; j < shown.size(); ++j)
            EXPECT_FALSE(shown[i]->geometry().intersects(shown[j]->geometry()))
                << shown[i]->objectName().toStdString() << " and " << shown[j]->objectName().toStdString();
    }
    EXPECT_EQ(dlg->Plot()->geometry(), QRect(10, 10, 300, 300));
}

// The hidden TTF edit and the view's model agree from the start: enabled
// until a restart, enabled again by the next report.
TEST_F(SatViewer, TtfStateIsOneState)
{
    open();
    auto* ttf = dlg->findChild<QLineEdit*>("id1070");
    // Compares the edit's enabled state with the model's flag; it is checked after every step so
    // the two cannot drift apart.
    const auto agree = [&] { return ttf->isEnabled() == dlg->Model().TtfEnabled(); };
    EXPECT_TRUE(agree());
    EXPECT_TRUE(ttf->isEnabled());
    // A factory start with no port still disables both.
    QTest::mouseClick(button(4), Qt::LeftButton);
    EXPECT_TRUE(agree());
    EXPECT_FALSE(ttf->isEnabled());
    // SetTtfText on the dialog re-enables both together.
    dlg->SetTtfText("35\r\n");
    EXPECT_TRUE(agree());
    EXPECT_TRUE(ttf->isEnabled());
}

// Closing the program with an empty number cell being edited raises no box.
TEST_F(SatViewer, DeletedWithAnEmptyEditorOpenAsksNothing)
{
    open();
    CSatelliteSignalGrid* grid = dlg->Grid();
    // An editor is opened on cell (0,0), cleared and given real focus in an active window before
    // the dialog is deleted with it open.
    grid->setCurrentCell(0, 0);
    grid->edit(grid->currentIndex());
    auto* editor = qobject_cast<QLineEdit*>(grid->indexWidget(grid->currentIndex()));
    ASSERT_NE(editor, nullptr);
    editor->clear();
    dlg->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(dlg));
    editor->setFocus();
    ASSERT_TRUE(QTest::qWaitFor([&] { return editor->hasFocus(); }));
    delete dlg.data();
    // Lets events posted during the deletion run before the notifier count is checked.
    QCoreApplication::processEvents();
    EXPECT_EQ(notifier.count(), 0u);
}

// A restart the tracker holds back (XOFF past the write deadline) is reported.
TEST_F(SatViewer, RestartCutShortSaysSo)
{
    open();
    ASSERT_TRUE(connect()) << comm.LastError();
    // XOFF from the tracker holds back the link's output; the 100 ms wait lets it take effect
    // before the click.
    ASSERT_TRUE(tracker.sendXoff());
    QTest::qWait(100);
    QTest::mouseClick(button(3), Qt::LeftButton);
    // 13 is the length of "$PORST,W*31\r\n"; none of it went out before the write deadline, and
    // exactly this one text must be reported.
    EXPECT_EQ(notifier.texts(), std::vector<std::string>{"Sending to the tracker failed: 0 of 13 bytes were written.\n"});
    // After XON and a cleared notifier, a second click must deliver the sentence whole with no
    // message.
    ASSERT_TRUE(tracker.sendXon());
    notifier.clear();
    QTest::mouseClick(button(3), Qt::LeftButton);
    EXPECT_TRUE(tracker.waitForReceived("$PORST,W*31\r\n", 5s));
    EXPECT_EQ(withoutFlowControl(tracker.received()), "$PORST,W*31\r\n");
    EXPECT_EQ(notifier.count(), 0u);
}

TEST_F(SatViewer, ClosingDeletesTheViewAndStopsRouting)
{
    open();
    ASSERT_EQ(comm.Directory().GpsTestDlg(), static_cast<SatelliteViewHandler*>(dlg.data()));

    // Button 2 closes the view; its directory entry is cleared at once, but deletion is deferred,
    // so posted DeferredDelete events are sent before the QPointer is checked.
    QTest::mouseClick(button(2), Qt::LeftButton);
    EXPECT_EQ(comm.Directory().GpsTestDlg(), nullptr);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(dlg.isNull()) << "deleted when closed";

    // With the view closed the dispatcher drops NMEA lines.
    dispatcher.DispatchLine("$GPGGA,1,2,N,3,E,1,04,1,1*00\r\n");
    EXPECT_EQ(notifier.count(), 0u);

    // A second open builds a new view whose GGA used count starts at 0.
    open();
    EXPECT_EQ(dlg->Model().m_gga.m_nSatellitesUsed, 0) << "a new view starts fresh";
}

// The once-a-second refill must not overwrite what is being typed in a cell.
TEST_F(SatViewer, RefillLeavesAnOpenEditorAlone)
{
    open();
    // Feeds one GSV with PRN 7 straight into the view and refills, so cell (0,2) shows "7" before
    // it is edited.
    dlg->ParseSentence(NmeaRecord::GpsGsv, sim::nmeaFrame("GPGSV,1,1,01,07,10,100,30"));
    dlg->OnTimer();
    CSatelliteSignalGrid* grid = dlg->Grid();
    ASSERT_EQ(grid->item(0, 2)->text(), "7");
    grid->setCurrentCell(0, 2);
    grid->edit(grid->currentIndex());
    auto* editor = qobject_cast<QLineEdit*>(grid->indexWidget(grid->currentIndex()));
    ASSERT_NE(editor, nullptr);
    editor->setText("abc");
    // A second GSV changes that PRN to 8; the refill after it must leave the open editor's "abc"
    // as typed.
    dlg->ParseSentence(NmeaRecord::GpsGsv, sim::nmeaFrame("GPGSV,1,1,01,08,10,100,30"));
    dlg->OnTimer();
    EXPECT_EQ(editor->text(), "abc");
}

TEST_F(SatViewer, SentenceLogKeepsTenThousandLines)
{
    open();
    // 10100 identical lines are appended; the block count may be at most 10001.
    for (int i = 0; i < 10100; ++i)
        dlg->AppendSentence("$GPGLL,4916.45,N,12311.12,W,225444,A\r\n");
    EXPECT_LE(dlg->findChild<QPlainTextEdit*>("id1067")->blockCount(), 10001);
}

// The whole program's wiring: the main dialog's launcher opens the view, and
// the simulator's stream reaches it through the main dialog's connection.
TEST(SatViewerFromMainDialog, LauncherOpensAViewThatReceivesTheStream)
{
    common::RecordingNotifier boxes;
    PlainAdminCodeStore adminCode;
    QtUiInvoker ui;
    TarvikContext context(adminCode, boxes, ui);
    // mkdtemp rewrites the XXXXXX in place, so the pattern must be a writable array; the queued
    // log goes into that directory, which is removed at the end.
    char pattern[] = "/tmp/tarvik-satmain-XXXXXX";
    const std::string dir = ::mkdtemp(pattern);
    context.comm.SetLogName(dir + "/Queued.log");
    sim::TrackerSim tracker;
    sim::NmeaStreamer streamer(tracker, 100ms);
    {
        // Scoped so the main dialog is destroyed before the final directory check.
        CTarvikDlg main(context, [] { return std::vector<std::string>{}; });
        main.show();
        auto control = [&](int id) { return main.findChild<QWidget*>(common::ui::controlObjectName(id)); };
        // The admin code is typed and applied before the port is entered and connected.
        qobject_cast<QLineEdit*>(control(CTarvikDlg::IDC_ADMIN_CODE))->setText("1234567");
        QTest::mouseClick(qobject_cast<QPushButton*>(control(CTarvikDlg::IDC_APPLY)), Qt::LeftButton);
        qobject_cast<QComboBox*>(control(CTarvikDlg::IDC_PORT))->setEditText(QString::fromStdString(tracker.portPath()));
        QTest::mouseClick(qobject_cast<QPushButton*>(control(CTarvikDlg::IDC_CONNECT)), Qt::LeftButton);
        ASSERT_TRUE(context.comm.IsOpen()) << context.comm.LastError();
        QTest::mouseClick(qobject_cast<QPushButton*>(control(CTarvikDlg::IDC_GPS_TEST)), Qt::LeftButton);

        // toolDialog gives the view the launcher opened; it must be the one the link's directory
        // routes satellite lines to.
        auto* view = qobject_cast<CGpsTestDlg*>(main.toolDialog(CTarvikDlg::IDC_GPS_TEST));
        ASSERT_NE(view, nullptr);
        EXPECT_EQ(context.comm.Directory().GpsTestDlg(), static_cast<SatelliteViewHandler*>(view));
        streamer.start();
        ASSERT_TRUE(QTest::qWaitFor([&] { return view->Model().m_gsv[1].m_nSatellitesInView == 6; }, 10000));
        view->OnTimer();
        // Row 5 of the GLONASS columns is the sixth GLONASS satellite, PRN 81 with an SNR of 47.
        EXPECT_EQ(view->Grid()->item(5, 0)->text(), "81");
        EXPECT_EQ(view->Grid()->item(5, 1)->data(gridcell::ValueRole).toDouble(), 47.0);
        // Stopped inside the scope so no more sentences are streamed while the main dialog and its
        // view are destroyed.
        streamer.stop();
    }
    // Destroying the main dialog also clears the view's entry in the directory.
    EXPECT_EQ(context.comm.Directory().GpsTestDlg(), nullptr);
    std::filesystem::remove_all(dir);
}

} // namespace
