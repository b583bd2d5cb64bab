#include "SatelliteSignalGrid.h"

#include "GridCtrl/source/CellBorder.h"
#include "GridCtrl/source/GridCellRoles.h"
#include "notify/Notifier.h"

#include <QFocusEvent>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPainter>

namespace {
constexpr const char* kMustEnter = "Sorry, but you must enter a value";
constexpr const char* kFilledProperty = "signalGridFilled";
constexpr const char* kColumnProperty = "signalGridColumn";
} // namespace

SignalGridTextDelegate::SignalGridTextDelegate(common::Notifier* notifier, QObject* parent)
    : QStyledItemDelegate(parent), m_notifier(notifier)
{
}

void SignalGridTextDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option,
                                   const QModelIndex& index) const
{
    QStyleOptionViewItem inner = option;
    inner.rect = gridcell::PaintCellBorder(painter, option.rect, index.data(gridcell::BorderRole).toInt(),
                                           gridcell::DefaultBorderPen());
    QStyledItemDelegate::paint(painter, inner, index);
}

QWidget* SignalGridTextDelegate::createEditor(QWidget* parent, const QStyleOptionViewItem&,
                                              const QModelIndex& index) const
{
    // Letters keep their case: the side heading, the one upper-case place, is hidden.
    auto* editor = new QLineEdit(parent);
    editor->setFrame(false);
    editor->setProperty(kColumnProperty, index.column());
    return editor;
}

void SignalGridTextDelegate::setEditorData(QWidget* editor, const QModelIndex& index) const
{
    // The once-a-second refill must not overwrite what the user is typing.
    if (editor->property(kFilledProperty).toBool())
        return;
    editor->setProperty(kFilledProperty, true);
    QStyledItemDelegate::setEditorData(editor, index);
}

void SignalGridTextDelegate::setModelData(QWidget* editor, QAbstractItemModel* model, const QModelIndex& index) const
{
    // Column 0 never takes an empty value, however the editor went away.
    if (index.column() == 0 && qobject_cast<QLineEdit*>(editor) && static_cast<QLineEdit*>(editor)->text().isEmpty())
        return;
    QStyledItemDelegate::setModelData(editor, model, index);
}

bool SignalGridTextDelegate::eventFilter(QObject* object, QEvent* event)
{
    auto* editor = qobject_cast<QLineEdit*>(object);
    if (!editor)
        return QStyledItemDelegate::eventFilter(object, event);
    const bool mustEnter = editor->property(kColumnProperty).toInt() == 0 && editor->text().isEmpty();
    if (mustEnter && event->type() == QEvent::FocusOut) {
        // Losing the focus (a context menu, another window, the view going
        // away) is no answer from the user: nothing is asked.
        return false;
    }
    if (mustEnter && event->type() == QEvent::KeyPress) {
        const int key = static_cast<QKeyEvent*>(event)->key();
        if (key == Qt::Key_Return || key == Qt::Key_Enter || key == Qt::Key_Tab || key == Qt::Key_Backtab ||
            key == Qt::Key_Escape) {
            if (m_notifier)
                m_notifier->message(kMustEnter);
            editor->setFocus();
            return true;  // the editor stays open
        }
    }
    return QStyledItemDelegate::eventFilter(object, event);
}

CSatelliteSignalGrid::CSatelliteSignalGrid(common::Notifier* notifier, QWidget* parent)
    : QTableWidget(parent), m_textDelegate(new SignalGridTextDelegate(notifier, this))
{
    setObjectName(QStringLiteral("grid%1").arg(kId));
    setItemDelegate(m_textDelegate);
    setSelectionMode(QAbstractItemView::ExtendedSelection);
    setEditTriggers(QAbstractItemView::DoubleClicked);
}

QPoint CSatelliteSignalGrid::EditNext(int col, int row, int cols, int rows, bool forward)
{
    if (cols <= 0 || rows <= 0)
        return QPoint(col, row);
    if (forward) {
        if (col + 1 < cols)
            return QPoint(col + 1, row);
        return QPoint(0, row + 1 < rows ? row + 1 : 0);
    }
    if (col > 0)
        return QPoint(col - 1, row);
    return QPoint(cols - 1, row > 0 ? row - 1 : rows - 1);
}

QModelIndex CSatelliteSignalGrid::moveCursor(CursorAction action, Qt::KeyboardModifiers modifiers)
{
    if (action != MoveNext && action != MovePrevious)
        return QTableWidget::moveCursor(action, modifiers);
    const QModelIndex current = currentIndex();
    if (!current.isValid())
        return QTableWidget::moveCursor(action, modifiers);
    const QPoint next = EditNext(current.column(), current.row(), columnCount(), rowCount(), action == MoveNext);
    return model()->index(next.y(), next.x());
}

bool CSatelliteSignalGrid::focusNextPrevChild(bool next)
{
    // The cells are stops on the dialog's way round, not a ring of their own:
    // the buttons after the grid stay in reach.
    const QModelIndex current = currentIndex();
    const bool atEnd = next ? current.row() == rowCount() - 1 && current.column() == columnCount() - 1
                            : current.row() == 0 && current.column() == 0;
    if (!current.isValid() || atEnd)
        return QAbstractScrollArea::focusNextPrevChild(next);
    return QTableWidget::focusNextPrevChild(next);
}

void CSatelliteSignalGrid::focusInEvent(QFocusEvent* event)
{
    // Coming in by Tab starts at the end it walks from, wherever a click left
    // the current cell, so that one round passes every cell once.
    const bool forward = event->reason() == Qt::TabFocusReason;
    if ((forward || event->reason() == Qt::BacktabFocusReason) && rowCount() > 0 && columnCount() > 0) {
        const QModelIndex entry = forward ? model()->index(0, 0) : model()->index(rowCount() - 1, columnCount() - 1);
        selectionModel()->setCurrentIndex(entry, QItemSelectionModel::NoUpdate);
    }
    QTableWidget::focusInEvent(event);
}

void CSatelliteSignalGrid::mouseDoubleClickEvent(QMouseEvent* event)
{
    if (QTableWidgetItem* cell = itemAt(event->position().toPoint()); cell && cell->text() == kTypeHere)
        cell->setText(QString());
    QTableWidget::mouseDoubleClickEvent(event);
}
