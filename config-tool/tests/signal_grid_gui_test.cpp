/*
 * Exercises a bar-graph cell delegate and a satellite signal grid through real Qt painting, mouse
 * and keyboard events under gtest. paintBar renders the delegate into an image so the tests can
 * check single pixels. GridFixture builds a shown 4×12 grid whose notifier records every message,
 * with the bar delegate on column 1. Edits are opened through the view and ended with key presses,
 * then judged by the notifier count, whether any index widget remains, and the stored text.
 * Because editors close through queued calls, each key press is followed by event processing.
 */
#include "GridCtrl/source/GridCellRoles.h"
#include "GridCtrl/source/UGCTgraph.h"
#include "SatelliteSignalGrid.h"
#include "notify/Notifier.h"
#include "testing/RecordingNotifier.h"

#include <QApplication>
#include <QImage>
#include <QLineEdit>
#include <QMenu>
#include <QPainter>
#include <QPushButton>
#include <QStandardItemModel>
#include <QTest>
#include <gtest/gtest.h>

namespace {

// Paints one bar cell of the given size into an image, border-free, on white.
QImage paintBar(CGraphCellType& bar, const QVariant& value, QSize size, int alignment = 34)
{
    // The model holds exactly one cell, and it feeds the delegate just as a view would.
    QStandardItemModel model(1, 1);
    const QModelIndex index = model.index(0, 0);
    // An invalid value leaves ValueRole unset, which is how the "no value" case differs from zero.
    if (value.isValid())
        model.setData(index, value, gridcell::ValueRole);
    model.setData(index, int(gridcell::ToQtAlignment(alignment)), Qt::TextAlignmentRole);
    model.setData(index, QColor(64, 64, 64), Qt::ForegroundRole);
    model.setData(index, QColor(255, 255, 255), gridcell::HighlightTextRole);
    model.setData(index, QColor(255, 255, 255), Qt::BackgroundRole);
    QImage image(size, QImage::Format_RGB32);
    // Black is not a colour the delegate is given, so a white pixel in the checks proves the
    // delegate painted the background itself.
    image.fill(Qt::black);
    QPainter painter(&image);
    QStyleOptionViewItem option;
    option.rect = QRect(QPoint(0, 0), size);
    QFont font;
    // A fixed pixel size keeps the label's extent independent of the platform's default font.
    font.setPixelSize(8);
    option.font = font;
    bar.paint(&painter, option, index);
    return image;
}

TEST(GraphCellType, PaintsBandsRemainderAndStrips)
{
    CGraphCellType bar(0, 0, 257);
    const QColor green(0, 128, 0);
    // Each case gives the first column that should no longer be green. The sampled columns 72 and
    // 74 straddle 73, so the 42.9 case pins the band edge to one pixel. The 250 case expects every
    // sampled column green, as a full bar would be.
    struct { const char* name; QVariant value; int greenUpTo; } rows[] = {
        {"42.9 in 175 px", 42.9, 73}, {"zero", 0.0, 0}, {"no value", QVariant(), 0}, {"250", 250.0, 175},
    };
    for (const auto& r : rows) {
        const QImage img = paintBar(bar, r.value, QSize(175, 25));
        // Column 1 at mid-height, away from the right-aligned label.
        for (int x : {1, 40, 72, 74, 100}) {
            // With greenUpTo 0, no column is in the band, so zero and no value must paint pure
            // background.
            const bool inBand = x < r.greenUpTo;
            EXPECT_EQ(QColor(img.pixel(x, 12)), inBand ? green : QColor(Qt::white)) << r.name << " x=" << x;
        }
        // The margin strips: rows 0-3 and 21-24 are background.
        EXPECT_EQ(QColor(img.pixel(10, 2)), QColor(Qt::white)) << r.name;
        EXPECT_EQ(QColor(img.pixel(10, 22)), QColor(Qt::white)) << r.name;
        // Row 4 is the first bar row, so it is checked only when a band exists.
        if (r.greenUpTo > 0) {
            EXPECT_EQ(QColor(img.pixel(10, 4)), green) << r.name;
        }
    }
}

TEST(GraphCellType, LabelColourFollowsTheBar)
{
    CGraphCellType bar(0, 0, 257);
    const QImage full = paintBar(bar, 100.0, QSize(175, 25));
    const QImage empty = paintBar(bar, 0.0, QSize(175, 25));
    // The label sits at the right: white over the bar, dark grey over the background.
    bool whiteText = false;
    bool greyText = false;
    for (int x = 120; x < 175; ++x)
        for (int y = 4; y < 21; ++y) {
            // The bar is pure green with red 0, so red above 150 in the label area of the full bar
            // can only be light label pixels. On the empty bar the background has red 255, so red
            // below 200 there can only be dark label text.
            whiteText |= QColor(full.pixel(x, y)).red() > 150;  // the bar itself has no red
            greyText |= QColor(empty.pixel(x, y)).red() < 200;
        }
    EXPECT_TRUE(whiteText);
    EXPECT_TRUE(greyText);
    EXPECT_EQ(CGraphCellType::Name(), "Advanced Progress Bar");
    // No editor widget exists for this cell type, even with null arguments.
    EXPECT_EQ(bar.createEditor(nullptr, {}, {}), nullptr);
}

TEST(GraphCellType, AdjustableBarSetsTheValueWithTheMouse)
{
    QTableWidget table(1, 1);
    table.setColumnWidth(0, 200);
    // The table owns the delegate. A press at 99 % of the cell width is expected to store 100
    // exactly.
    auto* bar = new CGraphCellType(1, 5, 1, &table);
    table.setItemDelegateForColumn(0, bar);
    table.setItem(0, 0, new QTableWidgetItem);
    table.show();
    const QRect cell = table.visualItemRect(table.item(0, 0));
    QTest::mousePress(table.viewport(), Qt::LeftButton, {}, QPoint(cell.left() + cell.width() * 99 / 100, cell.center().y()));
    EXPECT_DOUBLE_EQ(table.item(0, 0)->data(gridcell::ValueRole).toDouble(), 100.0);

    QTableWidget fixed(1, 1);
    fixed.setItemDelegateForColumn(0, new CGraphCellType(0, 0, 257, &fixed));
    fixed.setItem(0, 0, new QTableWidgetItem);
    fixed.show();
    // A delegate built with these arguments ignores the press and never sets a value.
    QTest::mousePress(fixed.viewport(), Qt::LeftButton, {}, fixed.visualItemRect(fixed.item(0, 0)).center());
    EXPECT_FALSE(fixed.item(0, 0)->data(gridcell::ValueRole).isValid());
}

TEST(SatelliteSignalGrid, EditNextWrapsRowByRow)
{
    // EditNext takes column, row, 4 columns, 12 rows and a direction, and returns a point as
    // (column, row). Forward from the last column moves to column 0 of the next row, and the last
    // cell (3, 11) wraps to (0, 0). Backward mirrors both.
    struct { int col, row; bool forward; QPoint next; } rows[] = {
        {3, 5, true, {0, 6}},  {3, 11, true, {0, 0}}, {1, 5, true, {2, 5}},
        {0, 5, false, {3, 4}}, {0, 0, false, {3, 11}}, {2, 5, false, {1, 5}},
    };
    for (const auto& r : rows)
        EXPECT_EQ(CSatelliteSignalGrid::EditNext(r.col, r.row, 4, 12, r.forward), r.next)
            << r.col << "," << r.row << (r.forward ? " next" : " previous");
}

// Delegates close an editor through a queued call.
void key(QWidget* w, Qt::Key k)
{
    QTest::keyClick(w, k);
    // Without this, the queued close would not have run, and the editor would still look open.
    QCoreApplication::processEvents();
}

struct GridFixture : ::testing::Test {
    // Declared before the grid, so it is destroyed after the grid that holds a pointer to it.
    common::RecordingNotifier notifier;
    CSatelliteSignalGrid grid{&notifier};

    void SetUp() override
    {
        grid.setColumnCount(4);
        grid.setRowCount(12);
        for (int r = 0; r < 12; ++r)
            for (int c = 0; c < 4; ++c)
                grid.setItem(r, c, new QTableWidgetItem);
        // Column 1 uses the bar delegate; the other columns keep the default editor.
        grid.setItemDelegateForColumn(1, new CGraphCellType(0, 0, 257, &grid));
        grid.resize(430, 300);
        grid.show();
    }

    QLineEdit* openEditor(int row, int col)
    {
        grid.setCurrentCell(row, col);
        grid.edit(grid.currentIndex());
        // Null if no editor opened or it is not a line edit; callers assert on that.
        return qobject_cast<QLineEdit*>(grid.indexWidget(grid.currentIndex()));
    }

    // An open editor, persistent or not, is the index's widget.
    bool editing() const
    {
        // Checks every cell, because after Tab the editor may sit on a different cell from the one
        // opened.
        for (int r = 0; r < grid.rowCount(); ++r)
            for (int c = 0; c < grid.columnCount(); ++c)
                if (grid.indexWidget(grid.model()->index(r, c)))
                    return true;
        return false;
    }
};

TEST_F(GridFixture, EndingAnEdit)
{
    // Empty text in column 0 is refused with exactly one notice on Return, Escape and Tab alike,
    // and the editor stays open. Empty text in column 2 is accepted silently.
    struct { const char* name; int col; const char* typed; Qt::Key key; bool box; const char* stored; } rows[] = {
        {"column 0 empty", 0, "", Qt::Key_Return, true, ""},
        {"column 0 value", 0, "7", Qt::Key_Return, false, "7"},
        {"column 2 empty", 2, "", Qt::Key_Return, false, ""},
        {"column 0 escape empty", 0, "", Qt::Key_Escape, true, ""},
        {"column 0 tab empty", 0, "", Qt::Key_Tab, true, ""},
    };
    // Each case uses a fresh row, so text stored by an earlier case cannot affect it.
    int row = 0;
    for (const auto& r : rows) {
        notifier.clear();
        QLineEdit* editor = openEditor(row, r.col);
        ASSERT_NE(editor, nullptr) << r.name;
        editor->setText(r.typed);
        key(editor, r.key);
        EXPECT_EQ(notifier.count(), r.box ? 1u : 0u) << r.name;
        if (r.box) {
            EXPECT_EQ(notifier.texts().front(), "Sorry, but you must enter a value");
            EXPECT_TRUE(editing()) << r.name << ": the editor stays open";
            // A non-empty value closes the refused editor before the next case.
            editor->setText("x");
            key(editor, Qt::Key_Return);
        } else {
            EXPECT_FALSE(editing()) << r.name;
            EXPECT_EQ(grid.item(row, r.col)->text(), r.stored) << r.name;
        }
        ++row;
    }
}

// Only the user's own ending of an edit asks for a value: a focus loss (the
// editor's context menu, another window, the view going away) neither asks
// nor stores the empty text.
TEST_F(GridFixture, LosingTheFocusAsksNothing)
{
    grid.item(0, 0)->setText("a");
    QLineEdit* editor = openEditor(0, 0);
    ASSERT_NE(editor, nullptr);
    editor->clear();

    // Synthetic focus-outs for each reason must neither notify nor close the editor.
    for (Qt::FocusReason reason : {Qt::PopupFocusReason, Qt::ActiveWindowFocusReason, Qt::OtherFocusReason}) {
        QFocusEvent out(QEvent::FocusOut, reason);
        QApplication::sendEvent(editor, &out);
        QCoreApplication::processEvents();
        EXPECT_EQ(notifier.count(), 0u) << reason;
        EXPECT_TRUE(editing()) << reason;
    }
    // A real popup over the editor.
    QMenu menu;
    menu.addAction("x");
    // A real menu takes focus from the editor and gives it back when closed.
    menu.popup(editor->mapToGlobal(QPoint(2, 2)));
    QCoreApplication::processEvents();
    menu.close();
    QCoreApplication::processEvents();
    EXPECT_EQ(notifier.count(), 0u);

    // A click on another cell ends the edit without storing the empty text.
    QTest::mouseClick(grid.viewport(), Qt::LeftButton, {}, grid.visualItemRect(grid.item(5, 2)).center());
    QCoreApplication::processEvents();
    EXPECT_EQ(notifier.count(), 0u);
    // The empty text was not written back, so the original "a" remains.
    EXPECT_EQ(grid.item(0, 0)->text(), "a");

    // Torn down with an empty editor open.
    auto* doomed = new CSatelliteSignalGrid(&notifier);
    doomed->setColumnCount(4);
    doomed->setRowCount(2);
    doomed->setItem(0, 0, new QTableWidgetItem);
    doomed->show();
    doomed->setCurrentCell(0, 0);
    doomed->edit(doomed->currentIndex());
    ASSERT_NE(doomed->indexWidget(doomed->currentIndex()), nullptr);
    // Focus sits in the empty editor when the grid is deleted.
    doomed->indexWidget(doomed->currentIndex())->setFocus();
    delete doomed;
    QCoreApplication::processEvents();
    EXPECT_EQ(notifier.count(), 0u);
}

TEST_F(GridFixture, TabMovesToTheNextRow)
{
    grid.item(3, 0)->setText("a");
    grid.item(4, 0)->setText("b");
    QLineEdit* editor = openEditor(3, 3);
    ASSERT_NE(editor, nullptr);
    editor->setText("z");
    // Tab from the last column of row 3 lands on column 0 of row 4.
    key(editor, Qt::Key_Tab);
    EXPECT_EQ(grid.currentRow(), 4);
    EXPECT_EQ(grid.currentColumn(), 0);
}

// Editing wraps from the last cell to the first: leaving the grid is for Tab
// outside an edit.
TEST_F(GridFixture, TabInAnEditWrapsFromTheLastCell)
{
    grid.item(0, 0)->setText("a");
    QLineEdit* editor = openEditor(11, 3);
    ASSERT_NE(editor, nullptr);
    editor->setText("z");
    key(editor, Qt::Key_Tab);
    EXPECT_EQ(grid.currentRow(), 0);
    EXPECT_EQ(grid.currentColumn(), 0);
    // The wrap keeps an editor open instead of leaving the grid.
    EXPECT_TRUE(editing());
}

// Outside an edit, Tab comes in at the first cell, walks every cell row by
// row and leaves after the last; Shift+Tab the other way round. The controls
// around the grid stay in reach.
TEST(SatelliteSignalGridFocus, TabWalksTheCellsAndLeaves)
{
    QWidget window;
    // Buttons created before and after the grid sit on either side of it in the default tab chain.
    auto* before = new QPushButton("before", &window);
    // No notifier is passed; this test never opens an editor.
    auto* grid = new CSatelliteSignalGrid(nullptr, &window);
    auto* after = new QPushButton("after", &window);
    grid->setColumnCount(4);
    grid->setRowCount(2);
    grid->setGeometry(0, 30, 300, 80);
    after->move(0, 120);
    window.show();
    window.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));

    const std::vector<QPoint> forward{{0, 0}, {1, 0}, {2, 0}, {3, 0}, {0, 1}, {1, 1}, {2, 1}, {3, 1}};
    for (bool back : {false, true}) {
        SCOPED_TRACE(back ? "Shift+Tab" : "Tab");
        QWidget* from = back ? after : before;
        from->setFocus();
        grid->setCurrentCell(1, 1);  // where a click left it: entering starts at an end all the same
        std::vector<QPoint> walked;
        // Twelve presses are more than the eight cells plus the exit, so a walk that never leaves
        // ends the loop too.
        for (int press = 0; press < 12; ++press) {
            QTest::keyClick(QApplication::focusWidget(), back ? Qt::Key_Backtab : Qt::Key_Tab);
            if (QApplication::focusWidget() != grid)
                break;
            walked.push_back({grid->currentColumn(), grid->currentRow()});
        }
        EXPECT_EQ(QApplication::focusWidget(), back ? before : after);
        // Shift+Tab must visit the same cells in reverse order.
        EXPECT_EQ(walked, back ? std::vector<QPoint>(forward.rbegin(), forward.rend()) : forward);
    }
}

TEST_F(GridFixture, DoubleClick)
{
    // The placeholder text in (0, 0) is expected to open as an empty editor, while "12" opens
    // unchanged. Column 1 uses the bar delegate, which has no editor, so its double-click must
    // open nothing.
    grid.item(0, 0)->setText("<Type here>");
    grid.item(1, 2)->setText("12");
    struct { int row, col; bool editor; const char* text; } rows[] = {
        {0, 0, true, ""}, {1, 2, true, "12"}, {2, 1, false, ""},
    };
    for (const auto& r : rows) {
        const QPoint at = grid.visualItemRect(grid.item(r.row, r.col)).center();
        // A real double-click: the press that selects, then the double-click.
        QTest::mouseClick(grid.viewport(), Qt::LeftButton, {}, at);
        QTest::mouseDClick(grid.viewport(), Qt::LeftButton, {}, at);
        EXPECT_EQ(editing(), r.editor) << r.row << "," << r.col;
        if (r.editor) {
            QLineEdit* editor = qobject_cast<QLineEdit*>(grid.indexWidget(grid.model()->index(r.row, r.col)));
            ASSERT_NE(editor, nullptr);
            EXPECT_EQ(editor->text(), r.text);
            editor->setText("5");
            // A non-empty value and Return close the editor before the next cell is tried.
            key(editor, Qt::Key_Return);
        }
    }
}

} // namespace
