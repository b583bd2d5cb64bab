#include "ui/CloseGuard.h"

#include "ui/DialogTemplate.h"

#include <QApplication>
#include <QCloseEvent>
#include <QDialog>
#include <QFileDialog>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMessageBox>
#include <QMouseEvent>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <QWindow>

#include <gtest/gtest.h>

#include <memory>

using namespace common::ui;
using namespace std::chrono_literals;
using K = ControlKind;

namespace {

// The window beneath: a default button that holds the focus, as Programming
// does, and an edit to type into.
constexpr int kProgramming = 1001;
constexpr int kEdit = 1002;
constexpr ControlSpec kBeneath[] = {
    {K::PushButton, "Programming", kProgramming, 10, 10, 80, 14, Style::DefaultButton},
    {K::Edit, "", kEdit, 10, 40, 80, 12},
};
constexpr DialogSpec kBeneathTemplate{"Beneath", "Arial", 9, 200, 100, kBeneath};

enum class Press { Return, Space, Escape, Click };
enum class Above { Box, Dialog };

const char* name(Press p)
{
    switch (p) {
    case Press::Return: return "Return";
    case Press::Space: return "Space";
    case Press::Escape: return "Escape";
    case Press::Click: return "Click";
    }
    return "?";
}

// A key let go and pressed again by hand never shares a time stamp with its
// release, as a held key's repeat does.
ulong keyTime = 1000;

void keyClick(QWindow* window, int key)
{
    const bool typed = key == Qt::Key_Space || (key >= Qt::Key_0 && key <= Qt::Key_Z);
    const QString text = typed ? QString(QChar(key)).toLower() : QString();
    for (QEvent::Type type : {QEvent::KeyPress, QEvent::KeyRelease}) {
        QKeyEvent event(type, key, Qt::NoModifier, text);
        event.setTimestamp(keyTime += 40);
        QApplication::sendEvent(window, &event);
    }
}

// Every press goes to a window as X hands it in: a key to the window's focus
// widget, a click at a spot of the window.
void press(QWidget* on, Press how)
{
    QWindow* window = on->window()->windowHandle();
    ASSERT_NE(window, nullptr);
    switch (how) {
    case Press::Return: keyClick(window, Qt::Key_Return); break;
    case Press::Space: keyClick(window, Qt::Key_Space); break;
    case Press::Escape: keyClick(window, Qt::Key_Escape); break;
    case Press::Click:
        QTest::mouseClick(window, Qt::LeftButton, {}, on->mapTo(on->window(), on->rect().center()));
        break;
    }
}

class CloseGuardTest : public ::testing::Test {
protected:
    std::chrono::steady_clock::time_point now = std::chrono::steady_clock::time_point{} + 1h;
    CloseGuard guard{[this] { return now; }};
    QDialog beneath;
    Controls controls = buildDialog(&beneath, kBeneathTemplate);
    QPushButton* programming = controls.get<QPushButton>(kProgramming);
    int pressed = 0;

    void SetUp() override
    {
        QObject::connect(programming, &QPushButton::clicked, [this] { ++pressed; });
        beneath.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&beneath));
        programming->setFocus();
        now += CloseGuard::kHold;  // read before it is used
    }

    // A box or a dialog over the window, with the button that closes it focused.
    std::unique_ptr<QDialog> above(Above kind, QPushButton*& closer)
    {
        std::unique_ptr<QDialog> d;
        if (kind == Above::Box) {
            auto box = std::make_unique<QMessageBox>(QMessageBox::Information, "Versions",
                                                     "Firmware version: 2.14", QMessageBox::Ok, &beneath);
            closer = qobject_cast<QPushButton*>(box->button(QMessageBox::Ok));
            d = std::move(box);
        } else {
            d = std::make_unique<QDialog>(&beneath);
            d->setWindowTitle("Tool");
            closer = new QPushButton("CLOSE", d.get());
            closer->setDefault(true);
            QObject::connect(closer, &QPushButton::clicked, d.get(), &QDialog::reject);
        }
        d->show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(d.get()));
        closer->setFocus();
        now += CloseGuard::kHold;
        return d;
    }
};

struct CloseCase {
    Above above;
    Press closedBy;
    Press second;
    std::chrono::milliseconds after;  // from the close to the second press
    bool acts;
};

std::ostream& operator<<(std::ostream& os, const CloseCase& c)
{
    return os << (c.above == Above::Box ? "box" : "dialog") << " closed by " << name(c.closedBy) << ", "
              << name(c.second) << " " << c.after.count() << " ms later";
}

std::vector<CloseCase> closeCases()
{
    std::vector<CloseCase> cases;
    for (Above above : {Above::Box, Above::Dialog})
        for (Press closedBy : {Press::Return, Press::Space, Press::Click})
            for (Press second : {Press::Return, Press::Space, Press::Click}) {
                cases.push_back({above, closedBy, second, 80ms, false});
                cases.push_back({above, closedBy, second, 499ms, false});
                cases.push_back({above, closedBy, second, 500ms, true});
                cases.push_back({above, closedBy, second, 2s, true});
            }
    return cases;
}

class CloseGuardCases : public CloseGuardTest, public ::testing::WithParamInterface<CloseCase> {};

} // namespace

TEST_P(CloseGuardCases, TheSecondPressActsOnlyAfterHalfASecond)
{
    const CloseCase& c = GetParam();
    QPushButton* closer = nullptr;
    auto dialog = above(c.above, closer);
    press(closer, c.closedBy);
    ASSERT_FALSE(dialog->isVisible());
    now += c.after;
    programming->setFocus();
    press(programming, c.second);
    EXPECT_EQ(pressed, c.acts ? 1 : 0);
}

INSTANTIATE_TEST_SUITE_P(Table, CloseGuardCases, ::testing::ValuesIn(closeCases()));

TEST_F(CloseGuardTest, WithNoWindowClosedEveryPressActs)
{
    for (Press p : {Press::Return, Press::Space, Press::Click}) {
        SCOPED_TRACE(name(p));
        press(programming, p);
    }
    EXPECT_EQ(pressed, 3);
}

TEST_F(CloseGuardTest, TypedTextGoesThrough)
{
    QPushButton* closer = nullptr;
    auto box = above(Above::Box, closer);
    press(closer, Press::Return);
    auto* edit = controls.get<QLineEdit>(kEdit);
    edit->setFocus();
    for (int key : {Qt::Key_A, Qt::Key_B, Qt::Key_Space, Qt::Key_1, Qt::Key_2})
        keyClick(beneath.windowHandle(), key);
    EXPECT_EQ(edit->text(), "ab 12");
    EXPECT_EQ(pressed, 0);
}

// Space that closed a box is the second half of a double press even where the
// focus beneath is in an edit.
TEST_F(CloseGuardTest, ASpaceIsHeldBackInAnEditOnlyWhenSpaceClosedTheBox)
{
    auto* edit = controls.get<QLineEdit>(kEdit);
    for (Press closedBy : {Press::Return, Press::Space}) {
        SCOPED_TRACE(name(closedBy));
        edit->clear();
        QPushButton* closer = nullptr;
        auto box = above(Above::Box, closer);
        press(closer, closedBy);
        ASSERT_FALSE(box->isVisible());
        edit->setFocus();
        now += 80ms;
        keyClick(beneath.windowHandle(), Qt::Key_Space);
        EXPECT_EQ(edit->text(), closedBy == Press::Space ? "" : " ");
        now += 1s;
    }
}

TEST_F(CloseGuardTest, TheKeyThatClosedTheBoxIsHeldBackToo)
{
    // A box answered by its button's letter: the same letter's second press
    // would press the button that letter names beneath.
    auto* yes = new QPushButton("&Yes", &beneath);
    int yesPressed = 0;
    QObject::connect(yes, &QPushButton::clicked, [&] { ++yesPressed; });
    yes->show();
    QMessageBox box(QMessageBox::Question, "Question", "Stop?", QMessageBox::Yes | QMessageBox::No, &beneath);
    box.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&box));
    now += CloseGuard::kHold;
    QTest::keyClick(box.windowHandle(), Qt::Key_Y, Qt::AltModifier);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !box.isVisible(); }));
    beneath.activateWindow();  // a shortcut acts in the active window only
    ASSERT_TRUE(QTest::qWaitForWindowActive(&beneath));
    now += 80ms;
    QTest::keyClick(beneath.windowHandle(), Qt::Key_Y, Qt::AltModifier);
    QTest::qWait(200);  // a shortcut clicks its button after a moment
    EXPECT_EQ(yesPressed, 0);
    now += 500ms;
    QTest::keyClick(beneath.windowHandle(), Qt::Key_Y, Qt::AltModifier);
    EXPECT_TRUE(QTest::qWaitFor([&] { return yesPressed == 1; }));
}

TEST_F(CloseGuardTest, AWindowShownAfterTheCloseIsHeldFromItsOwnShow)
{
    // The next box of a chain, made before the first one closed and shown a
    // moment after it.
    QMessageBox next(QMessageBox::Warning, "Next", "Stop execution?", QMessageBox::Ok, &beneath);
    QPushButton* closer = nullptr;
    auto first = above(Above::Box, closer);
    press(closer, Press::Return);
    now += 300ms;
    next.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&next));
    next.button(QMessageBox::Ok)->setFocus();
    now += 499ms;
    keyClick(next.windowHandle(), Qt::Key_Return);
    EXPECT_TRUE(next.isVisible());
    now += 1ms;
    keyClick(next.windowHandle(), Qt::Key_Return);
    EXPECT_FALSE(next.isVisible());
    EXPECT_EQ(pressed, 0);
}

namespace {

// A widget that counts the mouse events it gets, as a menu that acts on a
// release alone would see them.
class MouseCounter : public QWidget {
public:
    using QWidget::QWidget;
    int presses = 0;
    int releases = 0;

protected:
    void mousePressEvent(QMouseEvent*) override { ++presses; }
    void mouseReleaseEvent(QMouseEvent*) override { ++releases; }
};

} // namespace

TEST_F(CloseGuardTest, AHeldBackClickReachesNothingWithItsRelease)
{
    auto* counter = new MouseCounter(&beneath);
    counter->setGeometry(120, 10, 40, 40);
    counter->show();
    QWindow* window = beneath.windowHandle();
    const QPoint spot = counter->geometry().center();
    QPushButton* closer = nullptr;
    auto dialog = above(Above::Dialog, closer);
    press(closer, Press::Click);

    now += 120ms;
    QTest::mousePress(window, Qt::LeftButton, {}, spot);
    now += 1s;
    QTest::mouseRelease(window, Qt::LeftButton, {}, spot);
    EXPECT_EQ(counter->presses, 0);
    EXPECT_EQ(counter->releases, 0);

    QTest::mouseClick(window, Qt::LeftButton, {}, spot);
    EXPECT_EQ(counter->presses, 1);
    EXPECT_EQ(counter->releases, 1);
}

// A box or dialog that just appeared is read before it is answered, however
// it came up.
namespace {

enum class Came { AfterAClose, AfterAPress, OnItsOwn };

const char* name(Came c)
{
    switch (c) {
    case Came::AfterAClose: return "after a close";
    case Came::AfterAPress: return "after a press";
    case Came::OnItsOwn: return "on its own";
    }
    return "?";
}

struct ShownCase {
    Above kind;
    Came came;
    Press press;
    std::chrono::milliseconds after;  // from the show to the press
    bool acts;
};

std::ostream& operator<<(std::ostream& os, const ShownCase& c)
{
    return os << (c.kind == Above::Box ? "box" : "dialog") << " shown " << name(c.came) << ", " << name(c.press)
              << " " << c.after.count() << " ms later";
}

std::vector<ShownCase> shownCases()
{
    std::vector<ShownCase> cases;
    for (Above kind : {Above::Box, Above::Dialog})
        for (Came came : {Came::AfterAClose, Came::AfterAPress, Came::OnItsOwn})
            for (Press press : {Press::Return, Press::Space, Press::Escape, Press::Click}) {
                cases.push_back({kind, came, press, 80ms, false});
                cases.push_back({kind, came, press, 499ms, false});
                cases.push_back({kind, came, press, 500ms, true});
                cases.push_back({kind, came, press, 2s, true});
            }
    return cases;
}

class NewWindowCases : public CloseGuardTest, public ::testing::WithParamInterface<ShownCase> {
protected:
    // The window, made now and shown when `came` says; its closer has the focus.
    std::unique_ptr<QDialog> bringUp(Above kind, Came came, QPushButton*& closer)
    {
        std::unique_ptr<QDialog> d;
        if (kind == Above::Box) {
            auto box = std::make_unique<QMessageBox>(QMessageBox::Critical, "Error",
                                                     "Error at system file reading!", QMessageBox::Ok, &beneath);
            closer = qobject_cast<QPushButton*>(box->button(QMessageBox::Ok));
            d = std::move(box);
        } else {
            d = std::make_unique<QDialog>(&beneath);
            closer = new QPushButton("CLOSE", d.get());
            closer->setDefault(true);
            QObject::connect(closer, &QPushButton::clicked, d.get(), &QDialog::reject);
        }
        QDialog* shown = d.get();
        QPushButton* focus = closer;
        auto showIt = [shown, focus] {
            shown->show();
            focus->setFocus();
        };
        switch (came) {
        case Came::AfterAClose: {
            // The box before it, answered: the next one comes as it closes.
            QPushButton* okBefore = nullptr;
            auto before = above(Above::Box, okBefore);
            QObject::connect(before.get(), &QDialog::finished, shown, showIt);
            press(okBefore, Press::Return);
            EXPECT_FALSE(before->isVisible());
            break;
        }
        case Came::AfterAPress:
            QObject::connect(programming, &QPushButton::clicked, shown, showIt);
            press(programming, Press::Return);
            break;
        case Came::OnItsOwn:
            // As a device's reply brings it up, from the event loop.
            QTimer::singleShot(0, shown, showIt);
            EXPECT_TRUE(QTest::qWaitFor([shown] { return shown->isVisible(); }));
            break;
        }
        EXPECT_TRUE(QTest::qWaitForWindowExposed(shown));
        return d;
    }
};

} // namespace

TEST_P(NewWindowCases, TakesNoPressForHalfASecondAfterItShowed)
{
    const ShownCase& c = GetParam();
    QPushButton* closer = nullptr;
    auto shown = bringUp(c.kind, c.came, closer);
    ASSERT_TRUE(shown->isVisible());
    now += c.after;
    press(closer, c.press);
    EXPECT_EQ(shown->isVisible(), !c.acts);
}

INSTANTIATE_TEST_SUITE_P(Table, NewWindowCases, ::testing::ValuesIn(shownCases()));

namespace {

// A tool dialog whose focus is in its first edit, as Port Control opens.
constexpr int kFirstEdit = 2001;
constexpr int kClose = 2002;
constexpr ControlSpec kTool[] = {
    {K::Edit, "", kFirstEdit, 10, 10, 80, 12},
    {K::PushButton, "CLOSE", kClose, 10, 40, 50, 14, Style::DefaultButton},
};
constexpr DialogSpec kToolTemplate{"Port Control", "Arial", 9, 120, 70, kTool};

} // namespace

TEST_F(CloseGuardTest, ANewWindowTakesTypedTextButNoSpaceOrReturnInItsEdit)
{
    QDialog tool(&beneath);
    Controls toolControls = buildDialog(&tool, kToolTemplate);
    auto* edit = toolControls.get<QLineEdit>(kFirstEdit);
    QObject::connect(toolControls.get<QPushButton>(kClose), &QPushButton::clicked, &tool, &QDialog::reject);
    tool.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&tool));
    edit->setFocus();
    now += 80ms;
    QWindow* window = tool.windowHandle();
    for (int key : {Qt::Key_Space, Qt::Key_A, Qt::Key_Return, Qt::Key_1, Qt::Key_Space})
        keyClick(window, key);
    EXPECT_EQ(edit->text(), "a1");
    EXPECT_TRUE(tool.isVisible());
    keyClick(window, Qt::Key_Tab);
    EXPECT_EQ(tool.focusWidget(), toolControls.get<QPushButton>(kClose));

    now += CloseGuard::kHold;
    edit->setFocus();
    keyClick(window, Qt::Key_Space);
    EXPECT_EQ(edit->text(), "a1 ");
    keyClick(window, Qt::Key_Return);
    EXPECT_FALSE(tool.isVisible());
}

// The file dialog the programs open is Qt's own: its name edit has the focus.
TEST_F(CloseGuardTest, AFileDialogJustShownTakesNoReturn)
{
    QFileDialog dialog(&beneath);
    dialog.setOption(QFileDialog::DontUseNativeDialog);
    dialog.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&dialog));
    QWindow* window = dialog.windowHandle();
    now += 100ms;
    keyClick(window, Qt::Key_Return);
    EXPECT_TRUE(dialog.isVisible());
    now += CloseGuard::kHold;
    keyClick(window, Qt::Key_Escape);
    EXPECT_FALSE(dialog.isVisible());
}

// The closing key is the key whose own press or release closed the dialog: a
// letter typed into it before a click, the window manager or the program
// closed it is typed again as usual beneath.
namespace {

enum class ClosedBy { Click, WindowManager, Program };

const char* name(ClosedBy c)
{
    switch (c) {
    case ClosedBy::Click: return "a click";
    case ClosedBy::WindowManager: return "the window manager";
    case ClosedBy::Program: return "the program";
    }
    return "?";
}

} // namespace

TEST_F(CloseGuardTest, ALetterTypedBeforeTheCloseIsNoClosingKey)
{
    auto* adminCode = controls.get<QLineEdit>(kEdit);
    for (ClosedBy how : {ClosedBy::Click, ClosedBy::WindowManager, ClosedBy::Program})
        for (bool intoAnEdit : {true, false}) {
            SCOPED_TRACE(std::string(name(how)) + (intoAnEdit ? ", typed into an edit" : ", typed on a button"));
            adminCode->clear();
            // Typed into Device ID, or where a letter changes nothing.
            QPushButton* close = nullptr;
            std::unique_ptr<QDialog> tool;
            if (intoAnEdit) {
                tool = std::make_unique<QDialog>(&beneath);
                Controls toolControls = buildDialog(tool.get(), kToolTemplate);
                close = toolControls.get<QPushButton>(kClose);
                QObject::connect(close, &QPushButton::clicked, tool.get(), &QDialog::reject);
                tool->show();
                ASSERT_TRUE(QTest::qWaitForWindowExposed(tool.get()));
                now += CloseGuard::kHold;
                toolControls.get<QLineEdit>(kFirstEdit)->setFocus();
            } else {
                tool = above(Above::Dialog, close);
            }
            for (int key : {Qt::Key_1, Qt::Key_2, Qt::Key_3, Qt::Key_4})
                keyClick(tool->windowHandle(), key);
            // A click may come at once; the window manager's close button is
            // further away.
            if (how != ClosedBy::Click)
                QCoreApplication::processEvents();
            switch (how) {
            case ClosedBy::Click: press(close, Press::Click); break;
            case ClosedBy::WindowManager: {
                // WM_DELETE_WINDOW: the window system hands a close to the window.
                QCloseEvent event;
                QApplication::sendEvent(tool->windowHandle(), &event);
                break;
            }
            case ClosedBy::Program: QTimer::singleShot(0, tool.get(), &QDialog::reject); break;
            }
            ASSERT_TRUE(QTest::qWaitFor([&] { return !tool->isVisible(); }));
            adminCode->setFocus();
            now += 80ms;
            for (int key : {Qt::Key_4, Qt::Key_3, Qt::Key_4, Qt::Key_3})
                keyClick(beneath.windowHandle(), key);
            EXPECT_EQ(adminCode->text(), "4343");
            now += CloseGuard::kHold;
        }
}

// A later close holds what is beneath it, and only that: a window held at an
// earlier close and gone at the later one takes its first press when it
// comes back.
TEST_F(CloseGuardTest, ALaterCloseReplacesWhatTheEarlierOneHeld)
{
    QWidget panel;  // a top-level window that is no dialog
    auto* button = new QPushButton("Stop", &panel);
    int stopped = 0;
    QObject::connect(button, &QPushButton::clicked, [&] { ++stopped; });
    panel.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&panel));

    QPushButton* closer = nullptr;
    auto second = above(Above::Dialog, closer);
    auto first = above(Above::Box, closer);
    press(closer, Press::Return);  // holds the panel
    now += 100ms;
    panel.hide();
    second->reject();  // the program closes it with the panel gone
    panel.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&panel));
    now += 80ms;
    press(button, Press::Click);
    EXPECT_EQ(stopped, 1);
}

// A dialog minimised has not closed, and restored has not just appeared:
// neither holds anything.
TEST_F(CloseGuardTest, AMinimiseIsNoCloseNorARestoreAShow)
{
    QPushButton* closer = nullptr;
    auto dialog = above(Above::Dialog, closer);
    dialog->setWindowState(Qt::WindowMinimized);
    ASSERT_TRUE(dialog->isMinimized());
    now += 80ms;
    press(programming, Press::Return);
    EXPECT_EQ(pressed, 1);

    dialog->setWindowState(Qt::WindowNoState);
    ASSERT_FALSE(dialog->isMinimized());
    now += 80ms;
    closer->setFocus();
    press(closer, Press::Return);
    EXPECT_FALSE(dialog->isVisible());
}
