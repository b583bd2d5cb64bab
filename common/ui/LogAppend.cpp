#include "ui/LogAppend.h"

#include <QPlainTextEdit>
#include <QScrollBar>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>

#include <algorithm>

namespace common::ui {

namespace {

const char* const kEndsWithCr = "logEndsWithCr";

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

qsizetype lineBreaks(const QString& text)
{
    return text.count(QLatin1Char('\n')) + text.count(QLatin1Char('\r'));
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

// Removes the oldest lines so that `newBreaks` more fit under the cap. The
// document's own cap does the same after the insert, but it walks the lines
// one by one and lays out each of them on the way: thousands of lines a
// second cost more there than everything else.
void makeRoom(QPlainTextEdit* edit, qsizetype newBreaks)
{
    QTextDocument* doc = edit->document();
    const int cap = edit->maximumBlockCount();
    if (cap <= 0)
        return;
    const qsizetype excess = doc->blockCount() + newBreaks - cap;
    const int remove = static_cast<int>(std::min<qsizetype>(excess, doc->blockCount() - 1));
    if (remove <= 0)
        return;
    QTextCursor cut(doc);
    cut.beginEditBlock();  // no layout while the cursor moves
    cut.setPosition(doc->findBlockByNumber(remove).position(), QTextCursor::KeepAnchor);
    cut.removeSelectedText();
    cut.endEditBlock();
}

} // namespace

void setLogLineCap(QPlainTextEdit* edit, int maxLines)
{
    edit->setMaximumBlockCount(maxLines > 0 ? maxLines : 0);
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
        makeRoom(edit, lineBreaks(piece));
        // A cursor of our own at the end: the user's cursor is never moved.
        QTextCursor end(edit->document());
        end.movePosition(QTextCursor::End);
        end.insertText(piece);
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
