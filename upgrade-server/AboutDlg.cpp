/*
 * Builds the about box from a fixed control table and draws the program's icon in code. The same
 * icon is used for the box's picture and for the window icons of this box and the main window.
 */
#include "AboutDlg.h"

#include <QLabel>
#include <QPainter>
#include <QPixmap>
#include <QPushButton>

namespace {

using common::ui::ControlKind;
using common::ui::ControlSpec;
namespace Style = common::ui::Style;

constexpr int kIdIcon = 128;
constexpr int kIdOk = 1;

constexpr ControlSpec kControls[] = {
    {ControlKind::Static, "", kIdIcon, 11, 17, 21, 20},
    {ControlKind::Static, "Pendrax 버전 1.0", common::ui::kNoId, 40, 10, 119, 8},
    {ControlKind::PushButton, "확인", kIdOk, 178, 7, 50, 14, Style::DefaultButton},
};
constexpr common::ui::DialogSpec kTemplate{"Pendrax 정보", "굴림", 9, 235, 55, kControls};

} // namespace

// Drawn with the painter on a transparent 32×32 pixmap, so no image file is needed at run time.
QIcon pendraxIcon()
{
    // Drawn here: a server box with an arrow going out.
    QPixmap pixmap(32, 32);
    pixmap.fill(Qt::transparent);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    p.setBrush(QColor(40, 90, 160));
    p.setPen(Qt::NoPen);
    p.drawRoundedRect(3, 4, 18, 24, 3, 3);
    p.setBrush(QColor(230, 160, 30));
    // A triangle from x=19 to x=29, centred at y=16, pointing right out of the box's right edge.
    const QPointF arrow[] = {{19, 12}, {29, 16}, {19, 20}};
    p.drawPolygon(arrow, 3);
    p.setPen(QPen(Qt::white, 2));
    p.drawLine(7, 10, 17, 10);
    p.drawLine(7, 16, 17, 16);
    p.drawLine(7, 22, 17, 22);
    return QIcon(pixmap);
}

CAboutDlg::CAboutDlg(QWidget* parent) : QDialog(parent)
{
    m_controls = common::ui::buildDialog(this, kTemplate);
    // The icon control is looked up by its id; if none is found, the box simply shows no picture.
    if (auto* icon = m_controls.get<QLabel>(kIdIcon))
        icon->setPixmap(pendraxIcon().pixmap(32, 32));
    setWindowIcon(pendraxIcon());
    // OK accepts the dialog, which ends exec() in showAbout.
    connect(m_controls.get<QPushButton>(kIdOk), &QPushButton::clicked, this, &QDialog::accept);
}
