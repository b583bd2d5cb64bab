#include "ui/LogAppend.h"

#include <QLineEdit>
#include <QPlainTextEdit>
#include <QScrollBar>
#include <QTest>
#include <QTextBlock>
#include <QWidget>

#include <gtest/gtest.h>

using namespace common::ui;

namespace {

class LogAppendTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        window.resize(400, 300);
        log = new QPlainTextEdit(&window);
        log->setGeometry(0, 0, 400, 200);
        other = new QLineEdit(&window);
        other->setGeometry(0, 210, 400, 20);
        prepareLogEdit(log);
        window.show();
    }
    QWidget window;
    QPlainTextEdit* log = nullptr;
    QLineEdit* other = nullptr;
};

} // namespace

TEST_F(LogAppendTest, AppendsAtTheEndWhileTheUsersCaretAndSelectionStayElsewhere)
{
    appendDeviceText(log, "LINE1\r\nLINE2\r\n");
    QTextCursor user = log->textCursor();
    user.setPosition(1);
    user.setPosition(3, QTextCursor::KeepAnchor);  // the user selected "IN"
    log->setTextCursor(user);

    appendDeviceText(log, "LINE3\r\n");
    appendDeviceText(log, "PART");
    appendDeviceText(log, "IAL\r\n");

    EXPECT_EQ(log->toPlainText(), "LINE1\nLINE2\nLINE3\nPARTIAL\n");
    EXPECT_EQ(log->textCursor().anchor(), 1);
    EXPECT_EQ(log->textCursor().position(), 3);
    EXPECT_EQ(log->textCursor().selectedText(), "IN");
}

TEST_F(LogAppendTest, DeviceTextNeverTakesTheFocusUiTextMay)
{
    other->setFocus();
    QApplication::processEvents();
    ASSERT_TRUE(other->hasFocus());
    appendDeviceText(log, "$GPGGA,1\r\n");
    EXPECT_TRUE(other->hasFocus());
    appendLog(log, "&REPOSQ,ABCDEFG\r\n", /*takeFocus=*/true);
    EXPECT_TRUE(log->hasFocus());
}

TEST_F(LogAppendTest, NoUndoStepAndBytesMapOneToOne)
{
    appendDeviceText(log, std::string_view("A\xE9\0B\r\n", 6));
    EXPECT_FALSE(log->document()->isUndoAvailable());
    const QString text = log->toPlainText();
    ASSERT_EQ(text.size(), 5);
    EXPECT_EQ(text[1], QChar(0xE9));
    EXPECT_EQ(text[2], QChar(0));
    EXPECT_EQ(text[3], QChar('B'));
}

TEST_F(LogAppendTest, CrLfSplitBetweenTwoAppendsIsOneLineBreak)
{
    appendDeviceText(log, "ONE\r");
    appendDeviceText(log, "\nTWO\r\n");
    EXPECT_EQ(log->toPlainText(), "ONE\nTWO\n");
}

TEST_F(LogAppendTest, LineCapKeepsTheNewestLines)
{
    setLogLineCap(log, 100);
    for (int i = 0; i < 250; ++i)
        appendDeviceText(log, "line " + std::to_string(i) + "\r\n");
    const QTextDocument* doc = log->document();
    EXPECT_LE(doc->blockCount(), 100);
    EXPECT_EQ(doc->lastBlock().previous().text(), "line 249");
    EXPECT_FALSE(log->toPlainText().contains("line 149\n"));
    EXPECT_TRUE(log->toPlainText().contains("line 200\n"));
}

TEST_F(LogAppendTest, DeviceLogCapIsTenThousandLines)
{
    prepareLogEdit(log, kDeviceLogLineCap);
    EXPECT_EQ(log->maximumBlockCount(), 10000);
    std::string batch;
    for (int i = 0; i < 10500; ++i)
        batch += "L" + std::to_string(i) + "\r\n";
    appendDeviceText(log, batch);
    EXPECT_LE(log->document()->blockCount(), 10000);
    EXPECT_EQ(log->document()->lastBlock().previous().text(), "L10499");
}

TEST_F(LogAppendTest, ViewFollowsTheEnd)
{
    for (int i = 0; i < 200; ++i)
        appendDeviceText(log, "row\r\n");
    QApplication::processEvents();
    auto* bar = log->verticalScrollBar();
    EXPECT_GT(bar->maximum(), 0);
    EXPECT_EQ(bar->value(), bar->maximum());
}
