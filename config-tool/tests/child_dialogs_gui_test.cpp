// The geofence and vehicle-port dialogs offscreen, alone and as children of the
// configuration dialog, with WRITE and READ against the simulated tracker.
#include "ConfigSamples.h"
#include "ConfigurationDlg.h"
#include "GeofenceDlg.h"
#include "testing/LinkRig.h"
#include "QtTestInvoker.h"
#include "VehiclePortDlg.h"
#include "core/ConfigFile.h"
#include "core/LineDispatcher.h"
#include "core/ReceivePath.h"
#include "core/SerialComm.h"
#include "testing/RecordingNotifier.h"
#include "tracker/ConfigBehaviour.h"
#include "tracker/TrackerSim.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <filesystem>

using namespace tarvik;
using namespace tarvik::testing;
using namespace std::chrono_literals;

namespace {

// Finds a control by the object name that controlObjectName gives its id. It returns null when no
// child of type T has that name, and callers dereference the result directly.
template <class T>
T* child(QWidget* dlg, int id)
{
    return dlg->findChild<T*>(common::ui::controlObjectName(id));
}

// Runs `act` on the modal dialog of type D once it is up (the caller then opens it).
template <class D, class F>
void whenModal(F act)
{
    // Must be called before the click that opens the dialog, because that click blocks in the
    // modal loop; the timer fires inside that loop.
    auto* timer = new QTimer;
    // Allows 500 ticks of 10 ms, about five seconds. The counter is shared so that the copied
    // lambda can decrement it without being mutable.
    auto deadline = std::make_shared<int>(500);
    QObject::connect(timer, &QTimer::timeout, [timer, deadline, act] {
        // A modal widget of another type leaves the timer polling until D appears or the deadline
        // runs out.
        if (auto* dlg = qobject_cast<D*>(QApplication::activeModalWidget())) {
            timer->stop();
            // deleteLater rather than delete, because the timer is still running its own timeout
            // slot here.
            timer->deleteLater();
            // The timer is stopped first, so act runs only once, even if it opens further event
            // loops.
            act(dlg);
        } else if (--*deadline == 0) {
            timer->stop();
            timer->deleteLater();
            ADD_FAILURE() << "no modal dialog came up";
        }
    });
    timer->start(10);
}

void selectCount(CGeofenceDlg* dlg, int n)
{
    auto* count = child<QComboBox>(dlg, CGeofenceDlg::IDC_AREA_COUNT);
    count->setCurrentIndex(n);
    // setCurrentIndex does not emit activated, which Qt sends only for user choices, so it is
    // emitted here to reach the dialog's handler. Index 3 enables three areas, as the test below
    // checks.
    emit count->activated(n);
}

void typeArea(CGeofenceDlg* dlg, int k, const std::array<std::string, 8>& texts)
{
    // The eight ids follow setArea's order. Even positions are line edits for the numbers, and odd
    // positions are combo boxes for the hemispheres.
    const auto& ids = CGeofenceDlg::kAreaIds[static_cast<std::size_t>(k)];
    for (std::size_t i = 0; i < 8; ++i) {
        if (i % 2 == 0)
            child<QLineEdit>(dlg, ids[i])->setText(QString::fromStdString(texts[i]));
        else
            child<QComboBox>(dlg, ids[i])->setCurrentText(QString::fromStdString(texts[i]));
    }
}

int enabledAreas(CGeofenceDlg* dlg)
{
    int n = 0;
    for (const auto& ids : CGeofenceDlg::kAreaIds) {
        bool all = true;
        for (int id : ids)
            all = all && dlg->findChild<QWidget*>(common::ui::controlObjectName(id))->isEnabled();
        // An area counts only when all eight of its controls are enabled.
        n += all;
    }
    return n;
}

TEST(GeofenceDialog, StartsEmptyWithoutALoad)
{
    // The record holds two areas, but m_bLoadedFromFile is false, so the dialog shows none of
    // them.
    ConfigRecord r = sampleTwoAreas();
    common::RecordingNotifier boxes;
    CGeofenceDlg dlg(r, boxes);
    EXPECT_EQ(child<QComboBox>(&dlg, CGeofenceDlg::IDC_AREA_COUNT)->currentText(), "Not selected");
    EXPECT_EQ(enabledAreas(&dlg), 0);
    EXPECT_TRUE(child<QRadioButton>(&dlg, CGeofenceDlg::IDC_IN_AREA)->isChecked());
    EXPECT_EQ(child<QLineEdit>(&dlg, 1054)->text(), "");
    EXPECT_EQ(dlg.windowTitle(), "GEO fencing area setup");
    // A screenshot is saved only when the environment names an artifact directory.
    if (const char* artifacts = std::getenv("TEST_ARTIFACT_DIR")) {
        QDir().mkpath(artifacts);
        dlg.grab().save(QString(artifacts) + "/geofence_dialog.png");
    }
}

TEST(GeofenceDialog, CountEnablesAreasAndSetupTakesThem)
{
    ConfigRecord r;
    common::RecordingNotifier boxes;
    CGeofenceDlg dlg(r, boxes);
    dlg.show();
    selectCount(&dlg, 3);
    EXPECT_EQ(enabledAreas(&dlg), 3);
    typeArea(&dlg, 2, {"1", "S", "2", "n", "3", "W", "4", "E"});
    // With a count of 3, only areas 0 to 2 are enabled, so area 4's text is ignored and
    // latitude[4][0] stays empty.
    typeArea(&dlg, 4, {"x", "N", "x", "N", "x", "E", "x", "E"});  // disabled: not taken
    child<QRadioButton>(&dlg, CGeofenceDlg::IDC_OUT_AREA)->setChecked(true);
    child<QPushButton>(&dlg, CGeofenceDlg::IDC_SETUP)->click();
    EXPECT_EQ(dlg.result(), QDialog::Accepted);
    const GeofenceResult& g = dlg.Result();
    EXPECT_EQ(g.areaCount, 3);
    // Choosing OUT yields inOut 1.
    EXPECT_EQ(g.inOut, 1);
    EXPECT_EQ(g.northSouth[2][1], "n");  // a typed hemisphere is kept as typed
    EXPECT_EQ(g.longitude[2][0], "3");
    EXPECT_EQ(g.latitude[4][0], "");
}

TEST(GeofenceDialog, ClearEnterEscapeAndClose)
{
    ConfigRecord r = sampleTwoAreas();
    r.m_bLoadedFromFile = true;
    common::RecordingNotifier boxes;
    {
        CGeofenceDlg dlg(r, boxes);
        dlg.show();
        EXPECT_EQ(enabledAreas(&dlg), 2);
        EXPECT_EQ(child<QLineEdit>(&dlg, 1015)->text(), "2.2");  // area 2, LAT 2
        typeArea(&dlg, 7, {"7", "S", "7", "S", "7", "W", "7", "W"});
        // CLEAR empties every area, including area 7, which lies beyond the count, and resets E/W
        // to "E". It keeps the count index and the In/Out choice that were loaded from the record.
        child<QPushButton>(&dlg, CGeofenceDlg::IDC_CLEAR)->click();
        for (int k : {0, 1, 7}) {
            EXPECT_EQ(child<QLineEdit>(&dlg, CGeofenceDlg::kAreaIds[k][0])->text(), "") << k;
            EXPECT_EQ(child<QComboBox>(&dlg, CGeofenceDlg::kAreaIds[k][7])->currentText(), "E") << k;
        }
        EXPECT_EQ(child<QComboBox>(&dlg, CGeofenceDlg::IDC_AREA_COUNT)->currentIndex(), 2);
        EXPECT_TRUE(child<QRadioButton>(&dlg, CGeofenceDlg::IDC_OUT_AREA)->isChecked());

        // Enter, in the dialog or in a hemisphere, ends nothing and adds no item.
        QTest::keyClick(&dlg, Qt::Key_Return);
        auto* hemisphere = child<QComboBox>(&dlg, CGeofenceDlg::kAreaIds[0][1]);
        hemisphere->setFocus();
        // "Q" is not one of the two items, so Enter must not add it, which leaves count() at 2.
        hemisphere->setEditText("Q");
        QTest::keyClick(hemisphere, Qt::Key_Enter);
        EXPECT_TRUE(dlg.isVisible());
        EXPECT_EQ(hemisphere->count(), 2);

        QTest::keyClick(&dlg, Qt::Key_Escape);
        EXPECT_FALSE(dlg.isVisible());
        EXPECT_EQ(dlg.result(), QDialog::Rejected);
    }
    {
        CGeofenceDlg dlg(r, boxes);
        dlg.show();
        // The control with id 2 closes the dialog with Rejected.
        child<QPushButton>(&dlg, 2)->click();
        EXPECT_EQ(dlg.result(), QDialog::Rejected);
    }
    // None of these paths shows a message box.
    EXPECT_EQ(boxes.count(), 0u);
}

TEST(VehiclePortDialog, OpenCloseAndSetup)
{
    common::RecordingNotifier boxes;
    {   // no load: record zeroed even on CLOSE, controls empty
        ConfigRecord r = sampleRecord();
        CVehiclePortDlg dlg(r, boxes);
        dlg.show();
        for (int id : CVehiclePortDlg::kCheckIds)
            EXPECT_FALSE(child<QCheckBox>(&dlg, id)->isChecked()) << id;
        for (int id : CVehiclePortDlg::kRefIds)
            EXPECT_EQ(child<QLineEdit>(&dlg, id)->text(), "") << id;
        child<QPushButton>(&dlg, 2)->click();
        for (int code : kPortCodes)
            EXPECT_EQ(r.field(code), "0") << code;
        EXPECT_EQ(dlg.windowTitle(), "Ext. VEHICLE Inputs & Outputs Setting");
        if (const char* artifacts = std::getenv("TEST_ARTIFACT_DIR")) {
            QDir().mkpath(artifacts);
            dlg.grab().save(QString(artifacts) + "/vehicle_port_dialog.png");
        }
    }
    {   // loaded: shown, then Setup stores boxes and references as typed
        ConfigRecord r = sampleRecord();
        r.m_bLoadedFromFile = true;
        r.field(121) = "1";
        r.field(122) = "12";
        CVehiclePortDlg dlg(r, boxes);
        dlg.show();
        EXPECT_TRUE(child<QCheckBox>(&dlg, 1085)->isChecked());
        EXPECT_EQ(child<QLineEdit>(&dlg, 1086)->text(), "12");
        EXPECT_FALSE(child<QCheckBox>(&dlg, 1080)->isChecked());
        EXPECT_EQ(child<QLineEdit>(&dlg, 1082)->text(), "0.0");
        child<QLineEdit>(&dlg, 1082)->setText("5.0");
        child<QCheckBox>(&dlg, 1074)->setChecked(true);
        // A cleared reference is stored as the empty string (field 124 below) and not replaced by
        // a default.
        child<QLineEdit>(&dlg, 1088)->clear();
        QTest::keyClick(&dlg, Qt::Key_Return);  // Enter does not end it
        EXPECT_TRUE(dlg.isVisible());
        child<QPushButton>(&dlg, CVehiclePortDlg::IDC_SETUP)->click();
        EXPECT_EQ(dlg.result(), QDialog::Accepted);
        EXPECT_EQ(r.field(112), "0");
        EXPECT_EQ(r.field(113), "5.0");
        EXPECT_EQ(r.field(101), "1");
        EXPECT_EQ(r.field(124), "");
    }
}

// A character that cannot travel as one byte is stored as '?' and reported,
// naming the field, as the configuration dialog does.
TEST(ChildDialogs, CharactersBeyondOneByteAreReported)
{
    {
        ConfigRecord r;
        common::RecordingNotifier boxes;
        CGeofenceDlg dlg(r, boxes);
        dlg.show();
        selectCount(&dlg, 2);
        typeArea(&dlg, 1, {"3\u20133", "N", "37\u00b035\u2032", "S", "12", "E", "13", "W"});
        child<QComboBox>(&dlg, CGeofenceDlg::kAreaIds[1][7])->setEditText(QString::fromUtf8("\u0174"));
        child<QPushButton>(&dlg, CGeofenceDlg::IDC_SETUP)->click();
        const GeofenceResult& g = dlg.Result();
        EXPECT_EQ(g.latitude[1][0], "3?3");
        EXPECT_EQ(g.latitude[1][1], "37\xb0" "35?");  // the degree sign is Latin-1
        EXPECT_EQ(g.eastWest[1][1], "?");
        // One message per affected field, in control order, with areas numbered from 1, so index 1
        // is reported as "Area 2".
        EXPECT_EQ(boxes.texts(), (std::vector<std::string>{
                                     "Area 2 LAT 1 holds characters the tracker cannot take; they are sent as '?'.\n",
                                     "Area 2 LAT 2 holds characters the tracker cannot take; they are sent as '?'.\n",
                                     "Area 2 LONG 2 E/W holds characters the tracker cannot take; they are sent as '?'.\n"}));
    }
    {
        ConfigRecord r;
        common::RecordingNotifier boxes;
        CVehiclePortDlg dlg(r, boxes);
        dlg.show();
        child<QLineEdit>(&dlg, 1082)->setText(QString::fromUtf8("3\u20133"));
        child<QLineEdit>(&dlg, 1086)->setText(QString::fromUtf8("12\u00b0"));
        child<QPushButton>(&dlg, CVehiclePortDlg::IDC_SETUP)->click();
        EXPECT_EQ(r.field(113), "3?3");
        EXPECT_EQ(r.field(122), "12\xb0");
        // Only the field holding the dash is reported; the degree sign in 1086 converts without
        // loss.
        EXPECT_EQ(boxes.texts(), std::vector<std::string>{"VEHICLE_PORT_ANALOG_INPUT_2_REF holds characters the "
                                                          "tracker cannot take; they are sent as '?'.\n"});
    }
}

// Enter on a focused push button presses it; Enter anywhere else presses none.
TEST(ChildDialogs, EnterPressesTheFocusedButton)
{
    // Return is the main keyboard key and Enter the keypad key; both must behave alike.
    for (auto key : {Qt::Key_Return, Qt::Key_Enter}) {
        ConfigRecord r;
        common::RecordingNotifier boxes;
        {
            CGeofenceDlg dlg(r, boxes);
            dlg.show();
            // Enter in a line edit must leave the dialog open.
            QTest::keyClick(child<QLineEdit>(&dlg, 1054), key);
            EXPECT_TRUE(dlg.isVisible());
            auto* setup = child<QPushButton>(&dlg, CGeofenceDlg::IDC_SETUP);
            setup->setFocus();
            QTest::keyClick(setup, key);
            EXPECT_EQ(dlg.result(), QDialog::Accepted);
        }
        {
            CVehiclePortDlg dlg(r, boxes);
            dlg.show();
            auto* close = child<QPushButton>(&dlg, 2);
            close->setFocus();
            QTest::keyClick(close, key);
            EXPECT_FALSE(dlg.isVisible());
            EXPECT_EQ(dlg.result(), QDialog::Rejected);
        }
    }
}

// ---- as children of the configuration dialog, against the tracker ----

class ChildDialogsTest : public ::testing::Test, public LinkRig<QtTestInvoker> {
protected:
    // Opens the port to the simulated tracker and starts the receive path before the configuration
    // dialog exists, so its READ and WRITE have a live link.
    ChildDialogsTest() : LinkRig("/tmp/tarvik-child-XXXXXX")
    {
        record.m_strAdminCode = "ADM1234";
        // EXPECT rather than ASSERT, because gtest's fatal assertions cannot be used in a
        // constructor.
        EXPECT_TRUE(comm.OpenPort(tracker.portPath()));
        EXPECT_TRUE(path.Start());
        CConfigurationDlg::Services s;
        s.record = &record;
        s.comm = &comm;
        s.notifier = &notifier;
        // Save and open resolve to the same file in the temporary directory, so a round trip needs
        // no file chooser.
        s.saveFileName = [this](QWidget*) { return QString::fromStdString(dir + "/ports.txt"); };
        s.openFileName = [this](QWidget*) { return QString::fromStdString(dir + "/ports.txt"); };
        dlg = new CConfigurationDlg(s);
        dlg->show();
    }
    ~ChildDialogsTest() override
    {
        // The dialog is deleted before closeLink, so it goes before the link it uses.
        delete dlg;
        closeLink();
    }
    void click(int id) { child<QAbstractButton>(dlg, id)->click(); }
    bool waitStatus(const char* text)
    {
        // waitUntil runs the event loop, which lets replies handed to the UI thread through
        // QtTestInvoker update the status field.
        return waitUntil([&] { return child<QLineEdit>(dlg, CConfigurationDlg::IDC_STATUS)->text() == text; });
    }

    // Constructed after the LinkRig base, so tracker already exists when the behaviour attaches to
    // it.
    sim::ConfigBehaviour trackerConfig{tracker};
    ConfigRecord record;
    CConfigurationDlg* dlg = nullptr;
};

TEST_F(ChildDialogsTest, AreasSetUpAreWrittenToTheTracker)
{
    whenModal<CGeofenceDlg>([](CGeofenceDlg* g) {
        selectCount(g, 2);
        typeArea(g, 0, {"3735.1000", "N", "3730.2000", "S", "12659.3000", "E", "12650.4000", "W"});
        typeArea(g, 1, {"1.1", "N", "2.2", "S", "3.3", "E", "4.4", "W"});
        child<QRadioButton>(g, CGeofenceDlg::IDC_OUT_AREA)->setChecked(true);
        child<QPushButton>(g, CGeofenceDlg::IDC_SETUP)->click();
    });
    // Checking 1046 opens the geofence dialog modally. The click returns only after SETUP, run by
    // the timer armed above, has closed it.
    click(1046);
    ASSERT_TRUE(child<QCheckBox>(dlg, 1046)->isChecked());
    EXPECT_EQ(record.m_nGeoFenceValidNumber, 2);

    click(CConfigurationDlg::IDC_WRITE);
    ASSERT_TRUE(waitStatus("Recv &CONFSR"));
    // The sent line must carry 70 to 72 followed by both areas, each with its eight values in
    // setArea order.
    EXPECT_NE(tracker.received().find(",69,,70,1,71,1,72,2,80,0,3735.1000,N,3730.2000,S,12659.3000,E,12650.4000,W,"
                                      "81,1,1.1,N,2.2,S,3.3,E,4.4,W,100,"),
              std::string::npos)
        << tracker.received();
    const sim::SimConfig stored = trackerConfig.config();
    ASSERT_EQ(stored.areas.size(), 2u);
    EXPECT_EQ(stored.areas[1], (std::array<std::string, 8>{"1.1", "N", "2.2", "S", "3.3", "E", "4.4", "W"}));
    // The simulator stores 71 as "1" after OUT was chosen.
    EXPECT_EQ(stored.values.at("71"), "1");
}

// A hemisphere typed as a key stays as typed (no completion to the item "S"),
// reaches the record and the tracker that way, and the field check names it.
TEST_F(ChildDialogsTest, TypedHemisphereIsStoredAsTypedAndReported)
{
    whenModal<CGeofenceDlg>([](CGeofenceDlg* g) {
        selectCount(g, 1);
        typeArea(g, 0, {"3735.1000", "N", "3730.2000", "N", "12659.3000", "E", "12650.4000", "W"});
        auto* northSouth = child<QComboBox>(g, CGeofenceDlg::kAreaIds[0][3]);  // LAT 2
        northSouth->setFocus();
        northSouth->clearEditText();
        QTest::keyClicks(northSouth, "s");
        QTest::keyClick(northSouth, Qt::Key_Return);  // the entry is finished, as when SETUP takes the focus
        child<QPushButton>(g, CGeofenceDlg::IDC_SETUP)->click();
    });
    click(1046);
    // The lowercase "s" is not completed to the item "S".
    EXPECT_EQ(record.m_strAreaNorthSouth[0][1], "s");

    click(CConfigurationDlg::IDC_WRITE);
    ASSERT_TRUE(waitStatus("Recv &CONFSR"));
    const auto boxes = notifier.texts();
    // The field check reports the typed hemisphere, and the write still goes ahead and reaches
    // CONFSR.
    EXPECT_NE(std::find(boxes.begin(), boxes.end(), "DownPartNorthSouth Invalid\r\n"), boxes.end());
    EXPECT_NE(tracker.received().find(",80,0,3735.1000,N,3730.2000,s,12659.3000,E,12650.4000,W,"), std::string::npos)
        << tracker.received();
}

TEST_F(ChildDialogsTest, ReadOfTenAreasShowsThemAll)
{
    sim::SimConfig c = sim::ConfigBehaviour::defaultConfig();
    c.areas.clear();
    for (int i = 0; i < 10; ++i) {
        const std::string d = std::to_string(i);
        // Every value carries its area index, so area 9's second latitude is "20.9".
        c.areas.push_back({"10." + d, "N", "20." + d, "S", "30." + d, "E", "40." + d, "W"});
    }
    trackerConfig.setConfig(c);
    click(CConfigurationDlg::IDC_READ);
    ASSERT_TRUE(waitStatus("Recv &CONFGR"));
    ASSERT_TRUE(child<QCheckBox>(dlg, 1046)->isChecked());

    bool seen = false;
    whenModal<CGeofenceDlg>([&](CGeofenceDlg* g) {
        seen = true;
        EXPECT_EQ(enabledAreas(g), 10);
        for (int k = 0; k < 10; ++k) {
            const auto& ids = CGeofenceDlg::kAreaIds[static_cast<std::size_t>(k)];
            EXPECT_EQ(child<QLineEdit>(g, ids[2])->text().toStdString(), "20." + std::to_string(k));
            EXPECT_EQ(child<QComboBox>(g, ids[7])->currentText(), "W");
        }
        EXPECT_TRUE(child<QRadioButton>(g, CGeofenceDlg::IDC_OUT_AREA)->isChecked());
        QTest::keyClick(g, Qt::Key_Escape);
    });
    click(1046);  // unchecks: nothing opens
    click(1046);  // checks: the dialog opens with the areas read
    EXPECT_TRUE(seen);
    // Neither the READ nor reopening the dialog shows a message box.
    EXPECT_EQ(notifier.count(), 0u);
    // Escape rejected the dialog, but the areas read from the tracker stay in the record.
    EXPECT_EQ(record.m_strAreaLatitude[9][1], "20.9");
}

TEST_F(ChildDialogsTest, VehiclePortsRoundTripThroughTheRecordAndTheFile)
{
    click(CConfigurationDlg::IDC_READ);
    ASSERT_TRUE(waitStatus("Recv &CONFGR"));
    whenModal<CVehiclePortDlg>([](CVehiclePortDlg* v) {
        // 1079 and "2.5" come from the simulator's default configuration, read just before.
        EXPECT_TRUE(child<QCheckBox>(v, 1079)->isChecked());
        EXPECT_EQ(child<QLineEdit>(v, 1081)->text(), "2.5");
        child<QCheckBox>(v, 1087)->setChecked(true);
        child<QLineEdit>(v, 1088)->setText("3.9");
        child<QCheckBox>(v, 1077)->setChecked(true);
        child<QPushButton>(v, CVehiclePortDlg::IDC_SETUP)->click();
    });
    // Opens the vehicle-port dialog modally; the click returns after SETUP.
    click(CConfigurationDlg::IDC_VEHICLE_PORT);
    EXPECT_EQ(record.field(123), "1");
    EXPECT_EQ(record.field(124), "3.9");
    EXPECT_EQ(record.field(104), "1");
    // A copy taken after SETUP so that the file and the tracker can both be compared with it.
    const ConfigRecord afterSetup = record;

    click(CConfigurationDlg::IDC_FILE_SAVE);
    ConfigRecord loaded;
    ASSERT_TRUE(fileRead(loaded, dir + "/ports.txt", false, notifier));
    for (int code : kPortCodes)
        EXPECT_EQ(loaded.field(code), afterSetup.field(code)) << code;

    // WRITE sends them; opening and closing the dialog before changes nothing
    // here, every reference's box being checked.
    whenModal<CVehiclePortDlg>([](CVehiclePortDlg* v) { child<QPushButton>(v, 2)->click(); });
    click(CConfigurationDlg::IDC_VEHICLE_PORT);
    click(CConfigurationDlg::IDC_WRITE);
    ASSERT_TRUE(waitStatus("Recv &CONFSR"));
    const sim::SimConfig stored = trackerConfig.config();
    // The simulator keys stored values by the code's decimal text.
    for (int code : kPortCodes)
        EXPECT_EQ(stored.values.at(std::to_string(code)), afterSetup.field(code)) << code;
}

} // namespace
