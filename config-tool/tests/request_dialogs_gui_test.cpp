// The History Log, Port Control and Report Request dialogs end to end: the
// dialogs driven by control id, the serial link over a pseudo-terminal, the
// simulated tracker answering.
#include "HistoryLogDlg.h"
#include "KVTPortControlDlg.h"
#include "QtUiInvoker.h"
#include "ReportRequestDlg.h"
#include "RequestFieldText.h"
#include "SaveFilePicker.h"
#include "core/RecordAdminCode.h"
#include "ui/LogAppend.h"
#include "TarvikContext.h"
#include "testing/RecordingNotifier.h"
#include "tracker/RequestResponders.h"
#include "tracker/TrackerSim.h"

#include <QApplication>
#include <QClipboard>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QTest>
#include <QTextBlock>
#include <QTextCursor>

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <stdlib.h>

namespace {

using namespace std::chrono_literals;

// Replaces the save-file dialog. An unset answer acts as Cancel. A test can also make answer do
// work while the dialog is "open", as the test for lines arriving during a save does.
class FakePicker : public SaveFilePicker {
public:
    std::optional<std::string> PickSaveFile() override { return answer ? answer() : std::nullopt; }
    std::function<std::optional<std::string>()> answer;
};

// Receives what the dialogs pass on to the main dialog: lines that no open request dialog claims,
// and admin codes adopted from control-10 replies.
class MainStub : public MainDialogSink {
public:
    void AppendLog(std::string_view text) override { mainLog.append(text); }
    void ShowAdminCode(const std::string& code) override { shownCodes.push_back(code); }
    std::string mainLog;
    std::vector<std::string> shownCodes;
};

// Reads the file in binary mode, so CR, LF and high bytes come back exactly as written. A file
// that cannot be opened yields an empty string.
std::string readFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// Each test gets its own temporary directory, a record holding admin code ADMIN01 and device
// DEV42, and a simulated tracker behind a pseudo-terminal. The port stays closed until connect()
// is called.
class RequestDialogs : public ::testing::Test {
protected:
    RequestDialogs()
    {
        // mkdtemp replaces the Xs in place, so the pattern must be a writable array. dir copies
        // the result before the array goes out of scope.
        char pattern[] = "/tmp/tarvik-requests-XXXXXX";
        dir = ::mkdtemp(pattern);
        comm.SetLogName(dir + "/Queued.log");
        // Registering the stub lets tests read in mainLog the lines that reach the main dialog.
        comm.Directory().Register(&mainDlg);
        record.m_strAdminCode = "ADMIN01";
        record.deviceId() = "DEV42";
    }

    ~RequestDialogs() override
    {
        // The port is closed first so that no more bytes reach a dialog while it is being deleted.
        // A QPointer whose dialog already deleted itself on Close is null, and deleting null does
        // nothing.
        comm.ClosePort();
        delete history.data();
        delete portControl.data();
        delete report.data();
        std::filesystem::remove_all(dir);
    }

    void connect()
    {
        // These are ASSERTs inside a helper, so a failure only returns from connect(). The test
        // then goes on with a closed port and fails at its own checks.
        ASSERT_TRUE(comm.OpenPort(tracker.portPath()));
        ASSERT_TRUE(path.Start());
    }

    CHistoryLogDlg* openHistory()
    {
        // The fixture keeps only the newest dialog of each kind for its destructor. A test that
        // opens several in a loop deletes the earlier ones itself.
        history = new CHistoryLogDlg(context, record, context.notifier, picker);
        history->show();
        return history;
    }
    CKVTPortControlDlg* openPortControl()
    {
        portControl = new CKVTPortControlDlg(context, record, context.notifier);
        portControl->show();
        return portControl;
    }
    CReportRequestDlg* openReport()
    {
        report = new CReportRequestDlg(context, record, context.notifier);
        report->show();
        return report;
    }

    // Controls are found by the object name made from their numeric id. edit and log return null
    // for an unknown id and are dereferenced unchecked by their callers; click asserts on the
    // button first.
    static QLineEdit* edit(QWidget* dlg, int id) { return dlg->findChild<QLineEdit*>(common::ui::controlObjectName(id)); }
    static QPlainTextEdit* log(QWidget* dlg, int id)
    {
        return dlg->findChild<QPlainTextEdit*>(common::ui::controlObjectName(id));
    }
    static void setText(QWidget* dlg, int id, const char* text) { edit(dlg, id)->setText(QString::fromUtf8(text)); }
    static void click(QWidget* dlg, int id)
    {
        auto* button = dlg->findChild<QPushButton*>(common::ui::controlObjectName(id));
        ASSERT_NE(button, nullptr) << id;
        QTest::mouseClick(button, Qt::LeftButton);
    }
    static std::string logText(QWidget* dlg, int id) { return log(dlg, id)->toPlainText().toStdString(); }

    // Processes events for up to 30 s until pred holds and returns false on time-out, which
    // callers wrap in ASSERT.
    static bool waitFor(const std::function<bool()>& pred) { return QTest::qWaitFor(pred, 30000); }
    // Matches a whole request line, CR LF included, against every request the tracker has received
    // so far, not just the newest.
    bool waitForLine(const std::string& line)
    {
        return waitFor([&] {
            const auto lines = requestLines();
            return std::find(lines.begin(), lines.end(), line) != lines.end();
        });
    }

    // The request lines the tracker got, CR LF added back, flow control left out.
    std::vector<std::string> requestLines() const
    {
        std::vector<std::string> out;
        for (const auto& r : tracker.requests())
            out.push_back(r.line + "\r\n");
        return out;
    }

    // Members are built in declaration order. The admin code store needs record, context needs the
    // store, notifier and ui, and comm and path refer into context, so this order must be kept.
    std::string dir;
    tarvik::ConfigRecord record;
    tarvik::RecordAdminCodeStore adminCode{record};
    common::RecordingNotifier notifier;
    QtUiInvoker ui;
    MainStub mainDlg;
    FakePicker picker;
    TarvikContext context{adminCode, notifier, ui};
    CSerialComm& comm = context.comm;
    ReceivePath& path = context.receivePath;
    sim::TrackerSim tracker;
    QPointer<CHistoryLogDlg> history;
    QPointer<CKVTPortControlDlg> portControl;
    QPointer<CReportRequestDlg> report;
};

} // namespace

// --- History Log -----------------------------------------------------------

TEST_F(RequestDialogs, HistoryRequestSendsTheFieldsInLineOrder)
{
    connect();
    auto* dlg = openHistory();
    click(dlg, CHistoryLogDlg::kIdRequest);
    // With every edit empty, each date and time field is sent empty, giving four trailing commas.
    ASSERT_TRUE(waitForLine("&HISTGQ,ADMIN01,DEV42,,,,\r\n"));

    // Edits: times 1093/1094, dates 1095/1096; the line wants the start date first.
    setText(dlg, CHistoryLogDlg::kIdStartTime, "010203");
    setText(dlg, CHistoryLogDlg::kIdStopTime, "235959");
    setText(dlg, CHistoryLogDlg::kIdStartDate, "311225");
    setText(dlg, CHistoryLogDlg::kIdStopDate, "010126");
    click(dlg, CHistoryLogDlg::kIdRequest);
    // The line order is start date, start time, stop date, stop time, unlike the order of the edit
    // ids.
    ASSERT_TRUE(waitForLine("&HISTGQ,ADMIN01,DEV42,311225,010203,010126,235959\r\n"));
    EXPECT_EQ(requestLines(), (std::vector<std::string>{"&HISTGQ,ADMIN01,DEV42,,,,\r\n",
                                                        "&HISTGQ,ADMIN01,DEV42,311225,010203,010126,235959\r\n"}));
    // The record takes the typed values only once a request has been sent; the test without a port
    // shows that a refused request stores nothing.
    EXPECT_EQ(record.m_strHistStartDate, "311225");
    EXPECT_EQ(record.m_strHistStopTime, "235959");
    EXPECT_TRUE(logText(dlg, CHistoryLogDlg::kIdLog).empty());  // a request is not logged
    EXPECT_EQ(notifier.count(), 0u);
}

TEST_F(RequestDialogs, TypedFieldsKeepCommasOutAndDatesShort)
{
    auto* dlg = openHistory();
    for (int id : {CHistoryLogDlg::kIdStartTime, CHistoryLogDlg::kIdStopTime, CHistoryLogDlg::kIdStartDate,
                   CHistoryLogDlg::kIdStopDate}) {
        // keyClicks types one key at a time, so the comma is refused on its own and the seventh
        // digit is refused because the field is full, leaving 123456.
        QTest::keyClicks(edit(dlg, id), "12,34567");
        EXPECT_EQ(edit(dlg, id)->text(), "123456") << id;
    }
    // A comma would shift every later field of the request.
    auto* pc = openPortControl();
    for (int id : {CKVTPortControlDlg::kIdAdminCode, CKVTPortControlDlg::kIdDeviceId,
                   CKVTPortControlDlg::kIdControlId, CKVTPortControlDlg::kIdValue}) {
        // Space is allowed in these fields; only the comma is dropped.
        QTest::keyClicks(edit(pc, id), "A,B C");
        EXPECT_EQ(edit(pc, id)->text(), "AB C") << id;
    }
    auto* rep = openReport();
    for (int id : {CReportRequestDlg::kIdAdminCode, CReportRequestDlg::kIdDeviceId}) {
        QTest::keyClicks(edit(rep, id), "A,B");
        EXPECT_EQ(edit(rep, id)->text(), "AB") << id;
    }
}

// The one field rule every request dialog and the main dialog's admin code use.
TEST(RequestFieldText, PrintableLatin1WithoutACommaOnly)
{
    struct Case {
        QString text;
        bool allowed;
    } cases[] = {
        {"", true},
        {"AB cd-9.~", true},
        {QString(QChar(0xA0)) + QChar(0xE9) + QChar(0xFF), true},  // no-break space, e acute, y diaeresis
        {"12,4", false},
        {"A\tB", false},
        {"A\rB", false},
        {"A\nB", false},
        {QString(QChar(0x7F)), false},  // DEL
        {QString(QChar(0x85)), false},  // a C1 control
        {QString(QChar(0x100)), false},
        {QString(QChar(0x20AC)), false},  // the euro sign: no Latin-1 byte
        {QString("12") + QChar(0x20AC) + "4", false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(isRequestFieldText(c.text), c.allowed) << c.text.toStdString();
        // Each case gets a fresh edit, so text left by an earlier case cannot decide whether this
        // insert is accepted.
        QLineEdit edit;
        limitToRequestFieldText(&edit);
        edit.insert(c.text);  // as a paste: refused whole or taken whole
        EXPECT_EQ(edit.text(), c.allowed ? c.text : QString()) << c.text.toStdString();
    }
}

// connect() is not called here, so the port is closed when the request is made.
TEST_F(RequestDialogs, HistoryRequestWithoutAPortSaysSo)
{
    auto* dlg = openHistory();
    setText(dlg, CHistoryLogDlg::kIdStartDate, "010126");
    click(dlg, CHistoryLogDlg::kIdRequest);
    EXPECT_EQ(notifier.texts(), std::vector<std::string>{"Serial is not connected"});
    // The start date stays unstored, showing that the record is written only after the port check
    // passes.
    EXPECT_EQ(record.m_strHistStartDate, "");
}

TEST_F(RequestDialogs, TenThousandHistoryLinesArriveInOrderAndSaveByteForByte)
{
    sim::HistoryOptions options;
    options.lines = 10000;
    options.reportEvery = 997;  // unasked reports between the history lines
    options.chunkBytes = 3000;
    // The simulator builds the reply from these options. historyReply below rebuilds the same
    // bytes from the request it received, so the test needs no copy of the reply format.
    sim::installHistoryResponder(tracker, options);
    // A loaded machine may stall the tracker mid-line for longer than the
    // usual quiet time; a cut line would land in the main log.
    path.SetQuietFlush(5s);
    connect();
    auto* dlg = openHistory();
    setText(dlg, CHistoryLogDlg::kIdStartDate, "010126");
    setText(dlg, CHistoryLogDlg::kIdStartTime, "000000");
    setText(dlg, CHistoryLogDlg::kIdStopDate, "310126");
    setText(dlg, CHistoryLogDlg::kIdStopTime, "235959");
    click(dlg, CHistoryLogDlg::kIdRequest);
    // The expected reply depends on the request's fields, so it can only be built once the request
    // has arrived.
    ASSERT_TRUE(tracker.waitForRequest("&HISTGQ", 10s));
    const std::string expected = sim::historyReply(tracker.requests().front(), options);

    // The user clicks into the log while it fills: the lines still go to its end.
    QPlainTextEdit* box = log(dlg, CHistoryLogDlg::kIdLog);
    ASSERT_TRUE(waitFor([&] { return box->blockCount() > 50; }));
    QTest::mouseClick(box->viewport(), Qt::LeftButton, {}, QPoint(4, 4));
    QTextCursor userCursor(box->document()->findBlockByNumber(40));
    userCursor.movePosition(QTextCursor::Right, QTextCursor::MoveAnchor, 3);
    box->setTextCursor(userCursor);
    const QString userLine = userCursor.block().text();

    // The view shows the newest lines its cap keeps, each CR LF one line break.
    QString expectedShown = QString::fromLatin1(expected.data(), static_cast<qsizetype>(expected.size()));
    expectedShown.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    // The reply ends in CR LF, so the last section is empty and section -2 is the final line. The
    // view shows that line as its next-to-last block, followed by an empty one.
    const QString lastLine = expectedShown.section(QLatin1Char('\n'), -2, -2);
    ASSERT_TRUE(waitFor([&] { return box->document()->lastBlock().previous().text() == lastLine; }));
    const QString shownText = box->toPlainText();
    // The reply has more lines than the cap, so the view has dropped its oldest lines and what
    // remains must be an exact tail of the reply.
    EXPECT_EQ(box->blockCount(), common::ui::kDeviceLogLineCap);
    EXPECT_TRUE(expectedShown.endsWith(shownText)) << shownText.left(200).toStdString();
    // The user's caret stayed where it was.
    EXPECT_EQ(box->textCursor().block().text(), userLine);
    EXPECT_EQ(box->textCursor().positionInBlock(), 3);

    const std::string file = dir + "/history";
    picker.answer = [&] { return std::optional<std::string>(file); };
    click(dlg, CHistoryLogDlg::kIdSave);
    const std::string saved = readFile(file + ".txt");
    // Comparing sizes first, and then the strings through EXPECT_TRUE, keeps gtest from printing
    // megabytes of text. Only the offset of the first differing byte is reported.
    EXPECT_EQ(saved.size(), expected.size());
    EXPECT_TRUE(saved == expected) << "first difference at "
                                   << std::mismatch(saved.begin(), saved.end(), expected.begin(), expected.end())
                                              .first -
                                          saved.begin();
    // Under load the ring may stay full a while, which the link reports once;
    // nothing else may come up (no piece-count box, no file error).
    for (const auto& text : notifier.texts())
        EXPECT_EQ(text.rfind("m_QueueRead full", 0), 0u) << text;
    EXPECT_EQ(mainDlg.mainLog, "");
}

TEST_F(RequestDialogs, SaveNamesAndContents)
{
    auto* dlg = openHistory();
    // The second line carries high and control bytes that the file must hold unchanged.
    const std::string lines = "&HISTGR,DEV42,1,010126,000000\r\n&REPORT,DEV42,\xb0\xa0\x01\r\n";
    dlg->AppendHistoryLog(lines);
    struct Case {
        const char* chosen;
        const char* written;
    };
    // ".txt" is added unless the name already ends in lower-case ".txt", so "c.TXT" becomes
    // "c.TXT.txt". The check is case-sensitive.
    const Case cases[] = {{"a", "a.txt"}, {"b.txt", "b.txt"}, {"c.TXT", "c.TXT.txt"}, {"d.log", "d.log.txt"}};
    for (const auto& c : cases) {
        // The lambda captures c by reference. This works because the click that calls it runs
        // within the same iteration.
        picker.answer = [&] { return std::optional<std::string>(dir + "/" + c.chosen); };
        click(dlg, CHistoryLogDlg::kIdSave);
        EXPECT_TRUE(readFile(dir + "/" + c.written) == lines) << c.chosen;
        // The chosen path exists only when it equals the written one, so no file is ever created
        // under a name without ".txt".
        EXPECT_EQ(std::filesystem::exists(dir + "/" + c.chosen), std::string(c.chosen) == c.written) << c.chosen;
    }
    EXPECT_EQ(notifier.count(), 0u);

    // Cancelled: nothing written.
    picker.answer = [] { return std::nullopt; };
    click(dlg, CHistoryLogDlg::kIdSave);
    EXPECT_EQ(notifier.count(), 0u);
}

TEST_F(RequestDialogs, SaveAsksBeforeReplacingTheFileItNamesAfterAddingTxt)
{
    auto* dlg = openHistory();
    dlg->AppendHistoryLog("&HISTGR,new\r\n");
    const std::string target = dir + "/log.txt";
    std::ofstream(target, std::ios::binary) << "precious\r\n";
    picker.answer = [&] { return std::optional<std::string>(dir + "/log"); };

    // queueAnswer sets the answer of the next box, so No here keeps the old file unchanged.
    notifier.queueAnswer(common::BoxResult::No);
    click(dlg, CHistoryLogDlg::kIdSave);
    ASSERT_EQ(notifier.count(), 1u);
    const auto ask = notifier.boxes().front();
    // The question names the full path with ".txt" added, offers Yes and No, and defaults to No.
    EXPECT_NE(ask.text.find(target), std::string::npos) << ask.text;
    EXPECT_EQ(ask.buttons, common::BoxButtons::YesNo);
    EXPECT_EQ(ask.defaultButton, common::BoxResult::No);
    EXPECT_EQ(readFile(target), "precious\r\n");

    notifier.queueAnswer(common::BoxResult::Yes);
    click(dlg, CHistoryLogDlg::kIdSave);
    EXPECT_EQ(readFile(target), "&HISTGR,new\r\n");

    // The chosen name itself: the save dialog has asked already.
    notifier.clear();
    picker.answer = [&] { return std::optional<std::string>(target); };
    click(dlg, CHistoryLogDlg::kIdSave);
    EXPECT_EQ(notifier.count(), 0u);
}

TEST_F(RequestDialogs, SaveOfAnEmptyLogAndToAnUnwritablePlace)
{
    auto* dlg = openHistory();
    picker.answer = [&] { return std::optional<std::string>(dir + "/empty"); };
    // An empty log still writes a file, of zero bytes.
    click(dlg, CHistoryLogDlg::kIdSave);
    ASSERT_TRUE(std::filesystem::exists(dir + "/empty.txt"));
    EXPECT_EQ(std::filesystem::file_size(dir + "/empty.txt"), 0u);

    picker.answer = [&] { return std::optional<std::string>(dir + "/no/such/dir/log"); };
    click(dlg, CHistoryLogDlg::kIdSave);
    ASSERT_EQ(notifier.count(), 1u);
    // One box names the path with ".txt" added, and the missing directories are not created.
    EXPECT_NE(notifier.texts().front().find(dir + "/no/such/dir/log.txt"), std::string::npos);
    EXPECT_FALSE(std::filesystem::exists(dir + "/no"));
}

// A refused save names the user's path and the system's reason as the text
// they are (UTF-8), not as bytes from the tracker.
TEST_F(RequestDialogs, SaveFailureShowsAPathBeyondAsciiAsItIs)
{
    auto* dlg = openHistory();
    dlg->AppendHistoryLog("&HISTGR,DEV42,\xb0\r\n");
    // The directories do not exist, so opening fails with ENOENT. The box must read "<chosen>.txt:
    // <strerror text>".
    const std::string chosen = dir + "/иван/Прошивки/журнал";
    picker.answer = [&] { return std::optional<std::string>(chosen); };
    click(dlg, CHistoryLogDlg::kIdSave);
    ASSERT_EQ(notifier.count(), 1u);
    const std::string text = notifier.texts().front();
    EXPECT_NE(text.find(chosen + ".txt: " + std::strerror(ENOENT)), std::string::npos) << text;
    // Decoding the box text as UTF-8 must give the path back; a Latin-1 reading, as used for
    // tracker bytes, would garble it.
    EXPECT_TRUE(QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())).contains(u"иван/Прошивки/журнал.txt"));
}

// SAVE writes what the log shows. Untouched, that is the bytes as they came,
// lone CR and LF included; once the user has typed into the log or deleted
// from it, the shown text: one byte a character, CR LF a line break.
TEST_F(RequestDialogs, SaveWritesWhatTheLogShows)
{
    auto* dlg = openHistory();
    QPlainTextEdit* box = log(dlg, CHistoryLogDlg::kIdLog);
    // The data holds a lone CR, a lone LF and two high bytes; each lone break shows as a line
    // break in the view.
    const std::string received = "&HISTGR,A\r&REPORT,\xb0\xa0\n&HISTGR,C\r\n";
    dlg->AppendHistoryLog(received);
    const std::string file = dir + "/log.txt";
    picker.answer = [&] { return std::optional<std::string>(file); };

    // Clicking into the log and moving its caret changes nothing.
    QTest::mouseClick(box->viewport(), Qt::LeftButton, {}, QPoint(4, 4));
    QTest::keyClick(box, Qt::Key_End);
    click(dlg, CHistoryLogDlg::kIdSave);
    EXPECT_TRUE(readFile(file) == received) << readFile(file);
    EXPECT_EQ(notifier.count(), 0u);

    // Typed at the end, a line broken with Enter, then the first line deleted.
    box->moveCursor(QTextCursor::End);
    // Each event carries only text with Qt::Key_unknown. The é has a Latin-1 byte and is written
    // as that byte; ж has none and is written as '?'.
    for (const QChar c : QString::fromUtf8("é ж")) {  // keys beyond ASCII, as a keyboard layout sends them
        QKeyEvent press(QEvent::KeyPress, Qt::Key_unknown, Qt::NoModifier, QString(c));
        QApplication::sendEvent(box, &press);
    }
    QTest::keyClick(box, Qt::Key_Return);
    QTest::keyClicks(box, "x");
    // Ctrl+Home and Shift+Down select the first shown line, "&HISTGR,A", with its break, and
    // Delete removes both.
    QTest::keyClick(box, Qt::Key_Home, Qt::ControlModifier);
    QTest::keyClick(box, Qt::Key_Down, Qt::ShiftModifier);
    QTest::keyClick(box, Qt::Key_Delete);
    // A line arriving after the edit is saved as shown too.
    dlg->AppendHistoryLog("&REPORT,D\n");
    click(dlg, CHistoryLogDlg::kIdSave);
    const std::string shown = "&REPORT,\xb0\xa0\r\n&HISTGR,C\r\n\xe9 ?\r\nx&REPORT,D\r\n";
    EXPECT_TRUE(readFile(file) == shown) << readFile(file);
    // The character that has no byte is named once the file is written.
    ASSERT_EQ(notifier.count(), 1u);
    EXPECT_NE(notifier.texts().front().find("saved as '?'"), std::string::npos) << notifier.texts().front();
}

// A tracker that sends its records without line breaks: the view keeps a
// bounded tail in lines no longer than the bound, SAVE every byte as it came.
TEST_F(RequestDialogs, ALongStreamWithoutLineBreaksIsSavedByteForByteWhileTheViewStaysBounded)
{
    connect();
    auto* dlg = openHistory();
    QPlainTextEdit* box = log(dlg, CHistoryLogDlg::kIdLog);
    std::string sent;
    // The loop runs until the sent bytes pass the view's character cap by 200000, so the view must
    // have dropped its oldest text.
    for (int i = 0; static_cast<int>(sent.size()) < common::ui::kLogCharacterCap + 200000; ++i) {
        // Each record whole in one piece (the quiet after it hands it out), as its keyword routes it.
        const std::string mark = "#" + std::to_string(i);
        // A letter that changes from record to record and a numbered mark make every record
        // different. Waiting for the mark shows this record has fully arrived before the next is
        // sent.
        const std::string record = "&HISTGR," + std::string(60000, static_cast<char>('a' + i % 26)) + mark;
        tracker.send(record);
        sent += record;
        ASSERT_TRUE(waitFor([&] { return box->document()->lastBlock().text().endsWith(QString::fromStdString(mark)); }))
            << mark;
    }
    const QTextDocument* doc = box->document();
    EXPECT_LE(doc->characterCount(), common::ui::kLogCharacterCap);
    // QTextBlock::length counts the block separator, so subtracting 1 gives the characters shown
    // on the line.
    for (QTextBlock b = doc->firstBlock(); b.isValid(); b = b.next())
        ASSERT_LE(b.length() - 1, common::ui::kLogLineBound) << b.blockNumber();

    const std::string file = dir + "/stream.txt";
    picker.answer = [&] { return std::optional<std::string>(file); };
    click(dlg, CHistoryLogDlg::kIdSave);
    const std::string saved = readFile(file);
    EXPECT_EQ(saved.size(), sent.size());
    // The view has lost its head, yet the file holds every byte sent: an untouched log saves the
    // received bytes, not the view.
    EXPECT_TRUE(saved == sent);
    EXPECT_EQ(notifier.count(), 0u);
    EXPECT_EQ(mainDlg.mainLog, "");
}

// An edited log is saved as shown, but where the view broke a long line the
// file keeps the line whole; a line break the user typed there is kept.
TEST_F(RequestDialogs, AnEditedSaveKeepsTheLinesTheViewBroke)
{
    auto* dlg = openHistory();
    QPlainTextEdit* box = log(dlg, CHistoryLogDlg::kIdLog);
    // The line is 2 * bound + 508 characters long, so the view breaks it into three lines. With
    // the report line this gives at least four blocks.
    const std::string longLine = "&HISTGR," + std::string(2 * common::ui::kLogLineBound + 500, 'x');
    dlg->AppendHistoryLog(longLine + "\r\n&REPORT,1\r\n");
    ASSERT_GE(box->blockCount(), 4);

    // Enter inside the second line of the view, then a character typed at the end.
    QTextCursor user(box->document()->findBlockByNumber(1));
    user.movePosition(QTextCursor::Right, QTextCursor::MoveAnchor, 10);
    box->setTextCursor(user);
    QTest::keyClick(box, Qt::Key_Return);
    box->moveCursor(QTextCursor::End);
    QTest::keyClicks(box, "z");

    const std::string file = dir + "/edited.txt";
    picker.answer = [&] { return std::optional<std::string>(file); };
    click(dlg, CHistoryLogDlg::kIdSave);
    const std::size_t enter = common::ui::kLogLineBound + 10;
    const std::string expected = longLine.substr(0, enter) + "\r\n" + longLine.substr(enter) + "\r\n&REPORT,1\r\nz";
    EXPECT_TRUE(readFile(file) == expected) << readFile(file).size() << " bytes, expected " << expected.size();
}

namespace {

// The user's caret at a column of a line of the view.
void caretAt(QPlainTextEdit* box, int line, int column)
{
    // Right moves the given number of characters within the line; setTextCursor makes this the
    // caret that key events act on.
    QTextCursor at(box->document()->findBlockByNumber(line));
    at.movePosition(QTextCursor::Right, QTextCursor::MoveAnchor, column);
    box->setTextCursor(at);
}

void keyAt(QPlainTextEdit* box, int line, int column, Qt::Key key)
{
    caretAt(box, line, column);
    QTest::keyClick(box, key);
}

// Selected with Shift and the arrows, as a user does, then deleted.
void deleteSelection(QPlainTextEdit* box, int fromLine, int fromColumn, int toLine, int toColumn)
{
    // The anchor is put at the start and the position at the end, as Shift and the arrows would,
    // so Backspace removes the whole span as one edit.
    caretAt(box, fromLine, fromColumn);
    QTextCursor select = box->textCursor();
    select.setPosition(box->document()->findBlockByNumber(toLine).position() + toColumn, QTextCursor::KeepAnchor);
    box->setTextCursor(select);
    QTest::keyClick(box, Qt::Key_Backspace);
}

std::string repeat(int n, char c) { return std::string(static_cast<std::size_t>(n), c); }

} // namespace

// Whatever the user types, deletes, joins, splits or pastes, an edited SAVE
// writes the lines shown joined by CR LF, except where a break the view made
// in a long received line still stands; lines arriving after the edit too.
TEST_F(RequestDialogs, AnEditedSaveWritesTheLinesShownWhateverTheEdit)
{
    constexpr int B = common::ui::kLogLineBound;
    // The view: "L0" | 2,000 a | 10 b, carrying on the a line | "C123".
    const std::string received = "L0\r\n" + repeat(B, 'a') + repeat(10, 'b') + "\r\nC123";
    const std::string as = repeat(B, 'a');
    const std::string bs = repeat(10, 'b');
    struct Case {
        const char* what;
        std::vector<std::string> pieces;
        std::function<void(QPlainTextEdit*)> edit;
        std::string expected;  // "D\r\n" arrives after the edit
    };
    std::string manyLines;  // 10,001 lines, the last ended by a lone CR
    for (int i = 0; i <= common::ui::kDeviceLogLineCap; ++i)
        manyLines += "L" + std::to_string(i) + (i < common::ui::kDeviceLogLineCap ? "\r\n" : "\r");
    std::string keptLines;  // the view keeps its newest 10,000 lines: these, the long line's two and an empty one
    for (int i = 4; i <= common::ui::kDeviceLogLineCap; ++i)
        keptLines += "L" + std::to_string(i) + "\r\n";
    const Case cases[] = {
        {"typed at the end past the bound",
         {repeat(B - 5, 'x')},
         [](QPlainTextEdit* box) {
             // 11 characters typed after B - 5 go past the bound. The file keeps them on one line,
             // and the later "D" carries on that line.
             box->moveCursor(QTextCursor::End);
             QTest::keyClicks(box, "USERTYPED12");
         },
         repeat(B - 5, 'x') + "USERTYPED12D\r\n"},
        {"Backspace joining two received lines", {received},
         [](QPlainTextEdit* box) { keyAt(box, 1, 0, Qt::Key_Backspace); },
         "L0" + as + bs + "\r\nC123D\r\n"},
        {"Delete joining two received lines", {received},
         [](QPlainTextEdit* box) { keyAt(box, 0, 2, Qt::Key_Delete); },
         "L0" + as + bs + "\r\nC123D\r\n"},
        {"Backspace at the start of a carried-on line", {received},
         [](QPlainTextEdit* box) { keyAt(box, 2, 0, Qt::Key_Backspace); },
         "L0\r\n" + as + bs + "\r\nC123D\r\n"},
        {"Delete at the end of a line the view broke", {received},
         [](QPlainTextEdit* box) { keyAt(box, 1, B, Qt::Key_Delete); },
         "L0\r\n" + as + bs + "\r\nC123D\r\n"},
        {"Backspace at the start of the line after a carried-on line", {received},
         [](QPlainTextEdit* box) { keyAt(box, 3, 0, Qt::Key_Backspace); },
         "L0\r\n" + as + bs + "C123D\r\n"},
        {"Delete at the end of a carried-on line", {received},
         [](QPlainTextEdit* box) { keyAt(box, 2, 10, Qt::Key_Delete); },
         "L0\r\n" + as + bs + "C123D\r\n"},
        {"a selection from a broken line into its carried-on line", {received},
         [](QPlainTextEdit* box) { deleteSelection(box, 1, 1000, 2, 5); },
         "L0\r\n" + repeat(1000, 'a') + repeat(5, 'b') + "\r\nC123D\r\n"},
        {"a selection from a carried-on line into the next", {received},
         [](QPlainTextEdit* box) { deleteSelection(box, 2, 5, 3, 2); },
         "L0\r\n" + as + repeat(5, 'b') + "23D\r\n"},
        {"a selection over three lines", {received},
         [](QPlainTextEdit* box) { deleteSelection(box, 0, 1, 3, 1); },
         "L123D\r\n"},
        {"a carried-on line emptied, then Delete", {received},
         [](QPlainTextEdit* box) {
             deleteSelection(box, 2, 0, 2, 10);
             QTest::keyClick(box, Qt::Key_Delete);
         },
         "L0\r\n" + as + "C123D\r\n"},
        {"Enter inside a carried-on line", {received},
         [](QPlainTextEdit* box) { keyAt(box, 2, 4, Qt::Key_Return); },
         "L0\r\n" + as + "bbbb\r\nbbbbbb\r\nC123D\r\n"},
        {"Enter at the start of a carried-on line", {received},
         [](QPlainTextEdit* box) { keyAt(box, 2, 0, Qt::Key_Return); },
         "L0\r\n" + as + "\r\n" + bs + "\r\nC123D\r\n"},
        {"a paste holding line breaks inside a carried-on line", {received},
         [](QPlainTextEdit* box) {
             // The pasted CR LF and lone LF each become one line break and are written as CR LF.
             // The view's break before the b-run is still not written.
             QApplication::clipboard()->setText(QStringLiteral("P1\r\nP2\nP3"));
             caretAt(box, 2, 5);
             QTest::keyClick(box, Qt::Key_V, Qt::ControlModifier);
         },
         "L0\r\n" + as + "bbbbbP1\r\nP2\r\nP3bbbbb\r\nC123D\r\n"},
        {"a paste holding line breaks where the view broke the line", {received},
         [](QPlainTextEdit* box) {
             // Pasting at column 0 of the carried-on line puts the text after the view's break,
             // which is still not written. Only the pasted break appears in the file.
             QApplication::clipboard()->setText(QStringLiteral("P1\nP2"));
             caretAt(box, 2, 0);
             QTest::keyClick(box, Qt::Key_V, Qt::ControlModifier);
         },
         "L0\r\n" + as + "P1\r\nP2" + bs + "\r\nC123D\r\n"},
        {"a long line in a piece past the line cap, after a lone CR",
         {manyLines + repeat(B + 10, 'x')},
         [](QPlainTextEdit* box) {
             // The piece is cut by the line cap, and the lone CR before the x-run still ends
             // "L10000". The x-run longer than the bound stays one line in the file, and "z" and
             // "D" carry on from it.
             box->moveCursor(QTextCursor::End);
             QTest::keyClicks(box, "z");
         },
         keptLines + repeat(B + 10, 'x') + "zD\r\n"},
    };
    const std::string file = dir + "/edited.txt";
    picker.answer = [&] { return std::optional<std::string>(file); };
    for (const Case& c : cases) {
        // Each case starts with an empty dialog and deletes it at the end. The file name already
        // ends in ".txt", so overwriting it each time asks nothing.
        auto* dlg = openHistory();
        QPlainTextEdit* box = log(dlg, CHistoryLogDlg::kIdLog);
        for (const std::string& piece : c.pieces)
            dlg->AppendHistoryLog(piece);
        c.edit(box);
        // The received text ends without a break, so "D" carries on the last shown line, as each
        // expected string shows.
        dlg->AppendHistoryLog("D\r\n");
        click(dlg, CHistoryLogDlg::kIdSave);
        const std::string saved = readFile(file);
        const auto differs = std::mismatch(saved.begin(), saved.end(), c.expected.begin(), c.expected.end()).first;
        EXPECT_TRUE(saved == c.expected) << c.what << ": " << saved.size() << " bytes, expected " << c.expected.size()
                                         << ", the first difference at byte " << (differs - saved.begin());
        delete dlg;
    }
    EXPECT_EQ(notifier.count(), 0u);
}

TEST_F(RequestDialogs, LinesArrivingWhileTheSaveDialogIsOpenAreNotSaved)
{
    connect();
    auto* dlg = openHistory();
    tracker.send("&HISTGR,DEV42,1\r\n&REPORT,DEV42,A\r\n&HISTGR,DEV42,2\r\n");
    ASSERT_TRUE(waitFor([&] { return logText(dlg, CHistoryLogDlg::kIdLog).find("&HISTGR,DEV42,2") != std::string::npos; }));
    // The answer runs while SAVE waits on the save dialog. The third line is shown by then, yet
    // the file holds only the first three lines, so what gets written is fixed before the dialog
    // is asked.
    picker.answer = [&] {
        tracker.send("&HISTGR,DEV42,3\r\n");
        EXPECT_TRUE(waitFor([&] { return logText(dlg, CHistoryLogDlg::kIdLog).find(",3") != std::string::npos; }));
        return std::optional<std::string>(dir + "/log.txt");
    };
    click(dlg, CHistoryLogDlg::kIdSave);
    EXPECT_EQ(readFile(dir + "/log.txt"), "&HISTGR,DEV42,1\r\n&REPORT,DEV42,A\r\n&HISTGR,DEV42,2\r\n");
}

TEST_F(RequestDialogs, HistoryLinesAfterCloseAreDroppedAndTheNextLaunchStartsEmpty)
{
    connect();
    auto* dlg = openHistory();
    setText(dlg, CHistoryLogDlg::kIdStartDate, "010126");
    tracker.send("&HISTGR,DEV42,1\r\n");
    ASSERT_TRUE(waitFor([&] { return !logText(dlg, CHistoryLogDlg::kIdLog).empty(); }));
    // Close unregisters the dialog from the directory at once; deletion follows later through the
    // event loop, so the QPointer is polled until it is null.
    click(dlg, CHistoryLogDlg::kIdClose);
    EXPECT_EQ(comm.Directory().HistoryLogDlg(), nullptr);
    ASSERT_TRUE(waitFor([&] { return history.isNull(); }));  // deleted once closed

    tracker.send("&HISTGR,DEV42,2\r\n&REPORT,DEV42,B\r\nMARK\r\n");
    ASSERT_TRUE(waitFor([&] { return mainDlg.mainLog.find("MARK") != std::string::npos; }));
    // After the close, the history and report lines are dropped rather than passed to the main
    // dialog; only the unclaimed MARK line reaches it.
    EXPECT_EQ(mainDlg.mainLog, "MARK\r\n");

    auto* again = openHistory();
    EXPECT_TRUE(logText(again, CHistoryLogDlg::kIdLog).empty());
    EXPECT_TRUE(edit(again, CHistoryLogDlg::kIdStartDate)->text().isEmpty());
}

// --- Port Control ----------------------------------------------------------

TEST_F(RequestDialogs, PortControlRefusalsSendNothingStoreNothingAndNeverShowTheCode)
{
    // applied is the record's code and typed is the Admin Code edit. The cases show that a
    // mismatch gives "incorrect" with the typed text, a match that is not 7 characters gives the
    // length box, and the port is checked last.
    struct Case {
        const char* applied;
        const char* typed;
        bool connected;
        const char* box;
    };
    const Case cases[] = {
        {"", "", true, "Admin Code is must be 7 digits.\n"},
        {"", "ABC1234", true, "Admin Code is incorrect. [ABC1234]"},
        {"SECRET1", "WRONG12", true, "Admin Code is incorrect. [WRONG12]"},
        {"SECRET1", "", true, "Admin Code is incorrect. []"},
        {"ABC", "ABC", true, "Admin Code is must be 7 digits.\n"},
        {"SECRET1", "SECRET1", false, "Serial is not connected"},
    };
    connect();
    auto* dlg = openPortControl();
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.applied) + "/" + c.typed);
        if (!c.connected)
            comm.ClosePort();
        record.m_strAdminCode = c.applied;
        setText(dlg, CKVTPortControlDlg::kIdAdminCode, c.typed);
        setText(dlg, CKVTPortControlDlg::kIdDeviceId, "OTHERDEV");
        setText(dlg, CKVTPortControlDlg::kIdControlId, "3");
        setText(dlg, CKVTPortControlDlg::kIdValue, "1");
        notifier.clear();
        click(dlg, CKVTPortControlDlg::kIdRequest);
        EXPECT_EQ(notifier.texts(), std::vector<std::string>{c.box});
        if (*c.applied) {
            // The box quotes only the typed code, never the record's.
            EXPECT_EQ(notifier.texts().front().find(c.applied), std::string::npos);
        }
        // The refusals leave the record unchanged: the OTHERDEV typed into the edit is not stored.
        EXPECT_EQ(record.deviceId(), "DEV42");
        EXPECT_EQ(record.m_strControlId, "");
        EXPECT_EQ(record.m_strControlValue, "");
    }
    // Nothing went out: the first bytes the tracker sees are a later, accepted request.
    ASSERT_TRUE(comm.OpenPort(tracker.portPath()));
    ASSERT_TRUE(path.Start());
    record.m_strAdminCode = "SECRET1";
    setText(dlg, CKVTPortControlDlg::kIdAdminCode, "SECRET1");
    click(dlg, CKVTPortControlDlg::kIdRequest);
    ASSERT_TRUE(tracker.waitForRequest("&CONTSQ", 10s));
    EXPECT_EQ(requestLines(), std::vector<std::string>{"&CONTSQ,SECRET1,OTHERDEV,3,1\r\n"});
}

TEST_F(RequestDialogs, PortControlRequestsAndRepliesInItsLog)
{
    sim::installPortControlResponder(tracker);
    connect();
    auto* dlg = openPortControl();
    setText(dlg, CKVTPortControlDlg::kIdAdminCode, "ADMIN01");
    setText(dlg, CKVTPortControlDlg::kIdDeviceId, "DEV77");
    setText(dlg, CKVTPortControlDlg::kIdControlId, "3");
    setText(dlg, CKVTPortControlDlg::kIdValue, "1");
    click(dlg, CKVTPortControlDlg::kIdRequest);
    ASSERT_TRUE(waitFor([&] { return !logText(dlg, CKVTPortControlDlg::kIdLog).empty(); }));
    setText(dlg, CKVTPortControlDlg::kIdControlId, "");
    setText(dlg, CKVTPortControlDlg::kIdValue, "");
    click(dlg, CKVTPortControlDlg::kIdRequest);
    ASSERT_TRUE(waitFor([&] { return log(dlg, CKVTPortControlDlg::kIdLog)->blockCount() >= 3; }));

    EXPECT_EQ(requestLines(), (std::vector<std::string>{"&CONTSQ,ADMIN01,DEV77,3,1\r\n", "&CONTSQ,ADMIN01,DEV77,,\r\n"}));
    // The log shows the replies, not the requests, each line ended by a bare LF. Empty control id
    // and value go out as empty fields.
    EXPECT_EQ(logText(dlg, CKVTPortControlDlg::kIdLog), "&CONTSR,ADMIN01,DEV77,3,1\n&CONTSR,ADMIN01,DEV77,,\n");
    EXPECT_EQ(record.deviceId(), "DEV77");
    EXPECT_EQ(record.m_strControlId, "");
    EXPECT_EQ(notifier.count(), 0u);
    EXPECT_EQ(record.m_strAdminCode, "ADMIN01");
}

TEST_F(RequestDialogs, ControlTenChangesTheAdminCodeOfEveryLaterRequest)
{
    sim::installPortControlResponder(tracker);
    connect();
    auto* pc = openPortControl();
    auto* hist = openHistory();
    auto* rep = openReport();

    // An unasked reply carrying ",10," changes nothing.
    tracker.send("&CONTSR,EVILCOD,DEV42,10,1\r\n");
    ASSERT_TRUE(waitFor([&] { return !logText(pc, CKVTPortControlDlg::kIdLog).empty(); }));
    EXPECT_EQ(record.m_strAdminCode, "ADMIN01");

    setText(pc, CKVTPortControlDlg::kIdAdminCode, "ADMIN01");
    setText(pc, CKVTPortControlDlg::kIdDeviceId, "DEV42");
    setText(pc, CKVTPortControlDlg::kIdControlId, "10");
    setText(pc, CKVTPortControlDlg::kIdValue, "NEWCODE");
    click(pc, CKVTPortControlDlg::kIdRequest);
    ASSERT_TRUE(waitFor([&] { return record.m_strAdminCode == "NEWCODE"; }));
    // An accepted code is passed to the main dialog exactly once.
    EXPECT_EQ(mainDlg.shownCodes, std::vector<std::string>{"NEWCODE"});
    EXPECT_NE(logText(pc, CKVTPortControlDlg::kIdLog).find("&CONTSR,NEWCODE,DEV42,10,NEWCODE"), std::string::npos);

    click(hist, CHistoryLogDlg::kIdRequest);
    ASSERT_TRUE(waitForLine("&HISTGQ,NEWCODE,DEV42,,,,\r\n"));

    // The old code is refused now; the new one goes out.
    click(pc, CKVTPortControlDlg::kIdRequest);
    EXPECT_EQ(notifier.texts(), std::vector<std::string>{"Admin Code is incorrect. [ADMIN01]"});
    setText(pc, CKVTPortControlDlg::kIdAdminCode, "NEWCODE");
    setText(pc, CKVTPortControlDlg::kIdControlId, "3");
    setText(pc, CKVTPortControlDlg::kIdValue, "0");
    click(pc, CKVTPortControlDlg::kIdRequest);
    ASSERT_TRUE(waitForLine("&CONTSQ,NEWCODE,DEV42,3,0\r\n"));

    // The report request brings its own code, which replaces the adopted one.
    setText(rep, CReportRequestDlg::kIdAdminCode, "NEWCODE");
    setText(rep, CReportRequestDlg::kIdDeviceId, "DEV42");
    click(rep, CReportRequestDlg::kIdRequest);
    ASSERT_TRUE(waitForLine("&REPOSQ,NEWCODE,DEV42\r\n"));
    // The single box is the ADMIN01 refusal above; the notifier was never cleared.
    EXPECT_EQ(notifier.count(), 1u);
}

TEST_F(RequestDialogs, MalformedAndLateControlTenRepliesKeepTheCode)
{
    connect();
    auto* pc = openPortControl();
    auto request = [&] {
        setText(pc, CKVTPortControlDlg::kIdAdminCode, "ADMIN01");
        setText(pc, CKVTPortControlDlg::kIdControlId, "10");
        setText(pc, CKVTPortControlDlg::kIdValue, "NEWCODE");
        click(pc, CKVTPortControlDlg::kIdRequest);
    };

    // A short code field: refused with the length box, line still logged.
    sim::installPortControlResponder(tracker, {"", sim::ContsrFault::ShortCode});
    request();
    ASSERT_TRUE(waitFor([&] { return !logText(pc, CKVTPortControlDlg::kIdLog).empty(); }));
    EXPECT_EQ(notifier.texts(), std::vector<std::string>{"Admin Code Length Error\n"});
    EXPECT_EQ(record.m_strAdminCode, "ADMIN01");

    // ",10," only in the last field, after a 2-character first field.
    notifier.clear();
    sim::installPortControlResponder(tracker, {"", sim::ContsrFault::TenInLastField});
    request();
    ASSERT_TRUE(waitFor([&] { return log(pc, CKVTPortControlDlg::kIdLog)->blockCount() >= 3; }));
    EXPECT_EQ(record.m_strAdminCode, "ADMIN01");

    // The dialog is closed before the reply comes: it is dropped.
    sim::installPortControlResponder(tracker, {"", sim::ContsrFault::Silent});
    request();
    // The device edit was never filled in this test, so the device field goes out empty.
    ASSERT_TRUE(waitForLine("&CONTSQ,ADMIN01,,10,NEWCODE\r\n"));
    click(pc, CKVTPortControlDlg::kIdClose);
    EXPECT_EQ(comm.Directory().PortControlDlg(), nullptr);
    tracker.send("&CONTSR,NEWCODE,DEV42,10,NEWCODE\r\nMARK\r\n");
    ASSERT_TRUE(waitFor([&] { return mainDlg.mainLog.find("MARK") != std::string::npos; }));
    // The late reply is dropped once the dialog has closed; only MARK reaches the main dialog, and
    // the code is not adopted.
    EXPECT_EQ(mainDlg.mainLog, "MARK\r\n");
    EXPECT_EQ(record.m_strAdminCode, "ADMIN01");
    EXPECT_TRUE(mainDlg.shownCodes.empty());
}

// --- Report Request --------------------------------------------------------

TEST_F(RequestDialogs, ReportRefusalsKeepTheToolsCodeAndDevice)
{
    struct Case {
        const char* admin;
        const char* device;
        bool connected;
        const char* box;
    };
    // The admin code is checked before the device id, so an empty admin code gives the same box
    // whatever the device. The port is checked last.
    const Case cases[] = {
        {"", "DEV9", true, "Admin Code is not exist"},
        {"", "", true, "Admin Code is not exist"},
        {"ABC", "", true, "Device id is not exist"},
        {"ABC", "DEV9", false, "Serial is not connected"},
    };
    connect();
    auto* dlg = openReport();
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.admin) + "/" + c.device);
        if (!c.connected)
            comm.ClosePort();
        setText(dlg, CReportRequestDlg::kIdAdminCode, c.admin);
        setText(dlg, CReportRequestDlg::kIdDeviceId, c.device);
        notifier.clear();
        click(dlg, CReportRequestDlg::kIdRequest);
        EXPECT_EQ(notifier.texts(), std::vector<std::string>{c.box});
        EXPECT_EQ(record.m_strAdminCode, "ADMIN01");
        EXPECT_EQ(record.deviceId(), "DEV42");
        EXPECT_TRUE(logText(dlg, CReportRequestDlg::kIdLog).empty());
    }
    // received() holds the raw bytes the tracker got, so this shows that not even part of a
    // request was written.
    EXPECT_TRUE(tracker.received().empty());
}

TEST_F(RequestDialogs, ReportRequestAndRepliesAreLoggedInOrderAndItsCodeIsUsedAfter)
{
    sim::installReportResponder(tracker, {2});
    connect();
    auto* dlg = openReport();
    setText(dlg, CReportRequestDlg::kIdAdminCode, "ABC");
    setText(dlg, CReportRequestDlg::kIdDeviceId, "DEV9");
    click(dlg, CReportRequestDlg::kIdRequest);
    // Four blocks are the request line, two replies and the empty block after the final break;
    // unlike Port Control, this log shows the request first.
    ASSERT_TRUE(waitFor([&] { return log(dlg, CReportRequestDlg::kIdLog)->blockCount() >= 4; }));
    EXPECT_EQ(logText(dlg, CReportRequestDlg::kIdLog),
              "&REPOSQ,ABC,DEV9\n"
              "&REPOSR,DEV9,1,3723.2475N,12702.1100E,045,1\n"
              "&REPOSR,DEV9,2,3723.2475N,12702.1100E,045,1\n");
    EXPECT_EQ(requestLines(), std::vector<std::string>{"&REPOSQ,ABC,DEV9\r\n"});
    // A sent report request stores its code and device in the record, even a three-character code,
    // but does not pass the code to the main dialog.
    EXPECT_EQ(record.m_strAdminCode, "ABC");
    EXPECT_EQ(record.deviceId(), "DEV9");
    EXPECT_TRUE(mainDlg.shownCodes.empty());  // the main dialog's edit is left alone

    // The three-character code now goes with the other requests.
    auto* hist = openHistory();
    click(hist, CHistoryLogDlg::kIdRequest);
    ASSERT_TRUE(waitForLine("&HISTGQ,ABC,DEV9,,,,\r\n"));

    click(dlg, CReportRequestDlg::kIdClose);
    // Once the dialog is closed, its replies are dropped and only MARK reaches the main dialog.
    tracker.send("&REPOSR,DEV9,3\r\nMARK\r\n");
    ASSERT_TRUE(waitFor([&] { return mainDlg.mainLog.find("MARK") != std::string::npos; }));
    EXPECT_EQ(mainDlg.mainLog, "MARK\r\n");
    EXPECT_EQ(notifier.count(), 0u);
}

// --- Requests the tracker holds back ---------------------------------------

// The tracker holds the line with XOFF past the write deadline: the request
// does not go out, and the dialog says so instead of acting as if it had.
TEST_F(RequestDialogs, ARequestCutShortByXoffSaysSo)
{
    connect();
    struct Case {
        const char* name;
        std::function<QWidget*()> open;
        int request;
        int log;
        std::string line;
    };
    const Case cases[] = {
        {"history", [&] { return openHistory(); }, CHistoryLogDlg::kIdRequest, CHistoryLogDlg::kIdLog,
         "&HISTGQ,ADMIN01,DEV42,,,,\r\n"},
        {"port control",
         [&] {
             auto* dlg = openPortControl();
             setText(dlg, CKVTPortControlDlg::kIdAdminCode, "ADMIN01");
             setText(dlg, CKVTPortControlDlg::kIdDeviceId, "DEV42");
             return dlg;
         },
         CKVTPortControlDlg::kIdRequest, CKVTPortControlDlg::kIdLog, "&CONTSQ,ADMIN01,DEV42,,\r\n"},
        {"report",
         [&] {
             auto* dlg = openReport();
             setText(dlg, CReportRequestDlg::kIdAdminCode, "ADMIN01");
             setText(dlg, CReportRequestDlg::kIdDeviceId, "DEV42");
             return dlg;
         },
         CReportRequestDlg::kIdRequest, CReportRequestDlg::kIdLog, "&REPOSQ,ADMIN01,DEV42\r\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QWidget* dlg = c.open();
        notifier.clear();
        tracker.clearReceived();
        // XOFF from the tracker makes the tool's write wait until its deadline, which it reaches
        // here with no byte written. The box reports 0 of the full length of the line, CR LF
        // included.
        ASSERT_TRUE(tracker.sendXoff());
        QTest::qWait(100);  // the tool's line discipline has taken it
        click(dlg, c.request);
        EXPECT_EQ(notifier.texts(), std::vector<std::string>{"Sending to the tracker failed: 0 of " +
                                                             std::to_string(c.line.size()) + " bytes were written.\n"});
        EXPECT_EQ(logText(dlg, c.log), "") << "a request that did not go out is not logged";
        ASSERT_TRUE(tracker.sendXon());

        // Released, the next one goes out whole and nothing is said.
        notifier.clear();
        click(dlg, c.request);
        ASSERT_TRUE(waitForLine(c.line));
        // The tracker's list was cleared at the start of this case, so a single line shows that
        // the held request was never sent late.
        EXPECT_EQ(requestLines(), std::vector<std::string>{c.line}) << "the held request never arrives";
        EXPECT_EQ(notifier.count(), 0u);
    }
}

// --- History SAVE, byte for byte --------------------------------------------

// The file holds the bytes as the tracker sent them: a lone CR or LF inside a
// line, a CR before CR LF and Latin-1 bytes stay as they were.
TEST_F(RequestDialogs, SaveWritesTheReceivedBytesUnchanged)
{
    connect();
    auto* dlg = openHistory();
    // The data holds a lone CR inside a line, a lone LF, a CR before CR LF and two high bytes.
    const std::string sent = std::string("&HISTGR,DEV42,a\rb\r\n") + "&REPORT,DEV42,x\ny\r\n" +
                             "&HISTGR,DEV42,c\r\r\n" + "&HISTGR,DEV42,\xe9\xff\r\n";
    ASSERT_TRUE(tracker.send(sent));
    // toStdString returns UTF-8, so the last line is detected by the multi-byte form its first
    // high byte takes once it is shown.
    ASSERT_TRUE(waitFor([&] { return logText(dlg, CHistoryLogDlg::kIdLog).find("\xc3\xa9") != std::string::npos; }));
    picker.answer = [&] { return std::optional<std::string>(dir + "/bytes"); };
    click(dlg, CHistoryLogDlg::kIdSave);
    EXPECT_TRUE(readFile(dir + "/bytes.txt") == sent) << readFile(dir + "/bytes.txt");
    EXPECT_EQ(notifier.count(), 0u);
}

// Tarvik's boxes name no icon; the replace question, a yes/no of our own, asks with one.
TEST_F(RequestDialogs, SaveBoxesIcons)
{
    auto* dlg = openHistory();
    dlg->AppendHistoryLog("&HISTGR,1\r\n");
    std::ofstream(dir + "/there.txt") << "old";
    picker.answer = [&] { return std::optional<std::string>(dir + "/there"); };
    notifier.queueAnswer(common::BoxResult::No);
    click(dlg, CHistoryLogDlg::kIdSave);
    picker.answer = [&] { return std::optional<std::string>(dir + "/no/such/dir/log"); };
    click(dlg, CHistoryLogDlg::kIdSave);
    const auto boxes = notifier.boxes();
    ASSERT_EQ(boxes.size(), 2u);
    // The first box is the replace question answered No; the second is the write failure for the
    // missing directory.
    EXPECT_EQ(boxes[0].icon, common::BoxIcon::Question);
    EXPECT_EQ(boxes[1].icon, common::BoxIcon::None) << boxes[1].text;
}
