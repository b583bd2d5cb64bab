#pragma once
// The signal-bar cell type: a cell's number drawn as coloured bands with a
// "<n> dBHz" label over them. The geometry lives in core/GraphBar.
#include "core/GraphBar.h"

#include <QPen>
#include <QStyledItemDelegate>

class CGraphCellType : public QStyledItemDelegate, public graphbar::GraphBar {
    Q_OBJECT
public:
    CGraphCellType(int adjustable, int tickStep, int scheme, QObject* parent = nullptr);
    explicit CGraphCellType(QObject* parent = nullptr);

    static QString Name() { return QString::fromLatin1(graphbar::kName); }
    static QString TypeId() { return QString::fromLatin1(graphbar::kTypeId); }

    void setBorderPen(const QPen& pen) { m_borderPen = pen; }

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    QWidget* createEditor(QWidget*, const QStyleOptionViewItem&, const QModelIndex&) const override
    {
        return nullptr;  // text editing is off for bar cells
    }

protected:
    bool editorEvent(QEvent* event, QAbstractItemModel* model, const QStyleOptionViewItem& option,
                     const QModelIndex& index) override;

private:
    QPen m_borderPen;
};
