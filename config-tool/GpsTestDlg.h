#pragma once
// CGpsTestDlg, the SAT VIEWER: a sky plot of the satellites in view, a grid with
// each satellite's signal, the raw sentence log, and the receiver's warm and
// factory restart buttons. Modeless, deleted when closed; while open it is the
// dispatcher's satellite-view handler.
#include "core/DialogHandlers.h"
#include "core/GpsTestModel.h"
#include "ui/DialogTemplate.h"

#include <QDialog>
#include <QTimer>
#include <QWidget>

class CSerialComm;
class CSatelliteSignalGrid;
class QLineEdit;
class QPlainTextEdit;

namespace common {
class Notifier;
}

// The 300 x 300 sky plot (control 1085), drawn from the view's model.
class SkyPlotWidget : public QWidget {
    Q_OBJECT
public:
    SkyPlotWidget(const GpsTestModel& model, QWidget* parent);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    const GpsTestModel& m_model;
};

class CGpsTestDlg : public QDialog, public SatelliteViewHandler {
    Q_OBJECT
public:
    enum ControlId {
        IDD = 132,
        IDC_CLOSE = 2,
        IDC_WARM_START = 3,
        IDC_FACTORY_START = 4,
        IDC_EDIT_NMEA = 1067,
        IDC_EDIT_TTF = 1070,
        IDC_PLOT = 1085,
        IDC_GRID = 102,
    };
    static constexpr int kRedrawTimerId = 101;
    static constexpr int kRedrawPeriodMs = 1000;

    // Registers itself as the satellite view of comm's dialog directory.
    CGpsTestDlg(CSerialComm& comm, common::Notifier* notifier, QWidget* parent = nullptr);
    ~CGpsTestDlg() override;

    // SatelliteViewHandler (UI thread).
    void SetTtfText(std::string_view text) override;
    void AppendSentence(std::string_view line) override;
    void ParseSentence(NmeaRecord record, std::string_view line) override;

    const GpsTestModel& Model() const { return m_model; }
    CSatelliteSignalGrid* Grid() const { return m_grid; }
    SkyPlotWidget* Plot() const { return m_pPlot; }
    bool RedrawTimerActive() const { return m_timer.isActive(); }

public slots:
    void OnWarmStart();
    void OnFactoryStart();
    // Timer 101: refill the grid, then repaint the plot.
    void OnTimer();
    void reject() override;  // OnCancel: CLOSE, Esc, the close box

private:
    void PlaceBelowPlot();
    void SetUpGrid();
    void RedrawSatellites();
    void UpdateSignalRow(int row, int system, const std::string& prn, double snr);
    void SendRestart(std::string_view sentence);
    void Unregister();

    CSerialComm& m_comm;
    common::Notifier* m_notifier;
    GpsTestModel m_model;
    common::ui::Controls m_controls;
    QLineEdit* m_editTtf = nullptr;
    QPlainTextEdit* m_editNmea = nullptr;
    CSatelliteSignalGrid* m_grid = nullptr;
    SkyPlotWidget* m_pPlot = nullptr;
    QTimer m_timer;
    bool m_registered = false;
};
