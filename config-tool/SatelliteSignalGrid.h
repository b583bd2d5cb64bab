#pragma once
// The satellite view's table: one row per satellite, its number in a text cell
// and its signal in a bar cell. Editing is kept as the grid has always had it:
// row-by-row Tab wrap, and column 0 may not be left empty. Outside an edit,
// Tab comes in at the first cell and leaves after the last, Shift+Tab the
// other way round.
#include <QStyledItemDelegate>
#include <QTableWidget>

namespace common {
class Notifier;
}

// Text cells: draws their border, and refuses to end an empty edit in column 0
// when the user ends it (Enter, Tab, Escape); a focus loss neither asks nor stores.
class SignalGridTextDelegate : public QStyledItemDelegate {
    Q_OBJECT
public:
    SignalGridTextDelegate(common::Notifier* notifier, QObject* parent);

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    QWidget* createEditor(QWidget* parent, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    void setEditorData(QWidget* editor, const QModelIndex& index) const override;
    void setModelData(QWidget* editor, QAbstractItemModel* model, const QModelIndex& index) const override;

protected:
    bool eventFilter(QObject* object, QEvent* event) override;

private:
    common::Notifier* m_notifier;
};

class CSatelliteSignalGrid : public QTableWidget {
    Q_OBJECT
public:
    static constexpr int kId = 102;
    static constexpr const char* kTypeHere = "<Type here>";

    explicit CSatelliteSignalGrid(common::Notifier* notifier, QWidget* parent = nullptr);

    // Where editing goes on after leaving (col, row): row by row, wrapping at the ends.
    static QPoint EditNext(int col, int row, int cols, int rows, bool forward);

protected:
    QModelIndex moveCursor(CursorAction action, Qt::KeyboardModifiers modifiers) override;
    bool focusNextPrevChild(bool next) override;
    void focusInEvent(QFocusEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;

private:
    SignalGridTextDelegate* m_textDelegate;
};
