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

// Where the view broke a long line: the position of each block that carries
// on the one before it. Kept in step with every change of the text, so that a
// mark stands exactly as long as the line break the view made: a user who
// deletes, joins or splits lines takes it with them (the document's own block
// state would pass to whichever block survives a join).
class ViewBreaks : public QObject {
public:
    explicit ViewBreaks(QTextDocument* doc) : QObject(doc)
    {
        setObjectName(kName);
        connect(doc, &QTextDocument::contentsChange, this, &ViewBreaks::changed);
    }

    static ViewBreaks* of(const QTextDocument* doc)
    {
        // By name: a class without its own meta-object would match any child.
        return doc ? static_cast<ViewBreaks*>(doc->findChild<QObject*>(kName, Qt::FindDirectChildrenOnly)) : nullptr;
    }

    void add(int blockStart)
    {
        if (blockStart > 0 && (m_starts.empty() || m_starts.back() < blockStart))
            m_starts.push_back(blockStart);
    }

    bool at(int blockStart) const { return std::binary_search(m_starts.cbegin(), m_starts.cend(), blockStart); }

private:
    static constexpr const char* kName = "logViewBreaks";

    // A mark at p stands for the line break just before p: it goes with that
    // break, and moves with the text after it.
    void changed(int position, int removed, int added)
    {
        auto gone = std::upper_bound(m_starts.begin(), m_starts.end(), position);
        const auto pastGone = std::upper_bound(gone, m_starts.end(), position + removed);
        for (auto moved = m_starts.erase(gone, pastGone); moved != m_starts.end(); ++moved)
            *moved += added - removed;
    }

    std::vector<int> m_starts;  // ascending
};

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

qsizetype lineBreaks(QStringView text)
{
    return std::count_if(text.cbegin(), text.cend(), isLineBreak);
}

int characterCap(const QPlainTextEdit* edit)
{
    return edit->property(kCharacterCap).toInt();
}

// Text on its way into the view, and where in it the view broke long lines
// (the offset of each line break it added).
struct Piece {
    QString text;
    std::vector<qsizetype> viewBreaks;
};

// Keeps the text from `from` on.
void dropFront(Piece& piece, qsizetype from)
{
    if (from <= 0)
        return;
    piece.text.remove(0, from);
    auto& breaks = piece.viewBreaks;
    breaks.erase(breaks.begin(), std::lower_bound(breaks.begin(), breaks.end(), from));
    for (qsizetype& at : breaks)
        at -= from;
}

// A text longer than the line cap keeps its last lines, short of the last
// line the view holds already: the others would go at once.
void keepLastLines(Piece& piece, int maxLines)
{
    if (maxLines <= 0)
        return;
    qsizetype at = piece.text.size();
    for (int lines = 0; lines < maxLines; ++lines) {
        do
            --at;
        while (at >= 0 && !isLineBreak(piece.text[at]));
        if (at < 0)
            return;
    }
    dropFront(piece, at + 1);
}

// The text with a line break wherever a line would pass kLogLineBound, given
// that the view's last line already holds `column` characters (the user may
// have typed it past the bound).
Piece breakLongLines(const QString& text, qsizetype column)
{
    Piece out;
    out.text.reserve(text.size() + text.size() / kLogLineBound + 1);
    for (qsizetype at = 0; at < text.size();) {
        qsizetype next = at;
        while (next < text.size() && !isLineBreak(text[next]))
            ++next;
        for (qsizetype run = next - at; run > 0 && column + run > kLogLineBound;) {
            const qsizetype take = std::max<qsizetype>(kLogLineBound - column, 0);
            out.text += QStringView(text).mid(at, take);
            out.viewBreaks.push_back(out.text.size());
            out.text += QLatin1Char('\n');
            at += take;
            run -= take;
            column = 0;
        }
        out.text += QStringView(text).mid(at, next - at);
        column += next - at;
        if (next < text.size()) {
            out.text += text[next];
            column = 0;
        }
        at = next + 1;
    }
    return out;
}

// True when the text fits under the caps beside the view's last line, which
// stays: the oldest lines make room for it.
bool fitsBesideTheLastLine(const QPlainTextEdit* edit, const Piece& piece)
{
    const int lineCap = edit->maximumBlockCount();
    const int cap = characterCap(edit);
    return (lineCap <= 0 || lineBreaks(piece.text) < lineCap)
        && (cap <= 0 || edit->document()->lastBlock().length() + piece.text.size() <= cap);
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

void removeFront(QTextDocument* doc, int position)
{
    QTextCursor cut(doc);
    cut.beginEditBlock();  // no layout while the cursor moves
    cut.setPosition(position, QTextCursor::KeepAnchor);
    cut.removeSelectedText();
    cut.endEditBlock();
}

// Removes the oldest lines so that the new text fits under the caps. The
// document's own cap would do the same after the insert, but it walks the
// lines one by one and lays out each of them on the way: thousands of lines a
// second cost more there than everything else.
void makeRoom(QPlainTextEdit* edit, const Piece& piece)
{
    const int remove = linesToRemove(edit, lineBreaks(piece.text), piece.text.size());
    if (remove > 0)
        removeFront(edit->document(), edit->document()->findBlockByNumber(remove).position());
}

// Cuts the front of a text that could never be shown whole, as cheap bounds
// before the lines are broken; true if it did.
bool cutToCaps(const QPlainTextEdit* edit, QString& text)
{
    const qsizetype size = text.size();
    if (const int cap = characterCap(edit); cap > 0 && size > cap)
        text.remove(0, size - cap);
    Piece lines{text, {}};
    keepLastLines(lines, edit->maximumBlockCount());
    text = lines.text;
    return text.size() < size;
}

// The text as it goes into the view. A text that does not fit under the caps
// beside the view's last line replaces all the view holds, and keeps only the
// newest of itself that fits.
Piece toView(QPlainTextEdit* edit, QString text)
{
    QTextDocument* doc = edit->document();
    if (!cutToCaps(edit, text)) {
        Piece piece = breakLongLines(text, doc->lastBlock().length() - 1);
        if (fitsBesideTheLastLine(edit, piece))
            return piece;
    }
    removeFront(doc, doc->characterCount() - 1);
    Piece piece = breakLongLines(text, 0);
    keepLastLines(piece, edit->maximumBlockCount());
    if (const int cap = characterCap(edit); cap > 0)
        dropFront(piece, piece.text.size() + 1 - cap);
    return piece;
}

} // namespace

void setLogLineCap(QPlainTextEdit* edit, int maxLines, int maxCharacters)
{
    edit->setMaximumBlockCount(maxLines > 0 ? maxLines : 0);
    edit->setProperty(kCharacterCap, maxLines > 0 ? std::max(maxCharacters, 0) : 0);
}

bool isViewBreak(const QTextBlock& block)
{
    const ViewBreaks* breaks = ViewBreaks::of(block.document());
    return breaks && block.isValid() && breaks->at(block.position());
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
        QString raw = text;
        if (edit->property(kEndsWithCr).toBool() && raw.startsWith(QLatin1Char('\n')))
            raw.remove(0, 1);
        edit->setProperty(kEndsWithCr, text.endsWith(QLatin1Char('\r')));
        QTextDocument* doc = edit->document();
        ViewBreaks* marks = ViewBreaks::of(doc);
        if (!marks)
            marks = new ViewBreaks(doc);
        const Piece piece = toView(edit, joinLineBreaks(raw));
        makeRoom(edit, piece);
        // A cursor of our own at the end: the user's cursor is never moved.
        QTextCursor end(doc);
        end.movePosition(QTextCursor::End);
        end.insertText(piece.text);
        // Counted from the end: whatever went from the top meanwhile.
        const int start = doc->characterCount() - 1 - static_cast<int>(piece.text.size());
        for (qsizetype at : piece.viewBreaks)
            marks->add(start + static_cast<int>(at) + 1);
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
