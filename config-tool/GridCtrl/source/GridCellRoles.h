#pragma once
// Cell properties of the grid beyond Qt's own roles.
#include <Qt>

namespace gridcell {

enum Role {
    ValueRole = Qt::UserRole + 1,  // double; a cell "has a value" when this is valid
    LabelRole,                     // QString, a second text beside the cell's text
    ExtStyleRole,                  // int, extended-style bits
    HighlightTextRole,             // QColor of text over a highlight (the bar)
    BorderRole,                    // int: 1 left, 2 top, 4 right, 8 bottom
};

inline constexpr int kBorderLeft = 1;
inline constexpr int kBorderTop = 2;
inline constexpr int kBorderRight = 4;
inline constexpr int kBorderBottom = 8;

// Grid alignment bits to Qt's: 2 right, 4 centre, 16 bottom, 32 vertical centre.
Qt::Alignment ToQtAlignment(int bits);
int FromQtAlignment(Qt::Alignment alignment);

} // namespace gridcell
