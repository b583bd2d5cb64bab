/*
 * Builds the SAT VIEWER from a control template, swaps the plot placeholder for a SkyPlotWidget
 * and puts a four-column signal grid to the plot's right. While registered with the serial port's
 * dialog directory it takes the port's output: AppendSentence logs each line, ParseSentence feeds
 * the model, and SetTtfText updates the hidden TTF edit. A 1000 ms timer refills the grid from the
 * model's signal rows and then repaints the plot, so both can trail incoming sentences by up to
 * one period. reject stops the timer and unregisters before closing, and the destructor
 * unregisters only if that has not happened yet.
 */
#include "GpsTestDlg.h"

#include "Latin1Text.h"
#include "GridCtrl/source/CellBorder.h"
#include "GridCtrl/source/GridCellRoles.h"
#include "GridCtrl/source/UGCTgraph.h"
#include "SatelliteSignalGrid.h"
#include "core/SerialComm.h"
#include "core/ToolRequests.h"
#include "ui/LogAppend.h"
#include "notify/Notifier.h"

#include <QHeaderView>
#include <QLineEdit>
#include <QPainter>
#include <QPlainTextEdit>
#include <QPushButton>

#include <algorithm>

using common::ui::ControlKind;
using common::ui::ControlSpec;
namespace Style = common::ui::Style;

namespace {

// The plot entry is only a placeholder that the constructor replaces; the TTF edit has no size and
// stays hidden, so it only holds text and an enabled state.
constexpr ControlSpec kControls[] = {
    {ControlKind::Custom, "", CGpsTestDlg::IDC_PLOT, 7, 7, 193, 164, Style::None},
    {ControlKind::Edit, "", CGpsTestDlg::IDC_EDIT_NMEA, 96, 172, 334, 89, Style::MultiLine | Style::VScroll},
    {ControlKind::PushButton, "WARM START", CGpsTestDlg::IDC_WARM_START, 7, 173, 84, 21, Style::None},
    {ControlKind::PushButton, "FACTORY START", CGpsTestDlg::IDC_FACTORY_START, 7, 195, 84, 21, Style::None},
    {ControlKind::PushButton, "CLOSE", CGpsTestDlg::IDC_CLOSE, 7, 247, 84, 14, Style::None},
    {ControlKind::Edit, "", CGpsTestDlg::IDC_EDIT_TTF, 0, 0, 0, 0, Style::Hidden},
};
constexpr common::ui::DialogSpec kTemplate{"SAT VIEWER", "Arial", 9, 439, 271, kControls};

const QRect kPlotRect(10, 10, satview::kPlotSize, satview::kPlotSize);
constexpr int kGridWidth = 430;
constexpr int kGridGap = 10;
// 40 + 175 + 40 + 175 = 430, which equals kGridWidth, so with both scroll bars off the four
// columns fill the grid exactly; columns 0 and 2 hold PRN text and columns 1 and 3 hold the bars.
constexpr int kColumnWidths[] = {40, 175, 40, 175};

const QColor kPlotGrey(192, 192, 192);
const QColor kBarText(64, 64, 64);
const QColor kBarHighlightText(255, 255, 255);

QColor toQColor(satview::Rgb c)
{
    return QColor(c.r, c.g, c.b);
}

} // namespace

SkyPlotWidget::SkyPlotWidget(const GpsTestModel& model, QWidget* parent) : QWidget(parent), m_model(model)
{
    setAttribute(Qt::WA_OpaquePaintEvent);  // every pixel is painted: no background erase
}

void SkyPlotWidget::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    // These are the last pixel coordinates, not the size, so the frame lines land on the widget's
    // edge pixels instead of one past them.
    const int w = width() - 1;
    const int h = height() - 1;
    p.fillRect(rect(), Qt::white);
    p.setPen(QPen(kPlotGrey, 1));
    p.drawLine(0, 0, w, 0);
    p.drawLine(w, 0, w, h);
    p.drawLine(w, h, 0, h);
    p.drawLine(0, h, 0, 0);
    p.drawLine(0, 0, w, h);
    p.drawLine(0, h / 2, w, h / 2);
    p.drawLine(w / 2, 0, w / 2, h);
    p.drawLine(w, 0, 0, h);
    p.setBrush(Qt::NoBrush);
    for (int i = 0; i < 3; ++i) {
        // Three rings inset 8 px from each edge, each one moved inward by a sixth of the inner
        // span; for a 300 px widget w is 299, so (299 - 16) * i / 3 / 2 gives insets of 0, 47 and
        // 94, and the rings start at 8, 55 and 102.
        const int dx = ((w - 8) - 8) * i / 3 / 2;
        const int dy = ((h - 8) - 8) * i / 3 / 2;
        p.drawEllipse(QRect(QPoint(8 + dx, 8 + dy), QPoint(w - 8 - dx - 1, h - 8 - dy - 1)));
    }
    for (const satview::Marker& m : m_model.Markers()) {
        // QRect built from two points includes both corners, so the -1 makes the box exactly 2 *
        // kMarkerRadius pixels across, centred on the marker.
        const QRect box(QPoint(m.centre.x - satview::kMarkerRadius, m.centre.y - satview::kMarkerRadius),
                        QPoint(m.centre.x + satview::kMarkerRadius - 1, m.centre.y + satview::kMarkerRadius - 1));
        p.setPen(QPen(kPlotGrey, 1));
        p.setBrush(toQColor(m.colour));
        p.drawEllipse(box);
        p.setPen(Qt::white);
        p.drawText(box, Qt::AlignHCenter | Qt::AlignTop, QString::number(m.prn));
    }
}

CGpsTestDlg::CGpsTestDlg(CSerialComm& comm, common::Notifier* notifier, QWidget* parent)
    : QDialog(parent), m_comm(comm), m_notifier(notifier)
{
    setAttribute(Qt::WA_DeleteOnClose);  // a reopen makes a new view; the old one must not linger
    setObjectName(QStringLiteral("id%1").arg(IDD));
    m_controls = common::ui::buildDialog(this, kTemplate);

    m_editNmea = m_controls.get<QPlainTextEdit>(IDC_EDIT_NMEA);
    common::ui::prepareLogEdit(m_editNmea, common::ui::kDeviceLogLineCap);
    m_editTtf = m_controls.get<QLineEdit>(IDC_EDIT_TTF);
    m_editTtf->hide();
    // The edit is never shown, but its enabled state still follows the model, here and again after
    // every TTF update and restart.
    m_editTtf->setEnabled(m_model.TtfEnabled());

    m_pPlot = new SkyPlotWidget(m_model, this);
    m_controls.replace(IDC_PLOT, m_pPlot);
    // The plot gets a fixed pixel rectangle whatever size the template gave its placeholder;
    // PlaceBelowPlot and SetUpGrid both lay out from kPlotRect, not from the widget.
    m_pPlot->setGeometry(kPlotRect);
    PlaceBelowPlot();

    m_grid = new CSatelliteSignalGrid(notifier, this);
    SetUpGrid();

    connect(m_controls.get<QPushButton>(IDC_WARM_START), &QPushButton::clicked, this, &CGpsTestDlg::OnWarmStart);
    connect(m_controls.get<QPushButton>(IDC_FACTORY_START), &QPushButton::clicked, this,
            &CGpsTestDlg::OnFactoryStart);
    connect(m_controls.get<QPushButton>(IDC_CLOSE), &QPushButton::clicked, this, &CGpsTestDlg::reject);

    m_timer.setObjectName(QStringLiteral("timer%1").arg(kRedrawTimerId));
    m_timer.setInterval(kRedrawPeriodMs);
    connect(&m_timer, &QTimer::timeout, this, &CGpsTestDlg::OnTimer);
    m_timer.start();

    // The cast picks the SatelliteViewHandler base pointer; Unregister casts the same way, so the
    // directory gets back the pointer it was given.
    m_comm.Directory().Register(static_cast<SatelliteViewHandler*>(this));
    // The flag makes Unregister idempotent, so reject followed by the destructor unregisters only
    // once.
    m_registered = true;
}

CGpsTestDlg::~CGpsTestDlg()
{
    Unregister();
}

// The template's lower controls sit below the 300-pixel plot only with the font
// it was drawn for; with a smaller one they would reach under the plot and the
// grid. They keep a gap below both, and the dialog grows by as much.
void CGpsTestDlg::PlaceBelowPlot()
{
    const int lower[] = {IDC_EDIT_NMEA, IDC_WARM_START, IDC_FACTORY_START, IDC_CLOSE};
    int top = height();
    for (int id : lower)
        top = std::min(top, m_controls.widget(id)->y());
    // With a 300 px plot, kPlotRect.bottom() is 309, so the controls must start at 320; if the
    // highest of them sits at y 280, all four move down 40 and the dialog grows by 40.
    const int shift = kPlotRect.bottom() + 1 + kGridGap - top;
    if (shift <= 0)
        return;
    for (int id : lower) {
        QWidget* w = m_controls.widget(id);
        w->move(w->x(), w->y() + shift);
    }
    // The dialog's size is fixed from here on, so the user cannot resize it.
    setFixedSize(width(), height() + shift);
}

void CGpsTestDlg::SetUpGrid()
{
    CSatelliteSignalGrid& g = *m_grid;
    // For a 300 px plot this puts the grid at x 320 (right edge 309, + 1, + 10 gap), with the same
    // top and height as the plot.
    g.setGeometry(kPlotRect.right() + 1 + kGridGap, kPlotRect.top(), kGridWidth, kPlotRect.height());
    g.setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    g.setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    g.setColumnCount(4);
    g.setRowCount(satview::kRows);
    QFont font;  // the sans-serif default at 8 px; no real font is thinner than regular
    font.setPixelSize(8);
    g.setFont(font);
    g.verticalHeader()->hide();
    g.horizontalHeader()->hide();
    g.setFrameShape(QFrame::NoFrame);
    g.setShowGrid(false);
    for (int c = 0; c < 4; ++c)
        g.setColumnWidth(c, kColumnWidths[c]);
    g.horizontalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    g.verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    g.verticalHeader()->setMinimumSectionSize(1);
    // The row height is rounded down, so any leftover pixels stay blank below the last row; the
    // minimum section size of 1 lets rows be that short.
    g.verticalHeader()->setDefaultSectionSize(kPlotRect.height() / satview::kRows);

    // One delegate serves both bar columns, so its press state (PressRow, PressCol) is shared
    // between them.
    auto* bar = new CGraphCellType(0, 0, 257, &g);  // a child of the grid: outlives its use
    bar->setBorderPen(gridcell::DefaultBorderPen());
    g.setItemDelegateForColumn(1, bar);
    g.setItemDelegateForColumn(3, bar);

    for (int r = 0; r < satview::kRows; ++r) {
        for (int c = 0; c < 4; ++c) {
            auto* item = new QTableWidgetItem;
            // Stored as an int; the bar delegate reads it back through FromQtAlignment, which maps
            // right plus vertical centre to its own bits.
            item->setData(Qt::TextAlignmentRole, int(Qt::AlignRight | Qt::AlignVCenter));
            if (c == 1 || c == 3) {
                item->setFlags(item->flags() & ~Qt::ItemIsEditable);
                item->setForeground(kBarText);
                item->setData(gridcell::HighlightTextRole, kBarHighlightText);
            }
            // Column 0 gets a left border on every row, and row 0 also gets a top border in
            // columns 0 and 1; columns 2 and 3 get no borders.
            int border = 0;
            if (c == 0)
                border = r == 0 ? gridcell::kBorderLeft | gridcell::kBorderTop : gridcell::kBorderLeft;
            else if (c == 1 && r == 0)
                border = gridcell::kBorderTop;
            if (border)
                item->setData(gridcell::BorderRole, border);
            g.setItem(r, c, item);
        }
    }
}

void CGpsTestDlg::SetTtfText(std::string_view text)
{
    // The model is updated first, so TtfEnabled already reflects the new text.
    m_model.SetTtfText(text);
    m_editTtf->setEnabled(m_model.TtfEnabled());
    m_editTtf->setText(latin1ToQt(text));
}

void CGpsTestDlg::AppendSentence(std::string_view line)
{
    common::ui::appendDeviceText(m_editNmea, line);
}

void CGpsTestDlg::ParseSentence(NmeaRecord record, std::string_view line)
{
    m_model.ParseSentence(record, line);
}

void CGpsTestDlg::SendRestart(std::string_view sentence)
{
    // Sent even with the port closed (nothing goes out then, and nothing is said).
    const std::size_t sent = m_comm.WriteComm(sentence);
    // A short write is reported only while the port is open and a notifier was given; with a null
    // notifier nothing is said.
    if (m_comm.IsOpen() && sent < sentence.size() && m_notifier)
        m_notifier->message(tarvik::requestCutShortText(sent, sentence.size()));
    // The model is told of the restart however many bytes went out.
    m_model.RestartSent();
    m_editTtf->setEnabled(m_model.TtfEnabled());
}

void CGpsTestDlg::OnWarmStart()
{
    SendRestart(satview::kWarmStart);
}

void CGpsTestDlg::OnFactoryStart()
{
    SendRestart(satview::kFactoryStart);
}

void CGpsTestDlg::OnTimer()
{
    RedrawSatellites();
    m_pPlot->update();
}

void CGpsTestDlg::UpdateSignalRow(int row, int system, const std::string& prn, double snr)
{
    // GLONASS goes to columns 0 and 1 and every other system to columns 2 and 3; the bar cell is
    // always the column right of the text.
    const int textColumn = system == satview::kGlonass ? 0 : 2;
    m_grid->item(row, textColumn)->setText(QString::fromStdString(prn));
    // The bar delegate treats a cell as having a number only when ValueRole is valid.
    m_grid->item(row, textColumn + 1)->setData(gridcell::ValueRole, snr);
}

void CGpsTestDlg::RedrawSatellites()
{
    // rows must hold at least satview::kRows entries, since every row index up to kRows is read.
    const auto rows = m_model.SignalRows();
    for (int r = 0; r < satview::kRows; ++r) {
        UpdateSignalRow(r, satview::kGps, rows[r].gpsPrn, rows[r].gpsSnr);
        UpdateSignalRow(r, satview::kGlonass, rows[r].glonassPrn, rows[r].glonassSnr);
    }
    m_grid->viewport()->update();
}

void CGpsTestDlg::Unregister()
{
    if (!m_registered)
        return;
    m_comm.Directory().Unregister(static_cast<SatelliteViewHandler*>(this));
    m_registered = false;
}

void CGpsTestDlg::reject()
{
    // The timer stops first, so no redraw reads the model after the view has begun closing.
    m_timer.stop();
    Unregister();  // no line reaches the view from here on
    QDialog::reject();
    close();       // WA_DeleteOnClose: the view goes away
}
