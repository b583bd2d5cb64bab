// The configuration dialog offscreen, driven by control id, against the
// simulated tracker on a pseudo-terminal.
#include "ConfigSamples.h"
#include "ConfigurationDlg.h"
#include "testing/LinkRig.h"
#include "QtTestInvoker.h"
#include "core/ConfigExchange.h"
#include "core/LineDispatcher.h"
#include "core/ReceivePath.h"
#include "core/SerialComm.h"
#include "core/ValueForms.h"
#include "testing/RecordingNotifier.h"
#include "tracker/ConfigBehaviour.h"
#include "tracker/TrackerSim.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QLineEdit>
#include <QPushButton>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

using namespace tarvik;
using namespace tarvik::testing;
using namespace std::chrono_literals;

namespace {

// For what surely comes: such a wait ends once it is there, so only a hang
// reaches this, however loaded the machine.
constexpr auto kPatience = 60s;

// Stands in for the main dialog. It records each appended log line and ignores the admin-code
// display.
class MainLog : public MainDialogSink {
public:
    void AppendLog(std::string_view text) override { lines.emplace_back(text); }
    void ShowAdminCode(const std::string&) override {}
    std::vector<std::string> lines;
};

// Answers like the recording notifier, but its first box keeps the event loop
// running until `until` holds, as a real modal box does: replies arriving
// meanwhile are handed over and applied while it is open.
class ModalNotifier : public common::RecordingNotifier {
public:
    // The base class records the box and takes any queued answer first. Only on the first box with
    // until set does it keep the event loop running up to kPatience; opened records whether until
    // became true in time.
    common::BoxResult show(const common::BoxRequest& request) override
    {
        const auto answer = RecordingNotifier::show(request);
        if (until && !spun) {
            spun = true;
            opened = waitUntil(until, kPatience);
        }
        return answer;
    }
    // With until unset this behaves like the plain recording notifier. Tests reset spun to arm the
    // wait again for a later box.
    std::function<bool()> until;
    bool spun = false;
    bool opened = false;
};

// Each test gets a link rig with its own temp folder from the XXXXXX pattern, plus the simulated
// tracker. mainLog is registered with the comm directory so log output can be checked.
class ConfigDialogTest : public ::testing::Test, public LinkRig<QtTestInvoker> {
protected:
    ConfigDialogTest() : LinkRig("/tmp/tarvik-cfgdlg-XXXXXX")
    {
        comm.Directory().Register(&mainLog);
        // The admin code goes into every request, e.g. "&CONFGQ,ADM1234,2\r\n".
        record.m_strAdminCode = "ADM1234";
    }

    ~ConfigDialogTest() override
    {
        // The dialog is deleted before the link closes.
        delete dlg;
        closeLink();
    }

    void connect()
    {
        // Opens the tool's port on the tracker's pseudo-terminal, then starts the receive path
        // that hands replies to the dialog.
        ASSERT_TRUE(comm.OpenPort(tracker.portPath()));
        ASSERT_TRUE(path.Start());
    }

    CConfigurationDlg* open()
    {
        // The file and geofence dialogs are replaced by lambdas that read the fixture fields when
        // called. Tests can therefore set savePath, openPath or geofenceAnswer after open().
        CConfigurationDlg::Services s;
        s.record = &record;
        s.comm = &comm;
        s.notifier = dialogNotifier ? dialogNotifier : &notifier;
        s.saveFileName = [this](QWidget*) { return QString::fromStdString(savePath); };
        s.openFileName = [this](QWidget*) { return QString::fromStdString(openPath); };
        s.runGeofence = [this](QWidget*) { return geofenceAnswer; };
        // Each call replaces the previous dialog, so every open() starts from a newly built
        // dialog.
        delete dlg;
        dlg = new CConfigurationDlg(s);
        dlg->show();
        return dlg;
    }

    template <class T>
    T* control(int id) const
    {
        // Finds a control by the object name derived from its id. A missing control fails the
        // expectation and returns null.
        auto* w = dlg->findChild<T*>(common::ui::controlObjectName(id));
        EXPECT_NE(w, nullptr) << "control " << id;
        return w;
    }
    void click(int id) { control<QAbstractButton>(id)->click(); }
    std::string status() const { return control<QLineEdit>(CConfigurationDlg::IDC_STATUS)->text().toStdString(); }
    // Polls the status line until it equals text; it returns false only if kPatience runs out.
    bool waitStatus(const std::string& text) { return waitUntil([&] { return status() == text; }, kPatience); }

    void showRecord(const ConfigRecord& r)
    {
        // Puts each record field that has a control into the dialog via ShowField; the record
        // itself is not written.
        for (int code : kControlsToRecordCodes)
            dlg->ShowField(code, r.field(code));
    }

    std::string savePath, openPath;
    std::optional<GeofenceResult> geofenceAnswer;
    // A test can give the dialog a ModalNotifier instead. The rig's notifier still receives boxes
    // raised outside the dialog.
    common::Notifier* dialogNotifier = nullptr;  // default: the rig's
    MainLog mainLog;
    // Gives the tests control of the tracker's stored configuration and of faults in its replies.
    sim::ConfigBehaviour trackerConfig{tracker};
    ConfigRecord record;
    CConfigurationDlg* dlg = nullptr;
};

TEST_F(ConfigDialogTest, ReadFillsEveryControlFromTheTracker)
{
    connect();
    open();
    // The reply carries the tokenOne and nmeaAround faults, yet the read must finish with no box.
    sim::ConfigFaults faults;
    faults.tokenOne = "whatever";
    faults.nmeaAround = true;
    trackerConfig.setFaults(faults);
    click(CConfigurationDlg::IDC_READ);
    ASSERT_TRUE(waitStatus("Recv &CONFGR"));
    EXPECT_EQ(tracker.received(), "&CONFGQ,ADM1234,2\r\n");
    EXPECT_EQ(notifier.count(), 0u) << notifier.texts().front();

    const sim::SimConfig c = trackerConfig.config();
    for (int code : kControlsToRecordCodes) {
        // Field 154 is left out of the comparison with the simulator's values.
        if (code == 154)
            continue;
        const std::string expected = c.values.at(std::to_string(code));
        EXPECT_EQ(dlg->GatherField(code), expected) << "field " << code;
        EXPECT_EQ(record.field(code), expected) << "field " << code;
    }
    EXPECT_EQ(control<QLineEdit>(1049)->text(), "123456");
    EXPECT_EQ(control<QLineEdit>(1059)->text(), "1.2");
    EXPECT_EQ(control<QLineEdit>(1060)->text(), "3.4");
    EXPECT_EQ(control<QLineEdit>(1061)->text(), "SIMTRACK");
    EXPECT_EQ(control<QPushButton>(1068)->text(), "-");
    EXPECT_EQ(control<QLineEdit>(1013)->text(), "3");
    // Shown index is value minus one: "12" is item 11, just as "24" is item 23 in
    // ShowThenGatherByForm.
    EXPECT_EQ(control<QComboBox>(1035)->currentIndex(), 11);  // "12" is item 11
    EXPECT_TRUE(control<QCheckBox>(1046)->isChecked());
    // Fields 100, 111 and 124 are checked in the record only.
    for (const char* code : {"100", "111", "124"})
        EXPECT_EQ(record.field(std::stoi(code)), c.values.at(code));
    EXPECT_EQ(record.m_nGeoFenceValidNumber, 2);
    EXPECT_EQ(record.m_nGeoFenceInOut, 1);
    EXPECT_EQ(record.m_strAreaLongitude[1][1], "12859.7500");
    EXPECT_EQ(record.m_strAreaNorthSouth[0][1], "N");
    EXPECT_TRUE(record.m_bReceivedFromTracker);
}

TEST_F(ConfigDialogTest, WriteSendsTheExactLineAndTheTrackerStoresIt)
{
    connect();
    open();
    showRecord(sampleRecord());  // fields 26 and 27 are "150" and "151"
    click(CConfigurationDlg::IDC_WRITE);
    ASSERT_TRUE(waitStatus("Recv &CONFSR"));

    // Codes 100 to 124 go out with empty values. The line ends with 150 to 153, the first of them
    // being the record's admin code.
    const std::string expected =
        "&CONFSQ,ADM1234,2,2,1234,3,apn.example,4,8.8.8.8,5,login,6,pass,10,123456,11,Truck 7,"
        "12,+821012345678,13,10.0.0.1,14,5000,15,+9,16,1,17,2,22,60,23,30,24,24,25,7,26,150,27,151,"
        "30,upg.example,31,6567,40,1,42,10,43,120,45,1,46,+8211,47,0,48,+8212,49,1,50,+8213,51,0,52,2,"
        "53,+8214,60,1,62,smtp.example,63,gprs.example,64,7000,65,15,66,to@example,67,user,68,pw,"
        "69,from@example,70,0,100,,101,,102,,103,,104,,105,,110,,111,,112,,113,,121,,122,,123,,124,,"
        "150,ADM1234,151,23,152,10,153,TARVIKCO\r\n";
    EXPECT_EQ(tracker.received(), expected);
    // The exact line sent is kept in the record, so the reply's echo can be compared with it.
    EXPECT_EQ(record.m_strLastConfsq, expected);
    ASSERT_EQ(mainLog.lines.size(), 1u);
    EXPECT_EQ(mainLog.lines[0].substr(0, 8), "&CONFSR,");

    // The tracker stored, for each main code, what the dialog gathers from its controls.
    const sim::SimConfig stored = trackerConfig.config();
    for (int code : kMainCodes)
        EXPECT_EQ(stored.values.at(std::to_string(code)), dlg->GatherField(code)) << "field " << code;
    // The product fields of the reply are shown; the checks found nothing
    // except the empty vehicle-port fields this record never set.
    EXPECT_EQ(control<QLineEdit>(1059)->text(), "1.2");
    EXPECT_EQ(control<QLineEdit>(1049)->text(), "123456");
    // Any box present must be an "Invalid" report; other boxes fail here.
    for (const auto& text : notifier.texts())
        EXPECT_NE(text.find("Invalid"), std::string::npos) << text;

    // A READ now returns what was written.
    notifier.clear();
    open();
    click(CConfigurationDlg::IDC_READ);
    ASSERT_TRUE(waitStatus("Recv &CONFGR"));
    EXPECT_EQ(dlg->GatherField(26), "150");
    EXPECT_EQ(dlg->GatherField(11), "Truck 7");
}

TEST_F(ConfigDialogTest, WrongEchoIsReportedAndProductsStillTaken)
{
    connect();
    open();
    showRecord(sampleRecord());
    sim::ConfigFaults faults;
    // Alters the tracker's echo of the written line, so it no longer matches the line sent.
    faults.alterEchoAt = 12;
    trackerConfig.setFaults(faults);
    click(CConfigurationDlg::IDC_WRITE);
    // Waits for the first box via the notifier, falling back to polling the count for the full
    // patience.
    ASSERT_TRUE(notifier.waitForCount(1, 10s) || waitUntil([&] { return notifier.count() > 0; }, kPatience));
    ASSERT_TRUE(waitUntil(
        [&] {
            const auto t = notifier.texts();
            return std::find(t.begin(), t.end(), "differ between requested data and responsed data \n") != t.end();
        },
        kPatience));
    // The status stays at the request, and nothing is logged to the main dialog. The product
    // fields, such as 1061 and field 154, are still taken from the reply.
    EXPECT_EQ(status(), "Send &CONFSQ");
    EXPECT_TRUE(mainLog.lines.empty());
    EXPECT_EQ(control<QLineEdit>(1061)->text(), "SIMTRACK");
    EXPECT_EQ(record.field(154), "123456");
}

TEST_F(ConfigDialogTest, FragmentedReplyIsReadWhole)
{
    connect();
    open();
    // The +2 counts the CR LF. A chunk of size / 5 + 1 splits the reply into at most five pieces,
    // 20 ms apart; a 500-byte reply gives chunks of 101.
    const std::size_t size = trackerConfig.confgrLine().size() + 2;
    sim::ConfigFaults faults;
    faults.chunk = size / 5 + 1;
    faults.gap = 20ms;
    trackerConfig.setFaults(faults);
    click(CConfigurationDlg::IDC_READ);
    ASSERT_TRUE(waitStatus("Recv &CONFGR"));
    EXPECT_EQ(notifier.count(), 0u) << notifier.texts().front();
    EXPECT_EQ(record.field(124), "4.1");
    EXPECT_EQ(control<QLineEdit>(1049)->text(), "123456");
}

TEST_F(ConfigDialogTest, BrokenRepliesAreReported)
{
    connect();
    struct Case {
        const char* name;
        sim::ConfigFaults faults;
        std::vector<std::string> boxes;
    };
    sim::ConfigFaults dropped;
    dropped.dropPair = "5";
    sim::ConfigFaults truncated;
    // Cuts the reply where field 14's pair starts, so field 14 and everything after it are
    // missing.
    truncated.truncateAt = trackerConfig.confgrLine().find(",14,");
    sim::ConfigFaults eleven;
    // The reply claims eleven areas, one more than the record stores.
    eleven.areaCountText = "11";
    Case cases[] = {
        {"missing pair", dropped, {"Error in GPRSCONN_LOGIN_ID \n", "Error in GPRSCONN_PASSWORD \n"}},
        {"truncated", truncated, {"Reply is truncated: CTRLCNTR_PORT_NUMBER and the fields after it are missing\n"}},
        {"eleven areas", eleven, {"GeoFenceValidNumber0 Invalid\r\n"}},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.name);
        notifier.clear();
        // The record is reset and field 14 preset for each case, with the admin code restored for
        // the request.
        record = ConfigRecord{};
        record.m_strAdminCode = "ADM1234";
        record.field(14) = "old";
        open();
        trackerConfig.setFaults(c.faults);
        click(CConfigurationDlg::IDC_READ);
        ASSERT_TRUE(waitStatus("Recv &CONFGR"));
        // The reports of the reply first; then the checks of what the record holds.
        const auto texts = notifier.texts();
        ASSERT_GE(texts.size(), c.boxes.size());
        // Only the first boxes are compared. Later boxes from the field checks may follow.
        EXPECT_EQ(std::vector<std::string>(texts.begin(), texts.begin() + static_cast<long>(c.boxes.size())), c.boxes);
    }
    // After the loop the record holds the eleven-area case. Area ten is filled, and field 124
    // still lines up.
    EXPECT_EQ(record.field(124), "4.1");  // eleven areas: still in step
    EXPECT_EQ(record.m_strAreaLatitude[9][0], "1.0");
}

TEST_F(ConfigDialogTest, ChecksRunAfterReadAndBeforeWrite)
{
    connect();
    sim::SimConfig bad = sim::ConfigBehaviour::defaultConfig();
    // Field 2 and area 0's second value each fail one check. After READ each gives one Invalid
    // box, in this order.
    bad.values["2"] = "12345";
    bad.areas[0][1] = "n";
    trackerConfig.setConfig(bad);
    open();
    click(CConfigurationDlg::IDC_READ);
    ASSERT_TRUE(waitStatus("Recv &CONFGR"));
    EXPECT_EQ(notifier.texts(), (std::vector<std::string>{"PinNumber Invalid\r\n", "UpPartNorthSouth Invalid\r\n"}));

    // WRITE reports the same and sends all the same.
    notifier.clear();
    tracker.clearReceived();
    // WRITE shows the same boxes before sending, and still sends the rejected value, which the
    // tracker then receives.
    click(CConfigurationDlg::IDC_WRITE);
    EXPECT_EQ(notifier.texts(), (std::vector<std::string>{"PinNumber Invalid\r\n", "UpPartNorthSouth Invalid\r\n"}));
    ASSERT_TRUE(waitStatus("Recv &CONFSR"));
    EXPECT_TRUE(tracker.waitForReceived(",2,12345,", kPatience));
}

// A READ reply that lands while a WRITE or FILE SAVE box is open changes the
// controls and the record, not what goes out: that is what the user had when
// the button was pressed.
TEST_F(ConfigDialogTest, RepliesDuringABoxDoNotChangeWhatIsWrittenOrSaved)
{
    connect();
    ModalNotifier modal;
    dialogNotifier = &modal;
    // The first box keeps the event loop running until the READ reply has been shown.
    modal.until = [&] { return status() == "Recv &CONFGR"; };
    open();
    control<QLineEdit>(1022)->setText("user.edited.apn");
    // Field 2's control gets a value that fails its check, so WRITE raises a box. READ is clicked
    // first, so its reply arrives while that box is open.
    control<QLineEdit>(1009)->setText("12345");  // invalid: WRITE shows a box
    control<QLineEdit>(1062)->setText("me@user");  // gathered last of the texts
    click(CConfigurationDlg::IDC_READ);
    click(CConfigurationDlg::IDC_WRITE);
    EXPECT_TRUE(modal.opened) << "the reply never arrived while the box was open";
    std::string sent;
    ASSERT_TRUE(waitUntil(
        [&] {
            const std::string received = tracker.received();
            const std::size_t at = received.find("&CONFSQ");
            sent = at == std::string::npos ? "" : received.substr(at);
            return sent.find("\r\n") != std::string::npos;
        },
        kPatience));
    // The line sent carries the user's APN, the last edited text and the usual tail, not the
    // values the reply put in the controls.
    for (const char* part : {",2,12345,3,user.edited.apn,", ",69,me@user,70,0,", ",151,23,152,10,153,TARVIKCO\r\n"})
        EXPECT_NE(sent.find(part), std::string::npos) << part << " in " << sent;
    EXPECT_EQ(record.m_strLastConfsq, sent);
    EXPECT_TRUE(waitStatus("Recv &CONFSR"));
    // After the write, the APN control shows the tracker's value from the reply.
    EXPECT_EQ(control<QLineEdit>(1022)->text(), "internet.sim");  // the reply was shown all the same

    // FILE SAVE: the box is the report of a character that cannot travel.
    open();
    // Rearms the modal wait for the next box.
    modal.spun = false;
    // The euro sign cannot be sent in one byte. Gathering turns it into '?' and raises the box
    // that stays open while the READ reply lands.
    control<QLineEdit>(1022)->setText(QString::fromUtf8("user.\u20ac"));
    control<QLineEdit>(1009)->setText("1111");
    control<QLineEdit>(1062)->setText("me@user");
    savePath = dir + "/saved.txt";
    click(CConfigurationDlg::IDC_READ);
    click(CConfigurationDlg::IDC_FILE_SAVE);
    EXPECT_TRUE(modal.opened);
    std::ifstream in(savePath, std::ios::binary);
    const std::string text((std::istreambuf_iterator<char>(in)), {});
    // The file holds the user's pin and the '?' APN. The tracker's APN, which contains "sim",
    // never reaches it.
    EXPECT_EQ(text.substr(0, 13), "1111,user.?,,");
    EXPECT_NE(text.find(",me@user,"), std::string::npos) << text;
    EXPECT_EQ(text.find("sim"), std::string::npos) << text;
}

// With no link there is nothing to check: the only box says so.
TEST_F(ConfigDialogTest, ReadAndWriteWithoutALinkSayOnlyThat)
{
    // Both a rejected pin and a multi-byte name are entered, yet each button raises only the
    // not-connected box.
    open();
    control<QLineEdit>(1009)->setText("12345");
    control<QLineEdit>(1012)->setText(QString::fromUtf8("Truck \u20ac"));
    for (int button : {CConfigurationDlg::IDC_WRITE, CConfigurationDlg::IDC_READ}) {
        notifier.clear();
        click(button);
        EXPECT_EQ(notifier.texts(), std::vector<std::string>{std::string(kNotConnected)}) << button;
    }
    // Nothing was gathered into the record, so field 2 is still empty.
    EXPECT_EQ(record.field(2), "");
}

TEST_F(ConfigDialogTest, WriteWithoutPortOrWithASeparatorSendsNothing)
{
    open();
    click(CConfigurationDlg::IDC_WRITE);
    // The status stays empty: nothing was sent.
    EXPECT_EQ(notifier.texts().back(), std::string(kNotConnected));
    EXPECT_EQ(status(), "");
    click(CConfigurationDlg::IDC_READ);
    EXPECT_EQ(notifier.texts().back(), std::string(kNotConnected));

    connect();
    notifier.clear();
    // A comma in the APN refuses the WRITE with one box naming the field. Status stays empty, and
    // no &CONFSQ reaches the tracker within 300 ms.
    control<QLineEdit>(1022)->setText("apn,with,comma");
    click(CConfigurationDlg::IDC_WRITE);
    ASSERT_EQ(notifier.count(), 1u);
    EXPECT_NE(notifier.texts()[0].find("GPRSCONN_APN"), std::string::npos);
    EXPECT_EQ(status(), "");
    EXPECT_FALSE(tracker.waitForReceived("&CONFSQ", 300ms));
}

TEST_F(ConfigDialogTest, ReplyToAClosedDialogIsReported)
{
    connect();
    open();
    // Closing the dialog unregisters it from the comm directory, which the next check confirms.
    dlg->reject();
    EXPECT_EQ(comm.Directory().ConfigurationDlg(), nullptr);
    tracker.sendLine(trackerConfig.confgrLine());
    ASSERT_TRUE(waitUntil([&] { return notifier.count() > 0; }, kPatience));
    // A reply arriving with no dialog open gives exactly this box and leaves the record untouched.
    EXPECT_EQ(notifier.texts(), std::vector<std::string>{"ConfigurationDlg is not activated\n"});
    EXPECT_EQ(record.field(2), "");
}

// ---- the dialog alone ----

TEST_F(ConfigDialogTest, EveryFieldControlExistsWithItsKindAndItems)
{
    open();
    // Rows with control id 0 have no control. Each other row's control matches its form: a
    // checkbox, or a non-editable combo with the table's items starting at index 0, or else a line
    // edit.
    for (const auto& row : kFieldCodeTable) {
        if (row.controlId == 0)
            continue;
        SCOPED_TRACE(row.code);
        QWidget* w = dlg->findChild<QWidget*>(common::ui::controlObjectName(row.controlId));
        ASSERT_NE(w, nullptr);
        switch (row.form) {
        case ValueForm::Check:
            EXPECT_NE(qobject_cast<QCheckBox*>(w), nullptr);
            break;
        case ValueForm::Index:
        case ValueForm::IndexPlus1: {
            auto* combo = qobject_cast<QComboBox*>(w);
            ASSERT_NE(combo, nullptr);
            EXPECT_FALSE(combo->isEditable());
            ASSERT_EQ(combo->count(), static_cast<int>(row.items.size()));
            for (int i = 0; i < combo->count(); ++i)
                EXPECT_EQ(combo->itemText(i).toStdString(), row.items[static_cast<std::size_t>(i)]);
            EXPECT_EQ(combo->currentIndex(), 0);
            break;
        }
        default:
            EXPECT_NE(qobject_cast<QLineEdit*>(w), nullptr);
        }
    }
    // These buttons, besides the field controls, must exist.
    for (int id : {1025, 1050, 1051, 1053, 1068, 1084, 2})
        EXPECT_NE(dlg->findChild<QPushButton*>(common::ui::controlObjectName(id)), nullptr) << id;
    EXPECT_EQ(dlg->windowTitle(), "Configuration");
    // When TEST_ARTIFACT_DIR is set, a picture of the dialog is saved there.
    if (const char* artifacts = std::getenv("TEST_ARTIFACT_DIR")) {
        QDir().mkpath(artifacts);
        dlg->grab().save(QString(artifacts) + "/configuration_dialog.png");
    }
}

TEST_F(ConfigDialogTest, ShowThenGatherByForm)
{
    open();
    struct Case {
        int code;
        std::string input;
        std::string gathered;
    } cases[] = {
        {40, "1", "1"}, {40, "0", "0"}, {40, "x", "0"}, {40, "", "0"}, {40, "2", "0"},
        {60, "2", "2"}, {16, "1", "1"},
        {17, "3", "3"},  // a value the combo cannot show is kept
        {25, "-1", "-1"},
        {24, "1", "1"}, {24, "24", "24"}, {24, "0", "0"},
        {15, "+9", "+9"}, {15, "-12", "-12"}, {15, "9", "9"}, {15, "", ""},
        {3, "apn", "apn"}, {151, "1.2", "1.2"},
    };
    for (const auto& c : cases) {
        // Field 40 gathers "1" only from "1"; anything else becomes "0". A value the combo cannot
        // show, like 17's "3", is kept as text. Field 15's "9", which has no sign, comes back
        // unchanged.
        dlg->ShowField(c.code, c.input);
        EXPECT_EQ(dlg->GatherField(c.code), c.gathered) << "field " << c.code << " \"" << c.input << "\"";
    }
    dlg->ShowField(24, "0");
    // "0" has no item, so no item is selected, yet "0" is still gathered from the kept text.
    EXPECT_EQ(control<QComboBox>(1035)->currentIndex(), -1);
    dlg->ShowField(24, "24");
    EXPECT_EQ(control<QComboBox>(1035)->currentIndex(), 23);
    dlg->ShowField(15, "9");
    // A value without a sign goes wholly into the sign button's text, leaving the edit empty.
    EXPECT_EQ(control<QPushButton>(1068)->text(), "9");
    EXPECT_EQ(control<QLineEdit>(1013)->text(), "");

    // Once the user picks an item, the kept text is gone.
    dlg->ShowField(17, "3");
    auto* protocol = control<QComboBox>(1094);
    // setCurrentIndex alone does not emit activated, so the signal is emitted by hand as a user
    // pick would.
    protocol->setCurrentIndex(1);
    emit protocol->activated(1);
    EXPECT_EQ(dlg->GatherField(17), "1");
}

TEST_F(ConfigDialogTest, CharactersBeyondOneByteAreReported)
{
    open();
    // The euro sign becomes '?' in the record, with one box naming the field.
    control<QLineEdit>(1012)->setText(QString::fromUtf8("Truck \u20ac"));
    dlg->ControlsToRecord();
    EXPECT_EQ(record.field(11), "Truck ?");
    EXPECT_EQ(notifier.texts(), std::vector<std::string>{
                                    "CTRLCNTR_USER_NAME holds characters the tracker cannot take; they are sent as '?'.\n"});
    notifier.clear();
    control<QLineEdit>(1012)->setText(QString::fromUtf8("Caf\u00e9?"));  // Latin-1 and a real '?'
    dlg->ControlsToRecord();
    // é is kept as the single byte 0xE9, and a '?' the user typed raises no box.
    EXPECT_EQ(record.field(11), "Caf\xe9?");
    EXPECT_EQ(notifier.count(), 0u);
}

TEST_F(ConfigDialogTest, SignButtonToggles)
{
    open();
    auto* sign = control<QPushButton>(1068);
    EXPECT_EQ(sign->text(), "+");
    click(1068);
    EXPECT_EQ(sign->text(), "-");
    click(1068);
    EXPECT_EQ(sign->text(), "+");
    // After "9" is shown, the button holds neither sign. A click keeps "9" and reports one box.
    dlg->ShowField(15, "9");
    click(1068);
    EXPECT_EQ(sign->text(), "9");
    EXPECT_EQ(notifier.texts(), std::vector<std::string>{"undefined sign error in configuraton dialog\n"});
}

TEST_F(ConfigDialogTest, GeofenceBox)
{
    open();
    record.m_nGeoFenceValidNumber = 2;
    record.field(71) = "1";
    setArea(record, 0, {"1", "N", "2", "S", "3", "E", "4", "W"});
    const ConfigRecord before = record;

    // geofenceAnswer is still unset here, so the geofence dialog counts as cancelled. The box
    // stays checked and the record is unchanged.
    click(1046);  // checked; the dialog is cancelled
    EXPECT_TRUE(control<QCheckBox>(1046)->isChecked());
    EXPECT_EQ(recordDiff(record, before), "");

    GeofenceResult g;
    g.inOut = 0;
    g.areaCount = 1;
    g.latitude[0] = {"11", "12"};
    // With an answer queued, unchecking runs nothing, and checking again applies it. The count
    // becomes 1, fields 71 and 72 take the answer's values, and area 0 is replaced whole.
    geofenceAnswer = g;
    click(1046);  // unchecked: nothing runs
    EXPECT_EQ(recordDiff(record, before), "");
    click(1046);
    EXPECT_EQ(record.m_nGeoFenceValidNumber, 1);
    EXPECT_EQ(record.field(71), "0");
    EXPECT_EQ(record.field(72), "1");
    EXPECT_EQ(record.m_strAreaLatitude[0][1], "12");
    EXPECT_EQ(record.m_strAreaNorthSouth[0][0], "");  // area 0 taken whole from the dialog
    EXPECT_EQ(record.field(70), "");                  // the box is gathered only by WRITE/SAVE

    // Unchecked, WRITE sends "70,0" and the record keeps its areas.
    connect();
    // Unchecks the box. The WRITE then sends field 70 as 0 while the record keeps its areas.
    click(1046);
    click(CConfigurationDlg::IDC_WRITE);
    ASSERT_TRUE(tracker.waitForReceived("\r\n", kPatience));
    EXPECT_NE(tracker.received().find(",69,,70,0,100,"), std::string::npos);
    EXPECT_EQ(record.m_strAreaLatitude[0][1], "12");
}

TEST_F(ConfigDialogTest, ReopenStartsFreshAndFileSaveUsesTheControls)
{
    record.m_bLoadedFromFile = true;
    record.m_bReceivedFromTracker = true;
    // open() clears both flags even though the assigned record has its own values.
    record = sampleTwoAreas();
    open();
    EXPECT_FALSE(record.m_bLoadedFromFile);
    EXPECT_FALSE(record.m_bReceivedFromTracker);
    // Opening does not show the record, so the controls start at their initial state.
    EXPECT_EQ(control<QLineEdit>(1009)->text(), "");  // the record is not shown

    savePath = dir + "/fresh";
    // FILE SAVE gathers the controls at their initial state and takes the areas and ports from the
    // two-area record. The chosen "fresh" gains ".txt".
    click(1025);
    std::ifstream in(dir + "/fresh.txt", std::ios::binary);
    std::string text((std::istreambuf_iterator<char>(in)), {});
    // Controls at their initial state, the areas and ports from the record.
    EXPECT_EQ(text, ",,,,,,,,,,+,0,0,,,1,0,,,,,0,,,0,,0,,0,,0,,,0,,,,,,,,,,0,"
                    "1,0,1,0,1,0,1,3.3,0,5.0,1,12.0,1,4.2,");

    // FILE READ shows the file in the controls and sets the flag.
    openPath = (dataDir() / "config_geofence_two.txt").string();
    // FILE READ fills the controls and the record from the file and sets the loaded flag.
    click(1050);
    EXPECT_TRUE(record.m_bLoadedFromFile);
    EXPECT_EQ(control<QLineEdit>(1009)->text(), "1234");
    EXPECT_TRUE(control<QCheckBox>(1046)->isChecked());
    EXPECT_EQ(control<QComboBox>(1048)->currentIndex(), 7);
    EXPECT_EQ(record.m_strAreaLatitude[1][1], "2.2");
}

// The tracker holds XOFF for 1.5 s: READ cannot go out within the write
// deadline, says so, and nothing reaches the tracker later on its own.
TEST_F(ConfigDialogTest, ReadHeldBackByXoffSaysSo)
{
    connect();
    open();
    // XOFF is sent first, and 100 ms pass so the tool's side has taken it before READ tries to
    // write.
    ASSERT_TRUE(tracker.sendXoff());
    waitUntil([] { return false; }, std::chrono::milliseconds(100));  // the tool's line discipline takes it
    const auto start = std::chrono::steady_clock::now();
    click(CConfigurationDlg::IDC_READ);
    // The request "&CONFGQ,ADM1234,2\r\n" is 19 bytes; none could be written before the deadline,
    // and one box says so.
    EXPECT_EQ(notifier.texts(), std::vector<std::string>{"Sending to the tracker failed: 0 of 19 bytes were written.\n"});
    // Waits out the rest of 1.5 s from the click, then sends XON. No request may appear within 300
    // ms afterwards, and the status stays empty.
    waitUntil([] { return false; }, std::chrono::milliseconds(1500) -
                                        std::chrono::duration_cast<std::chrono::milliseconds>(
                                            std::chrono::steady_clock::now() - start));
    ASSERT_TRUE(tracker.sendXon());
    EXPECT_FALSE(tracker.waitForRequest("&CONFGQ", std::chrono::milliseconds(300)));
    EXPECT_EQ(status(), "");

    notifier.clear();
    // Once flow resumes, a new READ completes with no box.
    click(CConfigurationDlg::IDC_READ);
    EXPECT_TRUE(waitStatus("Recv &CONFGR"));
    EXPECT_EQ(notifier.count(), 0u);
}

} // namespace
