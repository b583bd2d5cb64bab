/*
 * Converts between the grid's own alignment bits and Qt::Alignment, and paints the border edges a
 * cell asks for as filled strips, returning the rectangle left inside them for the cell's content.
 */
#include "CellBorder.h"

#include "GridCellRoles.h"

#include <QPainter>

namespace gridcell {

Qt::Alignment ToQtAlignment(int bits)
{
    Qt::Alignment a;
    // Centre takes precedence over right, and with neither bit set the result is left; vertically,
    // centre beats bottom and the default is top; bits 0x22 give AlignRight | AlignVCenter.
    a |= (bits & 0x0004) ? Qt::AlignHCenter : (bits & 0x0002) ? Qt::AlignRight : Qt::AlignLeft;
    a |= (bits & 0x0020) ? Qt::AlignVCenter : (bits & 0x0010) ? Qt::AlignBottom : Qt::AlignTop;
    return a;
}

int FromQtAlignment(Qt::Alignment a)
{
    // Left and top have no bits of their own, so AlignLeft | AlignTop maps to 0, and 0 maps back
    // to them.
    int bits = 0;
    if (a & Qt::AlignHCenter)
        bits |= 0x0004;
    else if (a & Qt::AlignRight)
        bits |= 0x0002;
    if (a & Qt::AlignVCenter)
        bits |= 0x0020;
    else if (a & Qt::AlignBottom)
        bits |= 0x0010;
    return bits;
}

QPen DefaultBorderPen()
{
    QPen pen(QColor(225, 225, 225));
    pen.setWidth(2);
    return pen;
}

QRect PaintCellBorder(QPainter* painter, const QRect& cell, int bits, const QPen& pen)
{
    if (bits == 0)
        return cell;
    // At least 1 px, so a zero-width pen still draws visible strips.
    const int w = std::max(1, pen.width());
    QRect inner = cell;
    painter->save();
    painter->setPen(Qt::NoPen);
    // No outline and a brush in the pen's colour, so each drawRect fills exactly its strip.
    painter->setBrush(pen.color());
    // Each edge as a filled strip of the pen's width inside the cell.
    if (bits & kBorderLeft) {
        painter->drawRect(QRect(cell.left(), cell.top(), w, cell.height()));
        inner.setLeft(cell.left() + w);
    }
    if (bits & kBorderTop) {
        painter->drawRect(QRect(cell.left(), cell.top(), cell.width(), w));
        inner.setTop(cell.top() + w);
    }
    if (bits & kBorderRight) {
        // For a cell whose left is 0 and width is 40 (right() is 39), a 2 px pen fills x 38 to 39
        // and leaves the inner right edge at 37.
        painter->drawRect(QRect(cell.right() - w + 1, cell.top(), w, cell.height()));
        inner.setRight(cell.right() - w);
    }
    if (bits & kBorderBottom) {
        painter->drawRect(QRect(cell.left(), cell.bottom() - w + 1, cell.width(), w));
        inner.setBottom(cell.bottom() - w);
    }
    painter->restore();
    return inner;
}

} // namespace gridcell
