// The main form and the about form, offscreen, driven by control name, against
// the simulated receiver; the flashing thread is the recording stand-in.
#include "AboutFU.h"
#include "MainFU.h"
#include "MainFormTestSupport.h"
#include "StandInFlashWorkers.h"
#include "testing/TempDir.h"
#include "receiver/ReceiverSim.h"
#include "testing/FileFaults.h"
#include "testing/HeldKey.h"
#include "testing/RecordingNotifier.h"

#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QTest>
#include <QThread>
#include <QToolButton>

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <optional>

using namespace omsley;
using omsley::testing::StandInFlashWorkers;
using common::testing::TempDir;
using omsley::testing::pumpEventsUntil;
using omsley::testing::residentBytes;

namespace {

// openFileName returns whatever openAnswer holds. saveFileName also counts its calls and keeps its
// last four arguments for the tests to compare.
class StubDialogs : public FileDialogs {
public:
    QString openFileName(QWidget*, const QString&, const QString&) override { return openAnswer; }
    QString saveFileName(QWidget*, const QString& dir, const QString& defaultName, const QString& filter,
                         const QString& suffix) override
    {
        ++saveAsked;
        lastSave = {dir, defaultName, filter, suffix};
        return saveAnswer;
    }
    // An empty answer is what a cancelled dialog returns.
    QString openAnswer, saveAnswer;
    int saveAsked = 0;
    QStringList lastSave;
};

// 15 s is enough here, since the workers only record commands and the tests drive reports by hand.
template <class Pred>
bool waitUntil(Pred pred, std::chrono::milliseconds timeout = std::chrono::seconds(15))
{
    return pumpEventsUntil(pred, timeout);
}

QString q(const std::string& s) { return QString::fromStdString(s); }

// Each test builds the form through make. Tests that loop call TearDown and make again, so each
// pass gets a fresh form and TDM over the same folder.
class MainFormTest : public ::testing::Test {
protected:
    // Writes the settings file (none when content is nullopt) and makes the forms.
    void make(std::optional<std::string> settings, bool withResident = true)
    {
        // With nullopt no settings file is written, so TDM starts from its defaults.
        if (settings)
            dir.write("Omsley.ini", *settings);
        // The firmware file is the three bytes 01 02 FF, which ManualModeVersionsThenProgramming
        // checks in the built image.
        firmware = dir.write("fw.bin", std::string("\x01\x02\xFF", 3));
        // withResident false leaves the resident file missing only if no earlier pass wrote it;
        // StartChecksFirstFailureWinsInBothLanguages deletes it for that reason.
        if (withResident)
            dir.write("ResidentBin.bin", residentBytes());
        dm = std::make_unique<TDM>(dir.path("Omsley.ini"), notifier, ResidentSource{{dir.path("ResidentBin.bin")}, {}});
        dm->LoadSettings();
        MainFDeps deps;
        deps.notifier = &notifier;
        deps.dialogs = &dialogs;
        // The list is read on each call through `this`, so a test can change `ports` after make
        // and the next fill sees the change.
        deps.listPorts = [this] { return ports; };
        deps.portExists = [](const std::string& p) { return !p.empty(); };
        // Workers come from the `workers` factory. They record each command, port and image they
        // are given, and they report only when a test calls their sink.
        deps.flashWorkers = workers.factory();
        deps.programDir = dir.dir();
        form = std::make_unique<TMainF>(*dm, deps);
        form->show();
        QCoreApplication::processEvents();
    }

    void TearDown() override
    {
        // Events are processed after the reset so that objects whose deletion was deferred go
        // before the next make.
        form.reset();
        QCoreApplication::processEvents();
    }

    template <class W>
    W* find(const char* name)
    {
        // A missing child fails the test and returns null. The call that uses it may then crash,
        // which keeps the failing name in the output.
        W* w = form->findChild<W*>(name);
        EXPECT_NE(w, nullptr) << name;
        return w;
    }
    void click(const char* name) { QTest::mouseClick(find<QPushButton>(name), Qt::LeftButton); }
    void activate()
    {
        form->activateWindow();
        // Key tests need an active window. Otherwise the key events and the focus checks do not
        // reach the form's widgets.
        ASSERT_TRUE(QTest::qWaitForWindowActive(form.get()));
    }

    // Builds a complete settings file. `extra` goes after Lang, and a caller that needs to
    // override a key puts its line in front instead.
    std::string settingsFor(const std::string& port, int reset, int lang, const std::string& extra = "")
    {
        return "ComPort=" + port + "\nComRate=115200\nSystemFile=" + dir.path("fw.bin") +
               "\nProtocol=BINR\nResetType=" + std::to_string(reset) + "\nLang=" + std::to_string(lang) + "\n" + extra;
    }

    std::vector<std::string> listTexts()
    {
        std::vector<std::string> out;
        auto* box = find<QListWidget>("LogBox");
        for (int i = 0; i < box->count(); ++i)
            out.push_back(box->item(i)->text().toStdString());
        return out;
    }

    // Screenshots are saved only when TEST_ARTIFACT_DIR is set, so a normal run writes nothing.
    void saveScreenshot(const char* name)
    {
        const QByteArray dirName = qgetenv("TEST_ARTIFACT_DIR");
        if (dirName.isEmpty())
            return;
        QDir().mkpath(QString::fromLocal8Bit(dirName));
        EXPECT_TRUE(form->grab().save(QDir(QString::fromLocal8Bit(dirName)).filePath(name)));
    }

    TempDir dir;
    std::string firmware;
    common::RecordingNotifier notifier;
    StubDialogs dialogs;
    StandInFlashWorkers workers;
    std::vector<std::string> ports;
    std::unique_ptr<TDM> dm;
    std::unique_ptr<TMainF> form;
};

} // namespace

// With no settings file the form shows its defaults: no port, 115200, NMEA, Manual. It saves only
// the keys that have a value, without ComPort or SystemFile. In manual mode the rate and protocol
// boxes are disabled.
TEST_F(MainFormTest, FirstStartWithoutSettingsFile)
{
    make(std::nullopt);
    EXPECT_EQ(find<QComboBox>("PortCombo")->currentText(), "");
    EXPECT_EQ(find<QComboBox>("RateCombo")->currentText(), "115200");
    EXPECT_EQ(find<QComboBox>("ProtCombo")->currentText(), "NMEA");
    EXPECT_EQ(find<QComboBox>("ResetCombo")->currentText(), "Manual");
    EXPECT_FALSE(find<QComboBox>("RateCombo")->isEnabled());
    EXPECT_FALSE(find<QComboBox>("ProtCombo")->isEnabled());
    EXPECT_EQ(find<QLineEdit>("BinFileEdit")->toolTip(), "No data");
    EXPECT_EQ(dir.read("Omsley.ini"), "ComRate=115200\nProtocol=NMEA\nResetType=1\nLang=0\n");
    click("ProgBut");
    // The empty port is caught before any worker is made.
    EXPECT_EQ(notifier.texts(), std::vector<std::string>{"COM port value is empty!"});
    EXPECT_EQ(notifier.boxes()[0].caption, "RX-5813 Firmware Updater");
    QTest::keyClick(find<QLineEdit>("BinFileEdit"), Qt::Key_Return);   // Programming is the default button
    // Return in the file edit presses Programming, which fails again on the empty port: a second
    // box, still no worker.
    EXPECT_EQ(notifier.count(), 2u);
    EXPECT_EQ(workers.count(), 0u);
}

// Lang 0 gives English texts and Lang 1 Russian texts. ResetType 0 selects Auto and leaves the
// rate box enabled, unlike the manual first start above. The window title stays English in both
// languages.
TEST_F(MainFormTest, ControlTextsInBothLanguages)
{
    const struct {
        const char* name;
        const char* english;
        const char* russian;
    } labels[] = {
        {"PortLab", "COM port", "COM порт"},     {"ResetLab", "Reset", "Перезапуск"},
        {"RateLab", "Baud Rate", "Скорость"},    {"ProtLab", "Protocol", "Протокол"},
        {"SysFileLab", "System file", "Файл системы"},
    };
    for (int lang : {0, 1}) {
        SCOPED_TRACE(lang);
        // TearDown and make give each language a fresh form over a rewritten settings file.
        TearDown();
        make(settingsFor("/dev/ttyUSB0", 0, lang));
        for (const auto& l : labels)
            EXPECT_EQ(find<QLabel>(l.name)->text().toStdString(), lang ? l.russian : l.english);
        EXPECT_EQ(find<QPushButton>("ProgBut")->text().toStdString(), lang ? "Запрограммировать" : "Programming");
        EXPECT_EQ(find<QPushButton>("VerCheckBut")->text().toStdString(), lang ? "Запрос версий" : "Versions Info");
        auto* reset = find<QComboBox>("ResetCombo");
        EXPECT_EQ(reset->itemText(0).toStdString(), lang ? "Программный" : "Auto");
        EXPECT_EQ(reset->itemText(1).toStdString(), lang ? "Аппаратный" : "Manual");
        EXPECT_EQ(reset->currentIndex(), 0);
        EXPECT_TRUE(find<QComboBox>("RateCombo")->isEnabled());
        EXPECT_EQ(form->windowTitle(), "RX-5813 Firmware Updater");
        EXPECT_EQ(find<QLineEdit>("BinFileEdit")->text().toStdString(), dir.path("fw.bin"));
        EXPECT_EQ(find<QLineEdit>("BinFileEdit")->toolTip().toStdString(), lang ? "Нет данных" : "No data");
        EXPECT_EQ(find<QComboBox>("PortCombo")->currentText(), "/dev/ttyUSB0");
        EXPECT_FALSE(find<QLabel>("LogoImage")->pixmap().isNull());
        saveScreenshot(lang ? "omsley_main_rus.png" : "omsley_main_eng.png");
    }
}

// Start checks in manual mode, one failing field per case, in both languages. The failing check's
// messages are shown in order, no worker is made, and the settings file is left exactly as it was.
TEST_F(MainFormTest, StartChecksFirstFailureWinsInBothLanguages)
{
    const struct Case {
        const char* name;
        std::string port;
        // The extra lines are put before the base settings, so they override the base keys.
        std::string extraSettings;  // replaces keys (later lines do not count: the first line of a key wins)
        bool resident;
        std::string fileEdit;       // "-": leave as loaded
        std::vector<std::string> english;
        std::vector<std::string> russian;
    } cases[] = {
        {"empty port", "", "", true, "-", {"COM port value is empty!"}, {"Необходимо указать СОМ порт!"}},
        {"empty protocol", "/dev/ttyS0", "Protocol=XYZ\n", true, "-", {"Protocol value is empty!"},
         {"Необходимо указать протокол!"}},
        {"rate not in the list, manual mode", "/dev/ttyS0", "ComRate=14400\n", true, "-",
         {"Baud rate value is empty!"}, {"Необходимо указать скорость!"}},
        {"no resident loader", "/dev/ttyS0", "", false, "-",
         {"File \"" + dir.path("ResidentBin.bin") + "\" not found!", "Error at resident reading!"},
         {"Файл \"" + dir.path("ResidentBin.bin") + "\" не найден!", "Ошибка чтения резидента!"}},
        {"empty file edit", "/dev/ttyS0", "", true, "", {"Incorrect system file path!"},
         {"Необходимо указать файл системы!"}},
        {"missing firmware file", "/dev/ttyS0", "", true, dir.path("nope.bin"),
         {"File \"" + dir.path("nope.bin") + "\" not found!", "Error at system file reading!"},
         {"Файл \"" + dir.path("nope.bin") + "\" не найден!", "Ошибка чтения файла системы !"}},
        {"firmware path names a folder", "/dev/ttyS0", "", true, dir.dir(),
         {"Can`t open \"" + dir.dir() + "\" !", "Error at system file reading!"},
         {"Ошибка открытия файла \"" + dir.dir() + "\" !", "Ошибка чтения файла системы !"}},
    };
    for (const auto& c : cases) {
        for (int lang : {0, 1}) {
            SCOPED_TRACE(std::string(c.name) + (lang ? " ru" : " en"));
            TearDown();
            ::unlink(dir.path("ResidentBin.bin").c_str());
            notifier.clear();
            make(c.extraSettings + settingsFor(c.port, 1, lang), c.resident);
            const std::string before = dir.read("Omsley.ini");
            // "-" leaves the edit as loaded; any other value, even empty, replaces the path.
            if (c.fileEdit != "-")
                find<QLineEdit>("BinFileEdit")->setText(q(c.fileEdit));
            click("ProgBut");
            EXPECT_EQ(notifier.texts(), lang ? c.russian : c.english);
            EXPECT_EQ(workers.count(), 0u);
            EXPECT_FALSE(form->Busy());
            EXPECT_TRUE(find<QPushButton>("ProgBut")->isEnabled());
            // A failed check must not save the settings.
            EXPECT_EQ(dir.read("Omsley.ini"), before);
        }
    }
}

// In manual mode Versions Info makes a worker at once with command 1 and the port closed on the
// form's side. The settings are locked until the final report.
TEST_F(MainFormTest, ManualModeVersionsThenProgramming)
{
    make(settingsFor("/dev/ttyS0", 1, 0));
    click("VerCheckBut");
    ASSERT_EQ(workers.count(), 1u);
    EXPECT_TRUE(form->Busy());
    EXPECT_FALSE(find<QPushButton>("ProgBut")->isEnabled());
    EXPECT_FALSE(find<QComboBox>("PortCombo")->isEnabled());
    ASSERT_TRUE(waitUntil([&] { return listTexts().size() == 2; }));
    EXPECT_EQ(listTexts()[0].rfind("Execution is started - ", 0), 0u);
    // Only the length of the started line is checked, since its time is the clock's. Any HH:MM:SS
    // time has the same length as 12:00:00.
    EXPECT_EQ(listTexts()[0].size(), std::string("Execution is started - 12:00:00").size());
    EXPECT_EQ(listTexts()[1], "  Flashing stand-in: command 1");
    auto made = workers.made()[0];
    EXPECT_EQ(made.commands, std::vector<int>{1});
    EXPECT_EQ(made.comPort, "/dev/ttyS0");
    EXPECT_FALSE(made.clientPortOpen);
    // ImageSum 264 is the sum of the eleven expected bytes: 3 + 2 + 1 + 1 + 2 + 255. The file's
    // three bytes end the image.
    EXPECT_EQ(made.images.SystemImage, (std::vector<std::uint8_t>{3, 0, 0, 0, 2, 1, 0, 0, 1, 2, 0xFF}));
    EXPECT_EQ(made.images.ImageSum, 264u);
    EXPECT_EQ(made.images.ResidentImage, residentBytes());

    // The versions report: settings stay locked, buttons free, not busy.
    TReceiverVersions v;
    v.Firmware = {"2.14", "26/11/09", "12:00:00"};
    // Result 1 is the success code here. The sink call stands for the worker's report and reaches
    // the form as an event, hence the wait.
    workers.lastSink()->ShowVersions(1, v);
    ASSERT_TRUE(waitUntil([&] { return notifier.count() == 1; }));
    EXPECT_EQ(notifier.boxes()[0].text, "Firmware version: 2.14 (26/11/09)");
    EXPECT_EQ(notifier.boxes()[0].icon, common::BoxIcon::Information);
    EXPECT_FALSE(form->Busy());
    EXPECT_TRUE(find<QPushButton>("ProgBut")->isEnabled());
    // After the versions report the settings stay locked, because the worker still holds the
    // receiver.
    EXPECT_FALSE(find<QComboBox>("PortCombo")->isEnabled());

    // Programming reuses the waiting worker: no checks, no new worker, the log stays.
    find<QLineEdit>("BinFileEdit")->setEnabled(true);
    // Emptying the edit proves that no start checks run when the waiting worker is reused.
    find<QLineEdit>("BinFileEdit")->setText("");   // would fail the checks if they ran
    click("ProgBut");
    EXPECT_EQ(workers.count(), 1u);
    // Command 2 goes to the same worker, after its command 1.
    EXPECT_EQ(workers.made()[0].commands, (std::vector<int>{1, 2}));
    EXPECT_TRUE(form->Busy());
    ASSERT_TRUE(waitUntil([&] { return listTexts().size() == 3; }));

    // The final report ends it.
    workers.lastSink()->FinalReport(1, v);
    ASSERT_TRUE(waitUntil([&] { return notifier.count() == 2; }));
    EXPECT_EQ(notifier.boxes()[1].text, "Execution is successfully completed\r\rFirmware version: 2.14 (26/11/09)");
    // The final report stops the worker and frees the settings, and the form returns to Idle.
    EXPECT_TRUE(workers.made()[0].stopped);
    EXPECT_FALSE(form->Busy());
    EXPECT_TRUE(find<QComboBox>("PortCombo")->isEnabled());
    EXPECT_EQ(form->state(), TMainF::State::Idle);
}

// A failed result code shows a text built from the result instead of the versions. A failed
// versions report stops the worker, so the next Programming makes a new one.
TEST_F(MainFormTest, FailedReportsShowTheResultText)
{
    for (int lang : {0, 1}) {
        TearDown();
        notifier.clear();
        make(settingsFor("/dev/ttyS0", 1, lang));
        const std::size_t before = workers.count();
        click("VerCheckBut");
        ASSERT_EQ(workers.count(), before + 1);
        // Result 0 shows the plain "Error".
        workers.lastSink()->ShowVersions(0, {});
        ASSERT_TRUE(waitUntil([&] { return notifier.count() == 1; }));
        EXPECT_EQ(notifier.boxes()[0].text, lang ? "Ошибка" : "Error");
        EXPECT_TRUE(workers.made().back().stopped);
        EXPECT_EQ(form->state(), TMainF::State::Idle);

        click("ProgBut");   // a new worker now, since the old one was stopped
        ASSERT_EQ(workers.count(), before + 2);
        ProgressSink* sink = workers.lastSink();
        // Result 4 gives the flash-erase error text, with no icon, unlike the success box.
        sink->FinalReport(4, {});
        ASSERT_TRUE(waitUntil([&] { return notifier.count() == 2; }));
        EXPECT_EQ(notifier.boxes()[1].text, lang ? "Ошибка: Ошибка стирания flash памяти" : "Error at flash erasing");
        EXPECT_EQ(notifier.boxes()[1].icon, common::BoxIcon::None);
    }
}

// A focused button takes Enter itself; Enter anywhere else presses
// Programming, the form's default button.
TEST_F(MainFormTest, EnterPressesTheFocusedButton)
{
    // `commands` empty means that no worker may start. `browsed` is whether the file edit ends up
    // holding the browsed file.
    const struct {
        const char* focus;
        std::vector<int> commands;  // of the worker started, none when empty
        bool browsed;
    } cases[] = {
        {"VerCheckBut", {1}, false}, {"ProgBut", {2}, false},      {"BinFileEdit", {2}, false},
        {"LogBox", {2}, false},      {"BinFileBrowse", {}, true},
    };
    for (const auto& c : cases) {
        // Return and the keypad's Enter must act the same.
        for (auto key : {Qt::Key_Return, Qt::Key_Enter}) {
            SCOPED_TRACE(::testing::Message() << c.focus << ", key " << key);
            TearDown();
            make(settingsFor("/dev/ttyS0", 1, 0));
            const std::string other = dir.write("other.bin", std::string("xyz"));
            dialogs.openAnswer = q(other);
            activate();
            find<QWidget>(c.focus)->setFocus();
            // The focus is checked first, so that a failure points at the focus and not at the
            // key's effect.
            ASSERT_EQ(QApplication::focusWidget(), find<QWidget>(c.focus));
            const std::size_t before = workers.count();
            QTest::keyClick(QApplication::focusWidget(), key);
            if (c.commands.empty()) {
                EXPECT_EQ(workers.count(), before);
            } else {
                ASSERT_EQ(workers.count(), before + 1);
                EXPECT_EQ(workers.made().back().commands, c.commands);
            }
            EXPECT_EQ(find<QLineEdit>("BinFileEdit")->text() == q(other), c.browsed);
        }
    }
}

// A held Return starts nothing again: with the focus back on Programming
// after a run (or in the file edit), the key's repeats, marked by Qt or not,
// press nothing; a new press starts the next run.
TEST_F(MainFormTest, AHeldReturnStartsNothingAgain)
{
    // sendRepeats sends a run of repeated Return events and returns the time reached. Times only
    // grow, so each event is later than the one before it.
    make(settingsFor("/dev/ttyS0", 1, 0));
    activate();
    ulong time = 1000;
    for (const char* focus : {"ProgBut", "BinFileEdit"}) {
        SCOPED_TRACE(focus);
        find<QWidget>(focus)->setFocus();
        const std::size_t before = workers.count();
        // Repeats of a key whose press the form never saw must not start a run, whether Qt marks
        // them as repeats or not.
        time = common::testing::sendRepeats(Qt::Key_Return, time, 10);
        EXPECT_EQ(workers.count(), before);

        // A fresh press and release 500 ms later does start command 2.
        common::testing::sendKey(QEvent::KeyPress, Qt::Key_Return, time + 500);
        common::testing::sendKey(QEvent::KeyRelease, Qt::Key_Return, time + 600);
        ASSERT_EQ(workers.count(), before + 1);
        EXPECT_EQ(workers.made().back().commands, std::vector<int>{2});
        // Repeats during the run press nothing. After the final report the focus may be back on
        // Programming, where a repeat would otherwise start a new run.
        time = common::testing::sendRepeats(Qt::Key_Return, time + 1300, 10);
        workers.lastSink()->FinalReport(1, {});
        ASSERT_TRUE(waitUntil([&] { return form->state() == TMainF::State::Idle; }));
        // A 2 s gap separates the next pass's key events from this pass's.
        time += 2000;
    }
    // Two passes, one run each.
    EXPECT_EQ(workers.count(), 2u);
}

// Starting a run with a new firmware path rewrites the settings. The keys keep their order, only
// SystemFile changes, and the unknown Extra key is kept.
TEST_F(MainFormTest, ChangingOnlyTheFirmwareFileSavesIt)
{
    make(settingsFor("/dev/ttyS0", 1, 0, "Extra=kept\n"));
    const std::string other = dir.write("other.bin", std::string("xyz"));
    find<QLineEdit>("BinFileEdit")->setText(q(other));
    click("ProgBut");
    ASSERT_EQ(workers.count(), 1u);
    EXPECT_EQ(dir.read("Omsley.ini"), "ComPort=/dev/ttyS0\nComRate=115200\nSystemFile=" + other +
                                          "\nProtocol=BINR\nResetType=1\nLang=0\nExtra=kept\n");
}

// Linux paths may be far longer than the old edit box's 255 characters.
TEST_F(MainFormTest, AFirmwarePathOver255CharactersIsKeptWhole)
{
    // Six folders of 60 characters each make a path of over 360 characters. Both the settings and
    // the file dialog must keep it whole.
    std::string folder;
    for (int i = 0; i < 6; ++i)
        folder += "/" + std::string(60, char('a' + i));
    std::filesystem::create_directories(dir.dir() + folder);
    const std::string longPath = dir.write(folder.substr(1) + "/fw.bin", std::string("\x01\x02\xFF", 3));
    ASSERT_GT(longPath.size(), 300u);
    for (bool browse : {false, true}) {
        SCOPED_TRACE(browse ? "chosen in the file dialog" : "from the settings");
        if (browse) {
            make(settingsFor("/dev/ttyS0", 1, 0));
            dialogs.openAnswer = q(longPath);
            // In the browse pass, make runs without TearDown because the previous pass ended with
            // form.reset. The worker from the first pass is still counted, hence 2 below.
            QTest::mouseClick(find<QToolButton>("BinFileBrowse"), Qt::LeftButton);
        } else {
            const std::string base = settingsFor("/dev/ttyS0", 1, 0);
            make(base.substr(0, base.find("SystemFile=")) + "SystemFile=" + longPath + base.substr(base.find("\nProtocol")));
        }
        EXPECT_EQ(find<QLineEdit>("BinFileEdit")->text().toStdString(), longPath);
        click("ProgBut");
        // No start check fails on the long path.
        EXPECT_EQ(notifier.texts(), std::vector<std::string>{});
        ASSERT_EQ(workers.count(), browse ? 2u : 1u);
        EXPECT_EQ(dm->Sets.SystemFile, longPath);
        EXPECT_NE(dir.read("Omsley.ini").find("SystemFile=" + longPath + "\n"), std::string::npos);
        form.reset();
    }
}

// SaveAsButClick does nothing while the log is empty or a run is busy. Otherwise it asks for a
// file in the program folder and writes savedLogText. Closing asks a Yes/No question only while
// busy, with No as the default.
TEST_F(MainFormTest, LogSaveAndCloseQuestion)
{
    make(settingsFor("/dev/ttyS0", 1, 0));
    dialogs.saveAnswer = q(dir.path("saved.txt"));
    // Empty log: no dialog.
    form->SaveAsButClick();   // empty log: nothing
    EXPECT_EQ(dialogs.saveAsked, 0);

    click("ProgBut");
    ASSERT_TRUE(waitUntil([&] { return listTexts().size() == 2; }));
    // Busy: no dialog either.
    form->SaveAsButClick();   // busy: nothing
    EXPECT_EQ(dialogs.saveAsked, 0);

    // Busy: closing asks; No keeps the form and the worker.
    notifier.queueAnswer(common::BoxResult::No);
    EXPECT_FALSE(form->close());
    ASSERT_EQ(notifier.count(), 1u);
    const auto question = notifier.boxes()[0];
    EXPECT_EQ(question.caption, "Warning");
    EXPECT_EQ(question.text, "Execution in process! If you stop execution,\rthe software of the navigating receiver "
                             "will be spoilt!\rStop execution?");
    EXPECT_EQ(question.buttons, common::BoxButtons::YesNo);
    EXPECT_EQ(question.defaultButton, common::BoxResult::No);
    EXPECT_EQ(question.icon, common::BoxIcon::Warning);
    EXPECT_TRUE(form->isVisible());
    EXPECT_FALSE(workers.made()[0].stopped);

    // The progress line is appended as "  Programming - 49%" because the last line does not start
    // with the step text.
    workers.lastSink()->AddLog({"  Programming", "49%"});
    workers.lastSink()->FinalReport(1, {});
    ASSERT_TRUE(waitUntil([&] { return notifier.count() == 2; }));
    form->SaveAsButClick();
    ASSERT_EQ(dialogs.saveAsked, 1);
    // The dialog opens in the program folder with "log.txt" as the name, "*.txt" as the filter and
    // "txt" as the suffix.
    EXPECT_EQ(dialogs.lastSave, (QStringList{q(dir.dir()), "log.txt", "*.txt", "txt"}));
    const auto lines = listTexts();
    // Manual mode is written as "Reset = manual", and the file as its bare name.
    EXPECT_EQ(dir.read("saved.txt"), "Com port = /dev/ttyS0\r\nReset = manual\r\nBaud rate = 115200\r\nProtocol = BINR\r\n"
                                     "File = fw.bin\r\nFWU ver = 2.3.0.1\r\n---------------------------------\r\n" +
                                         lines[0] + "\r\n  Flashing stand-in: command 2\r\n  Programming - 49%\r\n");

    // A file that cannot be written: a message, no crash.
    dialogs.saveAnswer = q(dir.path("no-such-folder/log.txt"));
    // The folder does not exist, so the write fails and a "Can`t open" box is shown.
    form->SaveAsButClick();
    EXPECT_EQ(notifier.texts().back(), "Can`t open \"" + dir.path("no-such-folder/log.txt") + "\" !");

    // Not busy: closing asks nothing.
    const std::size_t boxes = notifier.count();
    // Not busy any more, so close() asks no question.
    EXPECT_TRUE(form->close());
    EXPECT_EQ(notifier.count(), boxes);
}

// The settings file and a saved log: a save that fails or is cut short leaves
// the previous file whole and no temporary beside it.
TEST_F(MainFormTest, SavesThatFailOrAreCutShortKeepTheOldFiles)
{
    // A run is finished first, so the log has lines to save and the form is not busy.
    make(settingsFor("/dev/ttyS0", 1, 0));
    click("ProgBut");
    ASSERT_TRUE(waitUntil([&] { return listTexts().size() == 2; }));
    workers.lastSink()->FinalReport(1, {});
    ASSERT_TRUE(waitUntil([&] { return notifier.count() == 1; }));
    dir.write("saved.txt", std::string("the log saved before\r\n"));
    dialogs.saveAnswer = q(dir.path("saved.txt"));
    // ComPort is changed so that a save that went through would differ from the old file.
    dm->Sets.ComPort = "/dev/ttyUSB7";
    // Returns whether the action showed a box. A log save succeeds only when no box appears.
    const auto boxShown = [this](const std::function<void()>& action) {
        const std::size_t before = notifier.count();
        action();
        return notifier.count() > before;
    };
    const struct {
        const char* name;
        const char* file;
        std::function<bool()> save;
    } savers[] = {
        {"settings", "Omsley.ini", [&] { return dm->SaveSettings(); }},
        {"log", "saved.txt", [&] { return !boxShown([&] { form->SaveAsButClick(); }); }},
    };
    // The folder listing taken before the faults must match after each fault, so no temporary file
    // is left behind.
    const auto entries = common::testing::folderEntries(dir.dir());
    for (const auto& saver : savers) {
        const std::string old = dir.read(saver.file);
        for (auto fault : common::testing::kSaveFaults) {
            SCOPED_TRACE(std::string(saver.name) + ", " + common::testing::faultName(fault));
            // expectSaveStoppedBy makes the save fail with the given fault. Afterwards the old
            // file must be unchanged and the folder as before.
            common::testing::expectSaveStoppedBy(fault, saver.save);
            EXPECT_EQ(dir.read(saver.file), old);
            EXPECT_EQ(common::testing::folderEntries(dir.dir()), entries);
        }
    }
    // Unhindered, both go through.
    EXPECT_TRUE(dm->SaveSettings());
    EXPECT_NE(dir.read("Omsley.ini").find("ComPort=/dev/ttyUSB7\n"), std::string::npos);
    form->SaveAsButClick();
    EXPECT_EQ(dir.read("saved.txt").rfind("Com port = ", 0), 0u);
    EXPECT_EQ(common::testing::folderEntries(dir.dir()), entries);
}

// Lang 1 gives the Russian caption and question. Yes stops the worker at once and the form is no
// longer busy.
TEST_F(MainFormTest, CloseWhileBusyYesStopsTheWorkerInRussian)
{
    make(settingsFor("/dev/ttyS0", 1, 1));
    click("ProgBut");
    notifier.queueAnswer(common::BoxResult::Yes);
    EXPECT_TRUE(form->close());
    ASSERT_EQ(notifier.count(), 1u);
    EXPECT_EQ(notifier.boxes()[0].caption, "Внимание");
    EXPECT_EQ(notifier.boxes()[0].text,
              "Выполняется программирование! В случае остановки процесса\rпрограммное обеспечение навигационного "
              "приемника будет испорчено!\rВы действительно хотите прервать процесс ?");
    EXPECT_TRUE(workers.made()[0].stopped);
    EXPECT_FALSE(form->Busy());
}

// ---- Auto mode against the simulated receiver ----

TEST_F(MainFormTest, AutoModeAnsweredHandsTheCommandToTheWorker)
{
    // Auto mode against the simulated BINR receiver at 115200. The form is Connecting but not busy
    // until the receiver answers. Then it makes a worker with command 2 and hands over the port
    // already open.
    for (int lang : {0, 1}) {
        SCOPED_TRACE(lang);
        sim::ReceiverSim::Config cfg;
        cfg.firmware = sim::ReceiverSim::Firmware::Binr;
        cfg.rate = 115200;
        sim::ReceiverSim receiver(cfg);
        receiver.Start();
        TearDown();
        notifier.clear();
        make(settingsFor(receiver.SlavePath(), 0, lang));
        const std::size_t before = workers.count();
        click("ProgBut");
        // The connection step runs on the form's side, before any worker exists.
        EXPECT_EQ(form->state(), TMainF::State::Connecting);
        EXPECT_FALSE(form->Busy());
        EXPECT_FALSE(find<QPushButton>("ProgBut")->isEnabled());
        ASSERT_TRUE(waitUntil([&] { return workers.count() == before + 1; }));
        const auto made = workers.made().back();
        EXPECT_EQ(made.commands, std::vector<int>{2});
        // The port opened for detection is handed to the worker rather than reopened by it.
        EXPECT_TRUE(made.clientPortOpen);
        EXPECT_EQ(made.comPort, receiver.SlavePath());
        EXPECT_TRUE(form->Busy());
        ASSERT_GE(listTexts().size(), 2u);
        EXPECT_EQ(listTexts()[1], lang ? "  Подключение по протоколу BINR - выполнено" : "  BINR connecting - done");
        EXPECT_EQ(notifier.texts(), std::vector<std::string>{});
        // Yes is queued in case the close asks, because the worker is still busy.
        notifier.queueAnswer(common::BoxResult::Yes);
        form->close();
    }
}

// With answerOnAttempt 0 the simulator never answers here. Detection ends with "Receiver not
// answer!", a failed connecting line and the settings unlocked.
TEST_F(MainFormTest, AutoModeSilentReceiver)
{
    for (int lang : {0, 1}) {
        SCOPED_TRACE(lang);
        sim::ReceiverSim::Config cfg;
        cfg.firmware = sim::ReceiverSim::Firmware::Nmea;
        cfg.answerOnAttempt = 0;
        sim::ReceiverSim receiver(cfg);
        receiver.Start();
        TearDown();
        notifier.clear();
        make("ComPort=" + receiver.SlavePath() + "\nComRate=115200\nSystemFile=" + dir.path("fw.bin") +
             "\nProtocol=NMEA\nResetType=0\nLang=" + std::to_string(lang) + "\n");
        click("VerCheckBut");
        // The generation names the client used for this attempt. Events that carry it after the
        // attempt ends must be ignored.
        const std::uint64_t generation = form->clientGeneration();
        ASSERT_TRUE(waitUntil([&] { return notifier.count() == 1; }));
        EXPECT_EQ(notifier.boxes()[0].text, lang ? "Приемник не отвечает!" : "Receiver not answer!");
        EXPECT_EQ(listTexts().back(), lang ? "  Подключение по протоколу NMEA - ошибка (нет ответа)"
                                           : "  NMEA connecting - not answer");
        EXPECT_TRUE(find<QPushButton>("ProgBut")->isEnabled());
        EXPECT_TRUE(find<QComboBox>("PortCombo")->isEnabled());
        EXPECT_FALSE(form->Busy());
        // A late answer of that client is ignored.
        QCoreApplication::postEvent(form.get(), new ReceiverEvent(WM_RECEIVER_ANSWERED, generation));
        QCoreApplication::processEvents();
        EXPECT_EQ(workers.count(), 0u);
        EXPECT_EQ(form->state(), TMainF::State::Idle);
    }
}

// portExists accepts any nonempty path, so the failure comes from opening the port. It gives one
// box and no log line.
TEST_F(MainFormTest, AutoModePortDoesNotOpen)
{
    make(settingsFor("/dev/omsley-no-such-port", 0, 0));
    click("ProgBut");
    EXPECT_EQ(notifier.texts(), std::vector<std::string>{"Could not open /dev/omsley-no-such-port!"});
    EXPECT_EQ(form->state(), TMainF::State::Idle);
    EXPECT_TRUE(listTexts().empty());
    EXPECT_TRUE(find<QPushButton>("ProgBut")->isEnabled());
}

// While Connecting, close() asks nothing, since no worker runs, and the form goes back to Idle.
TEST_F(MainFormTest, ClosingWhileConnectingAsksNothing)
{
    sim::ReceiverSim::Config cfg;
    cfg.answerOnAttempt = 0;
    sim::ReceiverSim receiver(cfg);
    receiver.Start();
    make(settingsFor(receiver.SlavePath(), 0, 0));
    click("ProgBut");
    ASSERT_EQ(form->state(), TMainF::State::Connecting);
    const std::uint64_t generation = form->clientGeneration();
    EXPECT_TRUE(form->close());
    EXPECT_EQ(notifier.count(), 0u);
    EXPECT_EQ(form->state(), TMainF::State::Idle);
    // Events of the freed client change nothing.
    QCoreApplication::postEvent(form.get(), new ReceiverEvent(WM_RECEIVER_ANSWERED, generation));
    QCoreApplication::postEvent(form.get(), new ReceiverEvent(WM_RECEIVER_SILENT, generation));
    QCoreApplication::processEvents();
    EXPECT_EQ(workers.count(), 0u);
    EXPECT_EQ(notifier.count(), 0u);
}

// PortComboEnter fills the box again from listPorts. The current port stays selected when it is
// listed. When it is not listed, no item is selected (index -1).
TEST_F(MainFormTest, PortListFilledWhenTheBoxIsEntered)
{
    make(settingsFor("/dev/ttyUSB1", 0, 0));
    ports = {"/dev/ttyS0", "/dev/ttyUSB0", "/dev/ttyUSB1"};
    form->PortComboEnter();
    auto* combo = find<QComboBox>("PortCombo");
    ASSERT_EQ(combo->count(), 3);
    EXPECT_EQ(combo->currentText(), "/dev/ttyUSB1");
    // WaitPortPanel is hidden once the box has been filled.
    EXPECT_FALSE(find<QLabel>("WaitPortPanel")->isVisible());
    ports = {"/dev/ttyS0"};
    form->PortComboEnter();
    EXPECT_EQ(combo->count(), 1);
    EXPECT_EQ(combo->currentIndex(), -1);
}

// A typed device path is kept as typed, never completed to a listed one.
TEST_F(MainFormTest, TypedPortPathIsKeptAsTyped)
{
    make(settingsFor("/dev/ttyUSB0", 1, 0));
    ports = {"/dev/ttyS10", "/dev/ttyUSB0"};
    form->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(form.get()));
    auto* combo = find<QComboBox>("PortCombo");
    // "/dev/ttyS1" is a prefix of a listed port and "/dev/ttyusb0" differs from one only in case.
    // Neither may be replaced by the listed port.
    for (const char* typed : {"/dev/ttyS1", "/dev/ttyusb0"}) {
        SCOPED_TRACE(typed);
        combo->setFocus();
        combo->clearEditText();
        QTest::keyClicks(combo, typed);
        find<QPushButton>("VerCheckBut")->setFocus();  // the entry ends as the focus moves on
        EXPECT_EQ(combo->currentText().toStdString(), typed);
    }
}

// ---- about form ----

TEST_F(MainFormTest, AboutFormLanguageChoiceIsSavedForTheNextStart)
{
    // Choosing a language in the about form saves it to the settings at once. It does not change
    // dm->RussianUI or the main form, which stays English until the next start.
    make(settingsFor("/dev/ttyS0", 1, 0));
    TAboutF about(*dm, ProgramFileInfo(), form.get());
    about.show();
    QCoreApplication::processEvents();
    EXPECT_EQ(about.windowTitle(), "About");
    EXPECT_EQ(about.findChild<QLabel*>("ProgNameLab")->text(), "RX-5813 Firmware Updater");
    EXPECT_EQ(about.findChild<QLabel*>("VersionInfoLab")->text(), "2.3 (build 0.1)");
    EXPECT_EQ(about.findChild<QLabel*>("VerLab")->text(), "Version:");
    // The OK button's text is the same in both languages.
    EXPECT_EQ(about.findChild<QPushButton*>("sBitBtn1")->text().toStdString(), "ОК");
    auto* lang = about.findChild<QComboBox*>("LangCombo");
    EXPECT_EQ(lang->currentText(), "Eng");
    const std::string before = dir.read("Omsley.ini");
    EXPECT_EQ(before.find("Lang=1"), std::string::npos);

    lang->setCurrentIndex(1);
    // Setting index 1 of LangCombo stands for the user choosing Rus.
    EXPECT_NE(dir.read("Omsley.ini").find("Lang=1\n"), std::string::npos);
    EXPECT_FALSE(dm->RussianUI);
    EXPECT_EQ(find<QLabel>("PortLab")->text(), "COM port");
    about.hide();

    // Showing the form again selects the saved choice without saving: a save
    // would now fail with a message, since the file is gone.
    ::unlink(dir.path("Omsley.ini").c_str());
    about.show();
    QCoreApplication::processEvents();
    EXPECT_EQ(lang->currentText(), "Rus");
    EXPECT_EQ(notifier.count(), 0u);
}

// With AbsentFileInfo, the name and version labels are empty. Lang 1 gives the Russian title,
// labels and choice.
TEST_F(MainFormTest, AboutFormInRussianAndWithoutVersionInformation)
{
    make(settingsFor("/dev/ttyS0", 1, 1));
    TAboutF about(*dm, AbsentFileInfo(), form.get());
    about.show();
    QCoreApplication::processEvents();
    EXPECT_EQ(about.windowTitle().toStdString(), "О программе");
    EXPECT_EQ(about.findChild<QLabel*>("VerLab")->text().toStdString(), "Версия:");
    EXPECT_EQ(about.findChild<QLabel*>("ProgNameLab")->text(), "");
    EXPECT_EQ(about.findChild<QLabel*>("VersionInfoLab")->text(), "");
    EXPECT_EQ(about.findChild<QComboBox*>("LangCombo")->currentText(), "Rus");
}

// ---- an empty firmware file, a port that goes away, closing on a held line ----

// Programming a 0-byte file would erase the receiver and write nothing: refused
// before anything is sent, in either mode; Versions Info still works.
TEST_F(MainFormTest, AnEmptyFirmwareFileIsRefusedBeforeAnythingIsSent)
{
    // Every mode and language: an empty firmware file is refused at Programming with one box. No
    // worker is made, the settings are not saved and the receiver hears nothing.
    for (int reset : {0, 1}) {
        for (int lang : {0, 1}) {
            SCOPED_TRACE(std::string(reset ? "manual" : "auto") + (lang ? " ru" : " en"));
            sim::ReceiverSim receiver(sim::ReceiverSim::Config{});
            receiver.Start();
            TearDown();
            notifier.clear();
            const std::string empty = dir.write("empty.bin", std::string());
            make(settingsFor(receiver.SlavePath(), reset, lang));
            find<QLineEdit>("BinFileEdit")->setText(q(empty));
            const std::string before = dir.read("Omsley.ini");
            const std::size_t made = workers.count();
            click("ProgBut");
            EXPECT_EQ(notifier.texts(), std::vector<std::string>{lang ? "Файл \"" + empty + "\" пуст!"
                                                                      : "File \"" + empty + "\" is empty!"});
            EXPECT_EQ(workers.count(), made);
            EXPECT_EQ(form->state(), TMainF::State::Idle);
            EXPECT_TRUE(find<QPushButton>("ProgBut")->isEnabled());
            EXPECT_EQ(dir.read("Omsley.ini"), before);
            // 100 ms gives any bytes written to the port time to reach the simulator before Heard
            // is checked.
            QThread::msleep(100);
            EXPECT_TRUE(receiver.Heard().empty());

            notifier.clear();
            // Versions Info only reads from the receiver, so the empty file does not block it. In
            // manual mode it makes a worker with command 1; in auto mode the form is left
            // Connecting.
            click("VerCheckBut");   // reads only: the empty file is no matter
            EXPECT_EQ(notifier.count(), 0u);
            EXPECT_NE(form->state(), TMainF::State::Idle);
            if (reset == 1) {
                EXPECT_EQ(workers.made().back().commands, std::vector<int>{1});
            }
            // Yes is queued only when close() will ask.
            if (form->Busy())
                notifier.queueAnswer(common::BoxResult::Yes);
            form->close();
        }
    }
}

// The reused worker path also checks for an empty file. The form stays in VersionsShown, with the
// waiting worker at command 1 only.
TEST_F(MainFormTest, AnEmptyFirmwareFileIsRefusedAfterVersionsInfoToo)
{
    const std::string empty = dir.write("empty.bin", std::string());
    make(settingsFor("/dev/ttyS0", 1, 0));
    find<QLineEdit>("BinFileEdit")->setText(q(empty));
    click("VerCheckBut");
    ASSERT_EQ(workers.count(), 1u);
    workers.lastSink()->ShowVersions(1, {});
    ASSERT_TRUE(waitUntil([&] { return notifier.count() == 1; }));
    click("ProgBut");   // the waiting worker would erase for nothing
    EXPECT_EQ(notifier.texts().back(), "File \"" + empty + "\" is empty!");
    EXPECT_EQ(workers.made()[0].commands, std::vector<int>{1});
    EXPECT_EQ(form->state(), TMainF::State::VersionsShown);
    EXPECT_FALSE(form->Busy());
    EXPECT_TRUE(find<QPushButton>("ProgBut")->isEnabled());
}

// Losing the port while detecting gives the port-lost box and log line within 2 s. The form
// returns to Idle, the settings are unlocked, and no worker is made.
TEST_F(MainFormTest, AutoModePortLostWhileConnecting)
{
    using Clock = std::chrono::steady_clock;
    for (int lang : {0, 1}) {
        SCOPED_TRACE(lang);
        sim::ReceiverSim::Config cfg;
        cfg.answerOnAttempt = 0;
        sim::ReceiverSim receiver(cfg);
        receiver.Start();
        TearDown();
        notifier.clear();
        make(settingsFor(receiver.SlavePath(), 0, lang));
        click("ProgBut");
        ASSERT_EQ(form->state(), TMainF::State::Connecting);
        const auto lostAt = Clock::now();
        // The receiver never answers, so the only way out of Connecting is the port loss.
        receiver.Vanish();
        ASSERT_TRUE(waitUntil([&] { return notifier.count() == 1; }));
        EXPECT_LT(Clock::now() - lostAt, std::chrono::seconds(2));  // room for a loaded machine
        EXPECT_EQ(notifier.boxes()[0].text,
                  lang ? "Ошибка: Потеряна связь с портом" : "Error: connection with the port is lost");
        EXPECT_EQ(listTexts().back(), lang ? "  Подключение по протоколу BINR - ошибка (потеря связи с портом)"
                                           : "  BINR connecting - port lost");
        EXPECT_EQ(form->state(), TMainF::State::Idle);
        EXPECT_TRUE(find<QPushButton>("ProgBut")->isEnabled());
        EXPECT_TRUE(find<QComboBox>("PortCombo")->isEnabled());
        EXPECT_EQ(workers.count(), 0u);
    }
}

// A receiver that holds the line takes none of the detection requests: closing
// must not wait for them to leave.
TEST_F(MainFormTest, ClosingWhileConnectingOnAHeldLineReturnsAtOnce)
{
    using Clock = std::chrono::steady_clock;
    // With HoldLine the simulator takes none of the detection requests, so they stay queued on the
    // port. The protocol line is put first so that it overrides the BINR in the base settings.
    for (const char* protocol : {"BINR", "NMEA"}) {
        SCOPED_TRACE(protocol);
        sim::ReceiverSim::Config cfg;
        cfg.answerOnAttempt = 0;
        sim::ReceiverSim receiver(cfg);
        receiver.HoldLine(true);
        receiver.Start();
        TearDown();
        notifier.clear();
        make("Protocol=" + std::string(protocol) + "\n" + settingsFor(receiver.SlavePath(), 0, 0));
        click("ProgBut");
        ASSERT_EQ(form->state(), TMainF::State::Connecting);
        // The predicate is never true, so this just runs the event loop for 100 ms while requests
        // queue up.
        waitUntil([] { return false; }, std::chrono::milliseconds(100));
        const auto t0 = Clock::now();
        // close() must return without waiting for the queued requests to be written.
        EXPECT_TRUE(form->close());
        const auto took = Clock::now() - t0;
        // Waiting for the queued requests to go out took over 1.5 s; a loaded
        // machine alone stays well under a second.
        EXPECT_LT(took, std::chrono::milliseconds(1000))
            << std::chrono::duration_cast<std::chrono::milliseconds>(took).count() << " ms";
        EXPECT_EQ(notifier.count(), 0u);
        // The simulator took none of the requests, since the line was held throughout.
        EXPECT_TRUE(receiver.Heard().empty());
    }
}
