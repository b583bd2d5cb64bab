#pragma once
// Whether a dialog's texts fit their controls with the font the dialog really
// got: static texts and the captions of push buttons, check boxes, radio
// buttons and group boxes. A template sized for one font can cut its texts
// under another; this finds them.
#include <QString>
#include <QStringList>

class QWidget;

namespace common::ui {

// One line per control whose text is cut: its object name or caption, the
// text, and the width it needs against the width it has (in pixels).
QStringList cutCaptions(const QWidget* dialog);

} // namespace common::ui
