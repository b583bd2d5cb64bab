/*
 * Checks the log-pane helpers against a real QPlainTextEdit. Appends go to the end without moving
 * the user's caret, selection or focus, unless focus is asked for. Each byte becomes one
 * character, and a CR LF pair is one break even when split across two appends. The line and
 * character caps keep the newest text. A run with no line break is cut by the view at
 * kLogLineBound into blocks that carry on the one before; isViewBreak reports that mark, and
 * shown() reads it back so a case can compare block lengths and the rejoined text with what was
 * sent. Every test prepares its edit with prepareLogEdit before appending.
 */
#include "ui/LogAppend.h"

#include <QLineEdit>
#include <QPlainTextEdit>
#include <QScrollBar>
#include <QTest>
#include <QTextBlock>
#include <QWidget>

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

using namespace common::ui;

namespace {

// A shown window holds the log and a line edit, so focus has a second widget to sit on and the log
// has a real height for its scroll bar.
class LogAppendTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        window.resize(400, 300);
        log = new QPlainTextEdit(&window);
        log->setGeometry(0, 0, 400, 200);
        other = new QLineEdit(&window);
        other->setGeometry(0, 210, 400, 20);
        // Called here with no cap; some tests call it again on the same edit with
        // kDeviceLogLineCap.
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

    // The selection covers characters 1 to 3 of "LINE1". The appends below, one line split as
    // "PART" then "IAL", must land after it and leave anchor and position where the user put them.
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
    // Lets the focus change be delivered before it is checked.
    QApplication::processEvents();
    ASSERT_TRUE(other->hasFocus());
    appendDeviceText(log, "$GPGGA,1\r\n");
    EXPECT_TRUE(other->hasFocus());
    // Unlike device text, UI text given takeFocus moves focus from the line edit into the log.
    appendLog(log, "&REPOSQ,ABCDEFG\r\n", /*takeFocus=*/true);
    EXPECT_TRUE(log->hasFocus());
}

TEST_F(LogAppendTest, NoUndoStepAndBytesMapOneToOne)
{
    // The length 6 keeps the NUL byte. The six bytes give five characters: A, U+00E9, NUL, B and
    // one break for CR LF, so byte 0xE9 maps straight to code point 0xE9.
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
    // The CR ends one append and its LF starts the next; the result must be one break, not two.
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
    // Re-preparing with kDeviceLogLineCap sets maximumBlockCount to 10000. A single append of
    // 10500 lines must still be trimmed to that count, ending at L10499.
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
    // 200 rows overflow the 200-pixel log, so the scroll bar has a range; after events are
    // processed it must rest at the bottom.
    for (int i = 0; i < 200; ++i)
        appendDeviceText(log, "row\r\n");
    QApplication::processEvents();
    auto* bar = log->verticalScrollBar();
    EXPECT_GT(bar->maximum(), 0);
    EXPECT_EQ(bar->value(), bar->maximum());
}

namespace {

struct Shown {
    std::vector<int> lengths;   // of each line of the view
    std::vector<bool> carried;  // the line carries on the one before it
    QString joined;             // the view's text, its own breaks taken out
};

// Rebuilds what the view shows block by block. length() minus 1 drops each block's own terminator.
// A '\n' goes between two blocks only when the second is not a view break, so carried-on blocks
// join back seamlessly and the joined text equals what was sent with its breaks normalised.
Shown shown(const QPlainTextEdit* log)
{
    Shown out;
    const QTextDocument* doc = log->document();
    for (QTextBlock b = doc->firstBlock(); b.isValid(); b = b.next()) {
        out.lengths.push_back(b.length() - 1);
        out.carried.push_back(isViewBreak(b));
        if (b != doc->firstBlock() && !isViewBreak(b))
            out.joined += QLatin1Char('\n');
        out.joined += b.text();
    }
    return out;
}

// A string of n copies of c, 'x' by default.
std::string xs(int n, char c = 'x') { return std::string(static_cast<std::size_t>(n), c); }

} // namespace

// Each append lays out the view's last line again, so a line without a break
// is cut where it reaches the bound; the cut is the view's alone.
TEST_F(LogAppendTest, LongLinesCarryOnInANewLineOfTheViewAtTheBound)
{
    constexpr int B = kLogLineBound;
    // Each case gives the pieces sent one append at a time, the expected length of each view
    // block, and whether each block carries on the one before. For example, 2B+1000 bytes in one
    // piece give blocks B, B and 1000, the last two carried.
    struct Case {
        const char* what;
        std::vector<std::string> pieces;
        std::vector<int> lengths;
        std::vector<bool> carried;
    };
    const Case cases[] = {
        {"one piece", {xs(2 * B + 1000)}, {B, B, 1000}, {false, true, true}},
        {"many pieces", {xs(B / 2), xs(B / 2), xs(B / 2), xs(B / 2), xs(B / 2)}, {B, B, B / 2}, {false, true, true}},
        {"after a short line", {"abc\r\n" + xs(B + 7)}, {3, B, 7}, {false, false, true}},
        {"the bound exactly, then a line break", {xs(B), "\r\n", "z"}, {B, 1}, {false, false}},
        {"the bound exactly, then more", {xs(B), "yz"}, {B, 2}, {false, true}},
        {"a line break in the piece that passes the bound", {xs(B - 1), "yy\r\nz"}, {B, 1, 1}, {false, true, false}},
        {"CR and LF in two pieces", {xs(B - 1) + "\r", "\nabc"}, {B - 1, 3}, {false, false}},
        {"a lone CR", {xs(B - 1) + "\rab"}, {B - 1, 2}, {false, false}},
    };
    // Each case gets a fresh edit, since where the view cuts depends on the last block already
    // there.
    for (const Case& c : cases) {
        QPlainTextEdit box;
        prepareLogEdit(&box, kDeviceLogLineCap);
        std::string all;
        for (const std::string& piece : c.pieces) {
            appendDeviceText(&box, piece);
            all += piece;
        }
        const Shown s = shown(&box);
        EXPECT_EQ(s.lengths, c.lengths) << c.what;
        EXPECT_EQ(s.carried, c.carried) << c.what;
        QString expected = QString::fromLatin1(all.data(), static_cast<qsizetype>(all.size()));
        // CR LF is replaced before a lone CR; the other order would turn each CR LF into two
        // breaks.
        expected.replace(QStringLiteral("\r\n"), QStringLiteral("\n")).replace(QLatin1Char('\r'), QLatin1Char('\n'));
        EXPECT_EQ(s.joined, expected) << c.what;
    }
}

// A line the user typed past the bound: what arrives next starts a line of
// its own, carrying on the typed one, and a line break adds no empty line.
TEST_F(LogAppendTest, AfterALineTypedPastTheBoundTheViewBreaksAtOnce)
{
    constexpr int B = kLogLineBound;
    // The edit starts with B-5 device characters. Typing 11 more makes the last block B+6, past
    // the bound. A following "abc" then opens a carried block of 3, a leading break ends the typed
    // line with no empty block, and a trailing break leaves an empty final block.
    struct Case {
        const char* what;
        std::string piece;
        std::vector<int> lengths;
        std::vector<bool> carried;
    };
    const Case cases[] = {
        {"text", "abc", {B + 6, 3}, {false, true}},
        {"a line break first", "\r\nabc", {B + 6, 3}, {false, false}},
        {"text and a line break", "abc\r\n", {B + 6, 3, 0}, {false, true, false}},
    };
    for (const Case& c : cases) {
        QPlainTextEdit box;
        prepareLogEdit(&box, kDeviceLogLineCap);
        appendDeviceText(&box, xs(B - 5));
        // Puts the caret at the end so the typed keys extend the device line rather than its
        // start.
        box.moveCursor(QTextCursor::End);
        QTest::keyClicks(&box, "USERTYPED12");
        appendDeviceText(&box, c.piece);
        const Shown s = shown(&box);
        EXPECT_EQ(s.lengths, c.lengths) << c.what;
        EXPECT_EQ(s.carried, c.carried) << c.what;
    }
}

// What one append costs is the view's last line laid out again: it never holds
// more than the bound, however long the device has sent without a line break.
TEST_F(LogAppendTest, TheLineAnAppendLaysOutStaysWithinTheBound)
{
    prepareLogEdit(log, kDeviceLogLineCap);
    int longest = 0;
    // 1000 appends of 1000 bytes with no break total 1,000,000 characters. The last block is
    // measured after each append and must reach, but never pass, kLogLineBound.
    for (int i = 0; i < 1000; ++i) {  // 1 MB as a tracker sends it, 1,000 bytes at a time
        appendDeviceText(log, xs(999) + static_cast<char>('a' + i % 26));
        longest = std::max(longest, log->document()->lastBlock().length() - 1);
    }
    EXPECT_EQ(longest, kLogLineBound);
    // The final piece ends in 'a' + 999 % 26, which is 'l'.
    EXPECT_TRUE(log->document()->lastBlock().text().endsWith(QString::fromStdString(xs(999) + 'l')));
}

// The text as a whole stays bounded after every append: lines and
// characters, the newest kept.
TEST_F(LogAppendTest, TheLogKeepsAtMostItsLinesAndCharacters)
{
    // Each line is kLogLineBound+500 long, so the view splits it into two blocks. 150 lines make
    // 300 blocks, three times a cap of 100.
    std::string longLines;  // 150 lines that the view breaks in two each
    for (int i = 0; i < 150; ++i)
        longLines += xs(kLogLineBound + 500) + "\r\n";
    struct Case {
        const char* what;
        int maxLines;
        int maxCharacters;
        std::string piece;
        int appends;
        // A floor on what remains, so trimming is shown to drop only what the caps demand. For
        // example, 25000 characters against a cap of 10000 must leave at least 7000.
        int atLeast;  // characters: the caps take no more than they must
    };
    const Case cases[] = {
        {"no line break", 100, 10000, xs(1000), 300, 7000},
        {"long lines", 100, 10000, xs(kLogLineBound * 3) + "\r\n", 50, 1900},
        {"short lines: the line cap bites first", 100, 10000, "0123456789\r\n", 300, 1000},
        {"one piece past the character cap", 100, 10000, xs(25000), 1, 7000},
        {"pieces past the character cap", 100, 10000, "abc\r\n" + xs(25000), 3, 7000},
        {"a piece of lines the view breaks, past the line cap", 100, 1000000, longLines, 2, 100000},
        {"the device logs' caps", kDeviceLogLineCap, kLogCharacterCap, xs(65536), 40, 900000},
    };
    for (const Case& c : cases) {
        QPlainTextEdit box;
        prepareLogEdit(&box, c.maxLines);
        // Sets both caps; prepareLogEdit alone gives only the line count.
        setLogLineCap(&box, c.maxLines, c.maxCharacters);
        const QTextDocument* doc = box.document();
        int mostLines = 0;
        int mostCharacters = 0;
        // One extra append of "NEWEST" follows the pieces, to show the newest text survives
        // trimming. The maxima are taken after every append, not just at the end.
        for (int i = 0; i <= c.appends; ++i) {
            appendDeviceText(&box, i < c.appends ? c.piece : "NEWEST");
            mostLines = std::max(mostLines, doc->blockCount());
            mostCharacters = std::max(mostCharacters, doc->characterCount());
        }
        EXPECT_LE(mostLines, c.maxLines) << c.what;
        EXPECT_LE(mostCharacters, c.maxCharacters) << c.what;
        EXPECT_GE(doc->characterCount(), c.atLeast) << c.what;
        EXPECT_TRUE(box.toPlainText().endsWith(QStringLiteral("NEWEST"))) << c.what;
    }
}
