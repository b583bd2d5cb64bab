#include "ui/LogAppend.h"

#include <QPlainTextEdit>
#include <QScrollBar>
#include <QTextCursor>
#include <QTextDocument>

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
        // A cursor of our own at the end: the user's cursor is never moved.
        QTextCursor end(edit->document());
        end.movePosition(QTextCursor::End);
        end.insertText(joinLineBreaks(piece));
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
