#include "ui/CloseGuard.h"

#include "ui/DialogTemplate.h"

#include <QApplication>
#include <QDialog>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMessageBox>
#include <QMouseEvent>
#include <QPushButton>
#include <QTest>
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

enum class Press { Return, Space, Click };
enum class Above { Box, Dialog };

const char* name(Press p)
{
    switch (p) {
    case Press::Return: return "Return";
    case Press::Space: return "Space";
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

TEST_F(CloseGuardTest, AWindowShownAfterTheCloseIsNotHeldBack)
{
    // The next box of a chain, made before the first one closed and shown
    // after: the second Return answers it.
    QMessageBox next(QMessageBox::Warning, "Next", "Stop execution?", QMessageBox::Ok, &beneath);
    QPushButton* closer = nullptr;
    auto first = above(Above::Box, closer);
    press(closer, Press::Return);
    next.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&next));
    next.button(QMessageBox::Ok)->setFocus();
    now += 80ms;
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
