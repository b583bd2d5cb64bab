#include "ui/LogAppend.h"

#include <QPlainTextEdit>
#include <QScrollBar>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>

#include <algorithm>
#include <vector>

namespace common::ui {

namespace {

const char* const kEndsWithCr = "logEndsWithCr";
const char* const kCharacterCap = "logCharacterCap";
constexpr int kViewBreakState = 1;  // the block's user state

// The document makes a line break of CR and of LF alike, so CR LF would give
// an empty line after every received line.
QString joinLineBreaks(const QString& text)
{
    if (!text.contains(QLatin1Char('\r')))
        return text;
    QString out = text;
    out.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    return out;
}

bool isLineBreak(QChar c)
{
    return c == QLatin1Char('\n') || c == QLatin1Char('\r') || c == QChar::ParagraphSeparator;
}

qsizetype lineBreaks(const QString& text)
{
    return std::count_if(text.cbegin(), text.cend(), isLineBreak);
}

// A text longer than the cap keeps its last lines: the others would go at once.
void keepLastLines(QString& text, int maxLines)
{
    if (maxLines <= 0 || text.size() <= maxLines)
        return;
    qsizetype at = text.size();
    for (int lines = 0; lines <= maxLines; ++lines) {
        at = text.lastIndexOf(QLatin1Char('\n'), at - 1);
        if (at <= 0)
            return;
    }
    text.remove(0, at + 1);
}

int characterCap(const QPlainTextEdit* edit)
{
    return edit->property(kCharacterCap).toInt();
}

// The text with a line break wherever a line would pass kLogLineBound, given
// that the view's last line already holds `column` characters. `breaks` gets
// the number of each line break it added, counted from the first one in the text.
QString breakLongLines(const QString& text, qsizetype column, std::vector<int>& breaks)
{
    QString out;
    out.reserve(text.size() + text.size() / kLogLineBound + 1);
    int lineBreak = 0;
    for (qsizetype at = 0; at < text.size();) {
        qsizetype next = at;
        while (next < text.size() && !isLineBreak(text[next]))
            ++next;
        for (qsizetype run = next - at; column + run > kLogLineBound;) {
            const qsizetype take = kLogLineBound - column;
            out += QStringView(text).mid(at, take);
            out += QLatin1Char('\n');
            breaks.push_back(lineBreak++);
            at += take;
            run -= take;
            column = 0;
        }
        out += QStringView(text).mid(at, next - at);
        column += next - at;
        if (next < text.size()) {
            out += text[next];
            ++lineBreak;
            column = 0;
        }
        at = next + 1;
    }
    return out;
}

// How many of the oldest lines must go so that `newBreaks` more lines and
// `newCharacters` more characters fit under the caps.
int linesToRemove(const QPlainTextEdit* edit, qsizetype newBreaks, qsizetype newCharacters)
{
    const QTextDocument* doc = edit->document();
    const int lineCap = edit->maximumBlockCount();
    qsizetype remove = lineCap > 0 ? doc->blockCount() + newBreaks - lineCap : 0;
    if (const int cap = characterCap(edit); cap > 0) {
        qsizetype excess = doc->characterCount() + newCharacters - cap;
        qsizetype lines = 0;
        for (QTextBlock b = doc->firstBlock(); excess > 0 && b.isValid(); b = b.next(), ++lines)
            excess -= b.length();
        remove = std::max(remove, lines);
    }
    return static_cast<int>(std::min<qsizetype>(remove, doc->blockCount() - 1));
}

// Removes the oldest lines so that the new text fits under the caps. The
// document's own cap does the same after the insert, but it walks the lines
// one by one and lays out each of them on the way: thousands of lines a
// second cost more there than everything else.
void makeRoom(QPlainTextEdit* edit, qsizetype newBreaks, qsizetype newCharacters)
{
    const int remove = linesToRemove(edit, newBreaks, newCharacters);
    if (remove <= 0)
        return;
    QTextDocument* doc = edit->document();
    QTextCursor cut(doc);
    cut.beginEditBlock();  // no layout while the cursor moves
    cut.setPosition(doc->findBlockByNumber(remove).position(), QTextCursor::KeepAnchor);
    cut.removeSelectedText();
    cut.endEditBlock();
}

} // namespace

void setLogLineCap(QPlainTextEdit* edit, int maxLines, int maxCharacters)
{
    edit->setMaximumBlockCount(maxLines > 0 ? maxLines : 0);
    edit->setProperty(kCharacterCap, maxLines > 0 ? std::max(maxCharacters, 0) : 0);
}

bool isViewBreak(const QTextBlock& block)
{
    return block.userState() == kViewBreakState;
}

void prepareLogEdit(QPlainTextEdit* edit, int maxLines)
{
    edit->setUndoRedoEnabled(false);
    setLogLineCap(edit, maxLines);
}

void appendLog(QPlainTextEdit* edit, const QString& text, bool takeFocus)
{
    if (!edit)
        return;
    if (edit->document()->isUndoRedoEnabled())
        edit->setUndoRedoEnabled(false);
    if (!text.isEmpty()) {
        // A CR that ended the previous text already broke the line: the LF
        // that completes the pair must not break it again.
        QString piece = text;
        if (edit->property(kEndsWithCr).toBool() && piece.startsWith(QLatin1Char('\n')))
            piece.remove(0, 1);
        edit->setProperty(kEndsWithCr, text.endsWith(QLatin1Char('\r')));
        piece = joinLineBreaks(piece);
        keepLastLines(piece, edit->maximumBlockCount());
        if (const int cap = characterCap(edit); cap > 0 && piece.size() > cap)
            piece.remove(0, piece.size() - cap);
        QTextDocument* doc = edit->document();
        std::vector<int> breaks;
        piece = breakLongLines(piece, doc->lastBlock().length() - 1, breaks);
        makeRoom(edit, lineBreaks(piece), piece.size());
        // A cursor of our own at the end: the user's cursor is never moved.
        QTextCursor end(doc);
        end.movePosition(QTextCursor::End);
        const int firstBlock = end.blockNumber() + 1;
        end.insertText(piece);
        for (int lineBreak : breaks)
            doc->findBlockByNumber(firstBlock + lineBreak).setUserState(kViewBreakState);
        QScrollBar* bar = edit->verticalScrollBar();
        bar->setValue(bar->maximum());
    }
    if (takeFocus)
        edit->setFocus(Qt::OtherFocusReason);
}

void appendDeviceText(QPlainTextEdit* edit, std::string_view bytes)
{
    appendLog(edit, QString::fromLatin1(bytes.data(), static_cast<qsizetype>(bytes.size())), false);
}

} // namespace common::ui
