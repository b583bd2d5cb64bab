#pragma once
// Appending text to a log edit box. Text always lands at the end of the box,
// whatever the user has clicked or selected in it (their caret and selection
// stay as they were), without an undo step, and the view scrolls to the end.
// The box takes the keyboard focus only when the caller asks for it: text that
// came from the device never takes it (it arrives several times a second and
// would pull the focus out of whatever the user is typing in).
#include <QString>

#include <string_view>

class QPlainTextEdit;
class QTextBlock;

namespace common::ui {

// Logs filled by the device keep at most this many lines.
inline constexpr int kDeviceLogLineCap = 10000;
// A line longer than this carries on in a new line of the view: appending to
// a line lays out the whole of it again.
inline constexpr int kLogLineBound = 2000;
// A log with a line cap also keeps at most this many characters, the end of
// its last line counted (the oldest lines go first).
inline constexpr int kLogCharacterCap = 1000000;

// Prepares a log box: no undo history, and at most maxLines lines and
// kLogCharacterCap characters (the oldest go first); 0 keeps every line.
void prepareLogEdit(QPlainTextEdit* edit, int maxLines = 0);
void setLogLineCap(QPlainTextEdit* edit, int maxLines, int maxCharacters = kLogCharacterCap);

// Appends text unchanged (no line break is added); CR LF in it is one line
// break. Where a line passes kLogLineBound the view breaks it, and the block
// after such a break is marked (isViewBreak).
void appendLog(QPlainTextEdit* edit, const QString& text, bool takeFocus = false);

// True for a block that carries on its previous one where the view broke a
// long line, as long as that line break stands: an edit that removes it takes
// the mark, and a line break the user makes is never one.
bool isViewBreak(const QTextBlock& block);

// Appends bytes received from the device: one character per byte (Latin-1),
// never taking the focus.
void appendDeviceText(QPlainTextEdit* edit, std::string_view bytes);

} // namespace common::ui
