/*
 * Checks that buildDialog turns a dialog table into a Qt dialog: the title, font and client size,
 * controls placed by dialog units and named "id<N>", and kinds and style flags mapped to widget
 * types and properties. It also checks the key handling the built dialog installs: Enter and the
 * default button, held keys, Tab out of a multi-line edit, and typed text in an editable combo
 * box. The Controls value buildDialog returns is the id lookup every test goes through. Tests that
 * vary enterKey copy kTemplate and build their own dialog.
 */
#include "ui/DialogTemplate.h"

#include "testing/HeldKey.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDialog>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

using namespace common::ui;
using K = ControlKind;

namespace {

// Controls with kNoId are built but get no name. 1070 is zero-sized and hidden, and 1100 is a
// placeholder that a later test replaces with its own widget.
constexpr ControlSpec kControls[] = {
    {K::Edit, "", 1000, 177, 48, 331, 277, Style::MultiLine | Style::VScroll},
    {K::GroupBox, "Serial Setting", kNoId, 11, 44, 149, 55},
    {K::Static, "COM PORT", kNoId, 20, 55, 54, 12},
    {K::ComboBox, "", 1008, 79, 53, 70, 93, Style::VScroll},
    {K::ComboBox, "N\nS", 1009, 79, 70, 30, 40, Style::DropDownList},
    {K::PushButton, "CONNECT", 1003, 18, 85, 63, 12, Style::Flat},
    {K::PushButton, "OK", 1, 18, 100, 63, 12, Style::DefaultButton},
    {K::PushButton, "Two\nlines", 1004, 11, 127, 149, 32, Style::Flat | Style::Disabled},
    {K::Edit, "", 1071, 18, 110, 63, 12, Style::Password},
    {K::Edit, "", 1072, 18, 130, 63, 12, Style::Number | Style::ReadOnly},
    {K::Edit, "", 1073, 18, 150, 63, 12, Style::UpperCase},
    {K::CheckBox, "Check", 1080, 200, 10, 50, 10},
    {K::ProgressBar, "", 1090, 8, 119, 150, 12},
    {K::Edit, "", 1070, 0, 0, 0, 0, Style::Hidden},
    {K::Custom, "", 1100, 300, 10, 100, 30},
};
// Width and height are in dialog units, converted at a quarter of the base width and an eighth of
// the base height.
constexpr DialogSpec kTemplate{"Test Dialog", "Arial", 9, 523, 353, kControls, true};

class DialogTemplateTest : public ::testing::Test {
protected:
    // The dialog is declared before controls, so it is already constructed when buildDialog runs
    // in the next member's initialiser.
    QDialog dialog;
    Controls controls = buildDialog(&dialog, kTemplate);
};

} // namespace

TEST_F(DialogTemplateTest, CaptionFontAndClientSizeComeFromTheTable)
{
    EXPECT_EQ(dialog.windowTitle(), "Test Dialog");
    EXPECT_EQ(dialog.font().pointSize(), 9);
    const QSize base = dialogBaseUnits(dialog.font());
    EXPECT_EQ(controls.baseUnits(), base);
    // Integer division truncates. With base units 7×15 the client area is 523*7/4 = 915 by
    // 353*15/8 = 661 pixels.
    EXPECT_EQ(dialog.size(), QSize(523 * base.width() / 4, 353 * base.height() / 8));
    EXPECT_TRUE(dialog.windowFlags() & Qt::WindowMinimizeButtonHint);
}

TEST_F(DialogTemplateTest, ControlsArePlacedByDialogUnitsAndFoundByIdName)
{
    const QSize base = controls.baseUnits();
    ASSERT_GT(base.width(), 2);
    ASSERT_GT(base.height(), 6);
    for (const ControlSpec& c : kControls) {
        // Unnamed controls cannot be found by name. Combo boxes are skipped because their height
        // is not the table's, which is checked separately.
        if (c.id == kNoId || c.kind == K::ComboBox)
            continue;
        auto* w = dialog.findChild<QWidget*>(QStringLiteral("id%1").arg(c.id));
        ASSERT_NE(w, nullptr) << c.id;
        EXPECT_EQ(w, controls.widget(c.id));
        // The multiplication comes before the division, so x = 177 with a base width of 7 gives
        // 1239/4 = 309, not 177/4*7 = 308.
        EXPECT_EQ(w->geometry(), QRect(c.x * base.width() / 4, c.y * base.height() / 8,
                                       c.cx * base.width() / 4, c.cy * base.height() / 8))
            << c.id;
    }
    // Unnamed controls exist but are registered under no id.
    EXPECT_EQ(controls.all().size(), std::size(kControls));
    // Both the kNoId id and an id absent from the table give null rather than failing.
    EXPECT_EQ(controls.widget(kNoId), nullptr);
    EXPECT_EQ(controls.widget(4242), nullptr);
    // all() keeps table order, so index 1 is the second entry, the unnamed group box.
    auto* group = qobject_cast<QGroupBox*>(controls.all()[1]);
    ASSERT_NE(group, nullptr);
    EXPECT_EQ(group->title(), "Serial Setting");
}

TEST_F(DialogTemplateTest, ComboBoxIsOneLineHighAndEditableUnlessDropDownList)
{
    auto* port = controls.get<QComboBox>(1008);
    auto* list = controls.get<QComboBox>(1009);
    ASSERT_TRUE(port && list);
    EXPECT_TRUE(port->isEditable());
    EXPECT_FALSE(list->isEditable());
    // The "N\nS" caption of a drop-down list becomes two items, one per line.
    EXPECT_EQ(list->count(), 2);
    EXPECT_EQ(list->itemText(1), "S");
    const QSize base = controls.baseUnits();
    EXPECT_EQ(port->x(), 79 * base.width() / 4);
    EXPECT_EQ(port->width(), 70 * base.width() / 4);
    // The table's 93 units do not become the widget's height. The test expects it lower than that.
    EXPECT_LT(port->height(), 93 * base.height() / 8);
}

TEST_F(DialogTemplateTest, KindsAndStylesMapToWidgets)
{
    // A MultiLine edit becomes a QPlainTextEdit rather than a QLineEdit.
    EXPECT_NE(controls.get<QPlainTextEdit>(1000), nullptr);
    auto* connect = controls.get<QPushButton>(1003);
    auto* ok = controls.get<QPushButton>(1);
    auto* launcher = controls.get<QPushButton>(1004);
    ASSERT_TRUE(connect && ok && launcher);
    // Focusing a Flat button must not make it the default, so it is not auto-default.
    EXPECT_FALSE(connect->autoDefault());
    EXPECT_FALSE(connect->isDefault());
    EXPECT_TRUE(ok->isDefault());
    // A push button keeps its line break in the text, unlike the combo box caption, which is split
    // into items.
    EXPECT_EQ(launcher->text(), "Two\nlines");
    EXPECT_FALSE(launcher->isEnabled());
    EXPECT_TRUE(connect->isEnabled());

    EXPECT_EQ(controls.get<QLineEdit>(1071)->echoMode(), QLineEdit::Password);
    EXPECT_TRUE(controls.get<QLineEdit>(1072)->isReadOnly());
    EXPECT_NE(controls.get<QCheckBox>(1080), nullptr);
    EXPECT_NE(controls.get<QProgressBar>(1090), nullptr);

    dialog.show();
    // A Hidden control stays hidden after the dialog is shown, while the others become visible
    // with it.
    EXPECT_TRUE(controls.widget(1070)->isHidden());
    EXPECT_TRUE(controls.widget(1000)->isVisible());
}

TEST_F(DialogTemplateTest, NumberAndUpperCaseEditsFilterTyping)
{
    dialog.show();
    auto* number = controls.get<QLineEdit>(1072);
    // A read-only edit takes no typing, so the flag is lifted before typing is tested.
    number->setReadOnly(false);
    // The letter and the comma are dropped and only digits are kept.
    QTest::keyClicks(number, "1a2,3");
    EXPECT_EQ(number->text(), "123");
    auto* upper = controls.get<QLineEdit>(1073);
    QTest::keyClicks(upper, "ab1c");
    EXPECT_EQ(upper->text(), "AB1C");
}

// Enter in an edit presses the default button; on a focused button it presses
// that button, unless the dialog says Enter presses no button.
TEST(DialogTemplateEnter, FocusedButtonAndDefaultButton)
{
    // Each row gives the Enter rule, the focused control, and the clicks expected on CONNECT
    // (1003) and OK (1, the default button). 1071 stands for any edit.
    struct Case {
        EnterKey rule;
        int focused;
        int connectClicks, okClicks;
    } cases[] = {
        {EnterKey::PressesFocusedButton, 1003, 1, 0},
        {EnterKey::PressesFocusedButton, 1071, 0, 1},
        {EnterKey::PressesNoButton, 1003, 0, 1},
        {EnterKey::PressesNoButton, 1071, 0, 1},
    };
    for (const auto& c : cases) {
        // Return and keypad Enter must behave alike under every rule.
        for (auto key : {Qt::Key_Return, Qt::Key_Enter}) {
            SCOPED_TRACE(testing::Message() << "rule " << static_cast<int>(c.rule) << ", focus " << c.focused
                                            << ", key " << key);
            DialogSpec spec = kTemplate;
            spec.enterKey = c.rule;
            QDialog dialog;
            const Controls controls = buildDialog(&dialog, spec);
            dialog.show();
            int connectClicks = 0, okClicks = 0;
            QObject::connect(controls.get<QPushButton>(1003), &QPushButton::clicked, [&] { ++connectClicks; });
            QObject::connect(controls.get<QPushButton>(1), &QPushButton::clicked, [&] { ++okClicks; });
            controls.widget(c.focused)->setFocus();
            QTest::keyClick(controls.widget(c.focused), key);
            EXPECT_EQ(connectClicks, c.connectClicks);
            EXPECT_EQ(okClicks, c.okClicks);
            // Neither rule lets Enter on CONNECT turn it into the default button.
            EXPECT_FALSE(controls.get<QPushButton>(1003)->isDefault());
        }
    }
}

// A held key acts once: its repeats, marked by Qt or not, press nothing, and
// do not reach the default button either. A later press acts again.
TEST(DialogTemplateKeys, AHeldKeyPressesOnce)
{
    // Under PressesNoButton, Space still presses the focused CONNECT, because that rule covers
    // Enter only.
    struct Case {
        EnterKey rule;
        Qt::Key key;
        int connectClicks, okClicks;  // after the hold
    } cases[] = {
        {EnterKey::PressesFocusedButton, Qt::Key_Return, 1, 0},
        {EnterKey::PressesFocusedButton, Qt::Key_Enter, 1, 0},
        {EnterKey::PressesFocusedButton, Qt::Key_Space, 1, 0},
        {EnterKey::PressesNoButton, Qt::Key_Return, 0, 1},
        {EnterKey::PressesNoButton, Qt::Key_Space, 1, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "rule " << static_cast<int>(c.rule) << ", key " << c.key);
        DialogSpec spec = kTemplate;
        spec.enterKey = c.rule;
        QDialog dialog;
        const Controls controls = buildDialog(&dialog, spec);
        dialog.show();
        dialog.activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(&dialog));
        int connectClicks = 0, okClicks = 0;
        QObject::connect(controls.get<QPushButton>(1003), &QPushButton::clicked, [&] { ++connectClicks; });
        QObject::connect(controls.get<QPushButton>(1), &QPushButton::clicked, [&] { ++okClicks; });
        controls.widget(1003)->setFocus();
        ASSERT_EQ(QApplication::focusWidget(), controls.widget(1003));

        // The hold begins at time stamp 1000. The stamp it returns anchors the next press, so that
        // press is stamped as a new one and not as a repeat.
        const ulong end = common::testing::sendHeldKey(c.key, 1000);
        EXPECT_EQ(connectClicks, c.connectClicks);
        EXPECT_EQ(okClicks, c.okClicks);

        common::testing::sendKey(QEvent::KeyPress, c.key, end + 500);
        common::testing::sendKey(QEvent::KeyRelease, c.key, end + 600);
        // The press 500 ms after the hold must give exactly one more click, wherever that rule
        // sends it.
        EXPECT_EQ(connectClicks + okClicks, c.connectClicks + c.okClicks + 1) << "a new press after the hold";
    }
}

// A multi-line edit is one stop on the way round: Tab and Shift+Tab move on
// and type nothing into it.
TEST(DialogTemplateKeys, TabLeavesAMultiLineEdit)
{
    QDialog dialog;
    const Controls controls = buildDialog(&dialog, kTemplate);
    dialog.show();
    dialog.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&dialog));
    auto* log = controls.get<QPlainTextEdit>(1000);
    // Backtab is what Shift+Tab arrives as.
    for (auto key : {Qt::Key_Tab, Qt::Key_Backtab}) {
        SCOPED_TRACE(key);
        log->setFocus();
        ASSERT_TRUE(log->hasFocus());
        QTest::keyClick(log, key);
        EXPECT_FALSE(log->hasFocus());
        // No tab character may be typed into the edit on the way out.
        EXPECT_EQ(log->toPlainText(), "");
    }
}

TEST_F(DialogTemplateTest, ReplacePutsADialogWidgetInThePlaceholdersSpot)
{
    // The placeholder's pixel rectangle, which the replacement must take over unchanged.
    const QRect where = controls.widget(1100)->geometry();
    auto* mine = new QLabel("grid");
    controls.replace(1100, mine);
    EXPECT_EQ(controls.widget(1100), mine);
    EXPECT_EQ(mine->parentWidget(), &dialog);
    EXPECT_EQ(mine->geometry(), where);
    // The replacement takes the placeholder's object name, so lookup by name finds it.
    EXPECT_EQ(dialog.findChild<QWidget*>("id1100"), mine);
    // The new widget is expected at the end of all(), not in the placeholder's position in table
    // order.
    EXPECT_EQ(controls.all().back(), mine);
}

TEST(DialogUnits, ConversionUsesQuarterWidthAndEighthHeight)
{
    // 4*6/4 = 6, 8*13/8 = 13, 40*6/4 = 60 and 16*13/8 = 26.
    EXPECT_EQ(dialogUnitsToPixels(QRect(4, 8, 40, 16), QSize(6, 13)), QRect(6, 13, 60, 26));
    // 177*7/4 = 1239/4 = 309 and 331*7/4 = 2317/4 = 579 both truncate. 48*15/8 = 90, and 277*15/8
    // = 4155/8 = 519.
    EXPECT_EQ(dialogUnitsToPixels(QRect(177, 48, 331, 277), QSize(7, 15)),
              QRect(309, 90, 579, 519));
    EXPECT_EQ(controlObjectName(1071), "id1071");
    EXPECT_EQ(controlObjectName(2), "id2");
}

// An editable combo box stores what the user typed, not an item the typing
// happens to begin (in any case) or to match.
TEST_F(DialogTemplateTest, EditableComboBoxKeepsTheTypedText)
{
    auto* port = controls.get<QComboBox>(1008);
    ASSERT_NE(port, nullptr);
    port->addItems({"N", "S", "/dev/ttyS10", "/dev/ttyUSB0"});
    dialog.show();
    port->setFocus();
    // "s" and "n" differ only in case from items, and "/dev/ttyS1" begins an item. Any completion
    // would change the text.
    for (const char* typed : {"s", "n", "/dev/ttyS1", "/dev/ttys10", "/dev/ttyusb"}) {
        SCOPED_TRACE(typed);
        port->clearEditText();
        QTest::keyClicks(port, typed);
        QTest::keyClick(port, Qt::Key_Return);  // the entry is finished, as when the focus moves on
        EXPECT_EQ(port->currentText().toStdString(), typed);
        // Return must not add the typed text as a new item.
        EXPECT_EQ(port->count(), 4);
    }
}
