/*
 * Adapts the GraphBar geometry to Qt's item views. paint reads the cell's value, alignment,
 * extended style, label and border from model roles, paints the border, lets Arrange lay out
 * bands, remainder, strips and ticks inside it, and fills each of these. sizeHint measures the
 * BestSizeText string, and editorEvent turns left-button presses and drags into a new ValueRole
 * value through Press and Move.
 */
#include "UGCTgraph.h"

#include "CellBorder.h"
#include "GridCellRoles.h"

#include <QMouseEvent>
#include <QPainter>

using namespace graphbar;

namespace {

Rect toRect(const QRect& r)
{
    // Rect's right and bottom are exclusive (left + width), unlike QRect::right(); toQRect
    // converts back through width and height, so a rectangle survives the round trip.
    return Rect{r.left(), r.top(), r.left() + r.width(), r.top() + r.height()};
}

QRect toQRect(const Rect& r)
{
    return QRect(r.left, r.top, r.width(), r.height());
}

QColor toQColor(Rgb c)
{
    return QColor(c.r, c.g, c.b);
}

// A missing ValueRole gives nullopt, which the GraphBar calls treat as a cell without a number.
std::optional<double> cellNumber(const QModelIndex& index)
{
    const QVariant v = index.data(gridcell::ValueRole);
    if (!v.isValid())
        return std::nullopt;
    return v.toDouble();
}

QColor roleColour(const QModelIndex& index, int role, const QColor& fallback)
{
    const QVariant v = index.data(role);
    return v.isValid() ? v.value<QColor>() : fallback;
}

} // namespace

CGraphCellType::CGraphCellType(int adjustable, int tickStep, int scheme, QObject* parent)
    : QStyledItemDelegate(parent), GraphBar(adjustable, tickStep, scheme), m_borderPen(gridcell::DefaultBorderPen())
{
}

CGraphCellType::CGraphCellType(QObject* parent) : CGraphCellType(1, 5, 1, parent) {}

void CGraphCellType::paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    const std::optional<double> number = cellNumber(index);
    const QVariant alignVar = index.data(Qt::TextAlignmentRole);
    // With no alignment stored this passes 0, the left-top default.
    const int alignment = alignVar.isValid() ? gridcell::FromQtAlignment(Qt::Alignment(alignVar.toInt())) : 0;
    const int extStyle = index.data(gridcell::ExtStyleRole).toInt();
    const std::string cellLabel = index.data(gridcell::LabelRole).toString().toStdString();

    const QRect inner =
        gridcell::PaintCellBorder(painter, option.rect, index.data(gridcell::BorderRole).toInt(), m_borderPen);

    const QFontMetrics fm(option.font);
    const std::string labelText = Label(number, extStyle, cellLabel);
    const QString label = QString::fromStdString(labelText);
    const Layout layout =
        Arrange(toRect(inner), number, alignment, extStyle, cellLabel, fm.horizontalAdvance(label), fm.height());

    const QColor textColour = roleColour(index, Qt::ForegroundRole, option.palette.color(QPalette::Text));
    const QColor highlightColour =
        roleColour(index, gridcell::HighlightTextRole, option.palette.color(QPalette::HighlightedText));
    const QColor background = roleColour(index, Qt::BackgroundRole, option.palette.color(QPalette::Base));

    painter->save();
    painter->setFont(option.font);
    // labelOrigin is the top of the text, so the baseline drawText needs lies one font ascent
    // lower.
    const QPoint textAt(layout.labelOrigin.x, layout.labelOrigin.y + fm.ascent());
    // The label is drawn once per region, clipped to it, so the part over a band uses the
    // highlight colour and the part over the remainder uses the text colour.
    auto clippedLabel = [&](const QRect& clip, const QColor& colour) {
        painter->save();
        painter->setClipRect(clip);
        painter->setPen(colour);
        painter->drawText(textAt, label);
        painter->restore();
    };
    for (const Band& band : layout.bands) {
        const QRect r = toQRect(band.rect);
        painter->fillRect(r, toQColor(band.colour));
        clippedLabel(r, highlightColour);
    }
    if (layout.remainder) {
        const QRect r = toQRect(*layout.remainder);
        painter->fillRect(r, background);
        clippedLabel(r, textColour);
    }
    // Strips are filled after the label, so they cover any label pixels inside them.
    for (const Rect& strip : layout.strips)
        painter->fillRect(toQRect(strip), background);
    painter->setPen(QPen(textColour, 1));
    // Each tick is drawn one point per pixel, upward from its bottom, for its length.
    for (const Tick& t : layout.ticks)
        for (int y = t.bottom; y > t.bottom - t.length; --y)
            painter->drawPoint(t.x, y);
    painter->restore();
}

QSize CGraphCellType::sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    const QString text = QString::fromStdString(BestSizeText(
        cellNumber(index), index.data(gridcell::ExtStyleRole).toInt(), index.data(gridcell::LabelRole).toString().toStdString()));
    const QFontMetrics fm(option.font);
    // 6 px of horizontal and 2 px of vertical padding around the text.
    return QSize(fm.horizontalAdvance(text) + 6, fm.height() + 2);
}

bool CGraphCellType::editorEvent(QEvent* event, QAbstractItemModel* model, const QStyleOptionViewItem& option,
                                 const QModelIndex& index)
{
    std::optional<double> value;
    QModelIndex target = index;
    switch (event->type()) {
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonDblClick: {
        const auto* me = static_cast<QMouseEvent*>(event);
        // Other buttons are not consumed and fall through to the default handling.
        if (me->button() != Qt::LeftButton)
            return false;
        const QPoint p = me->position().toPoint();
        // Press is given the row and column, which PressRow and PressCol later return during a
        // drag.
        value = Press(index.column(), index.row(), toRect(option.rect), Point{p.x(), p.y()});
        break;
    }
    case QEvent::MouseMove: {
        const auto* me = static_cast<QMouseEvent*>(event);
        const QPoint p = me->position().toPoint();
        value = Move(Point{p.x(), p.y()}, (me->buttons() & Qt::LeftButton) ? kLeftButton : 0);
        // The value from a drag belongs to the pressed cell, not the cell under the pointer, so
        // the target is rebuilt from the press row and column.
        if (value)
            target = model->index(PressRow(), PressCol(), index.parent());
        break;
    }
    default:
        return false;
    }
    // Without a value, or with an invalid target, the event is left unconsumed.
    if (!value || !target.isValid())
        return false;
    model->setData(target, *value, gridcell::ValueRole);
    return true;
}
