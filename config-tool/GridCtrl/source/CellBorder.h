#pragma once
// Draws the border lines a cell asks for and gives the rectangle inside them;
// shared by the grid's text cells and the signal-bar cells.
#include <QPen>
#include <QRect>

class QPainter;

namespace gridcell {

// The border pen of the satellite grid: 2 px, light grey.
QPen DefaultBorderPen();

QRect PaintCellBorder(QPainter* painter, const QRect& cell, int borderBits, const QPen& pen);

} // namespace gridcell
