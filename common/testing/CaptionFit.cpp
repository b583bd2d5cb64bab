/*
 * Measures each direct child label, group box and button of a dialog against the room its style
 * gives it, using that widget's own font metrics. It reports the controls whose text needs more
 * than they have. Each kind of control has its own fit function that yields a needed and an
 * available size. cutCaptions picks the function by type, skips empty texts and formats one line
 * per cut control. Labels and buttons are checked in both width and height, group boxes in width
 * only.
 */
#include "testing/CaptionFit.h"

#include <QAbstractButton>
#include <QCheckBox>
#include <QFontMetrics>
#include <QGroupBox>
#include <QLabel>
#include <QRegularExpression>
#include <QPushButton>
#include <QRadioButton>
#include <QStyle>
#include <QStyleOptionButton>
#include <QStyleOptionGroupBox>
#include <QWidget>

namespace common::ui {

namespace {

// The text as a button or group box shows it: "&&" is one '&', a lone '&'
// marks the shortcut and takes no room.
QString shownText(const QString& text)
{
    QString out;
    for (qsizetype i = 0; i < text.size(); ++i) {
        // A trailing '&' has nothing after it and is kept as shown. "A&&B" gives "A&B", and
        // "&Save" gives "Save".
        if (text[i] == QLatin1Char('&') && i + 1 < text.size())
            ++i;
        out += text[i];
    }
    return out;
}

// Spaces at a line's end show nothing: cutting them cuts nothing.
QString withoutTrailingSpaces(QString line)
{
    while (!line.isEmpty() && line.back().isSpace())
        line.chop(1);
    return line;
}

int widestLine(const QFontMetrics& fm, const QString& text)
{
    int widest = 0;
    for (const QString& line : text.split(QLatin1Char('\n')))
        widest = std::max(widest, fm.horizontalAdvance(withoutTrailingSpaces(line)));
    return widest;
}

QString describe(const QWidget* w, const QString& text, QSize need, QSize have)
{
    // Unnamed controls show as "label" whatever their type. Newlines become '|' so each report
    // stays on one line.
    const QString name = w->objectName().isEmpty() ? QStringLiteral("label") : w->objectName();
    return QStringLiteral("%1 \"%2\": needs %3x%4, has %5x%6")
        .arg(name, QString(text).replace(QLatin1Char('\n'), QLatin1Char('|')))
        .arg(need.width())
        .arg(need.height())
        .arg(have.width())
        .arg(have.height());
}

// The room a control gives its text, and the size the text needs.
struct Fit {
    QSize need, have;
    bool cut() const { return need.width() > have.width() || need.height() > have.height(); }
};

Fit labelFit(const QLabel* label)
{
    const QFontMetrics fm(label->font());
    const QRect room = label->contentsRect();
    if (label->wordWrap()) {
        // Wrapping only at spaces: a word wider than the label is cut.
        int widestWord = 0;
        // Each word between runs of whitespace is measured alone. The needed height comes from
        // heightForWidth at the room's width, so too many wrapped lines also count as cut.
        for (const QString& word : label->text().split(QRegularExpression(QStringLiteral("\\s+"))))
            widestWord = std::max(widestWord, fm.horizontalAdvance(word));
        return {{widestWord, label->heightForWidth(room.width())}, room.size()};
    }
    // Without wrapping, each newline adds one font height: text with two newlines needs 3 *
    // fm.height().
    const int lines = static_cast<int>(label->text().count(QLatin1Char('\n'))) + 1;
    return {{widestLine(fm, label->text()), lines * fm.height()}, room.size()};
}

Fit buttonFit(const QAbstractButton* button)
{
    const QFontMetrics fm(button->font());
    const QString text = shownText(button->text());
    const int lines = static_cast<int>(text.count(QLatin1Char('\n'))) + 1;
    const QSize need(widestLine(fm, text), lines * fm.height());
    QStyleOptionButton option;
    option.initFrom(button);
    option.text = button->text();
    QStyle::SubElement contents = QStyle::SE_PushButtonContents;
    if (qobject_cast<const QCheckBox*>(button))
        contents = QStyle::SE_CheckBoxContents;
    else if (qobject_cast<const QRadioButton*>(button))
        contents = QStyle::SE_RadioButtonContents;
    QRect room = button->style()->subElementRect(contents, &option, button);
    // A check box's text has the style's margin inside its contents rectangle.
    if (contents != QStyle::SE_PushButtonContents)
        room.setWidth(room.width() - 2);
    return {need, room.size()};
}

Fit groupFit(const QGroupBox* box)
{
    const QFontMetrics fm(box->font());
    QStyleOptionGroupBox option;
    option.initFrom(box);
    option.text = box->title();
    option.subControls = QStyle::SC_GroupBoxLabel | QStyle::SC_GroupBoxFrame;
    // Both heights are 0, so only width can be cut. A title starting at x 10 with 120 px of text
    // needs 130 against the box's width.
    const QRect label = box->style()->subControlRect(QStyle::CC_GroupBox, &option, QStyle::SC_GroupBoxLabel, box);
    // The title starts at the label's left and must end inside the frame.
    return {{label.left() + fm.horizontalAdvance(withoutTrailingSpaces(shownText(box->title()))), 0},
            {box->width(), 0}};
}

} // namespace

QStringList cutCaptions(const QWidget* dialog)
{
    QStringList cut;
    // Only direct children are checked, so controls nested inside a group box or another container
    // are not reached.
    for (const QWidget* w : dialog->findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly)) {
        Fit fit;
        QString text;
        if (const auto* label = qobject_cast<const QLabel*>(w)) {
            text = label->text();
            fit = labelFit(label);
        } else if (const auto* box = qobject_cast<const QGroupBox*>(w)) {
            text = box->title();
            fit = groupFit(box);
        } else if (const auto* button = qobject_cast<const QAbstractButton*>(w)) {
            text = button->text();
            fit = buttonFit(button);
        } else {
            // Widgets that are not labels, group boxes or buttons are skipped.
            continue;
        }
        // An empty text is never reported, even when its control has no room at all.
        if (!text.isEmpty() && fit.cut())
            cut << describe(w, text, fit.need, fit.have);
    }
    return cut;
}

} // namespace common::ui
