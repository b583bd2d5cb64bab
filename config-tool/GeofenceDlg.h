#pragma once
// CGeofenceDlg: the modal "GEO fencing area setup" dialog, a child of the
// configuration dialog. SETUP hands its entries back (the configuration dialog
// stores them); CLOSE and Esc store nothing. There is no default button: Enter
// presses only a focused button, so nothing ends it as OK without SETUP.
#include "core/GeofenceView.h"
#include "ui/DialogTemplate.h"
#include "notify/Notifier.h"

#include <QDialog>

#include <array>

class QComboBox;
class QLineEdit;
class QRadioButton;

class CGeofenceDlg : public QDialog {
    Q_OBJECT
public:
    enum : int { IDC_AREA_COUNT = 1049, IDC_SETUP = 1062, IDC_CLEAR = 1063, IDC_IN_AREA = 1064, IDC_OUT_AREA = 1065 };

    // Per area: LAT 1 edit, its N/S, LAT 2 edit, its N/S, LONG 1 edit, its E/W, LONG 2 edit, its E/W.
    static const std::array<std::array<int, 8>, tarvik::kGeofenceAreaCount> kAreaIds;

    CGeofenceDlg(const tarvik::ConfigRecord& record, common::Notifier& notifier, QWidget* parent = nullptr);

    // The entries as SETUP took them (valid after the dialog ended with Accepted).
    const tarvik::GeofenceResult& Result() const { return m_result; }

    // Runs the dialog modally: the entries after SETUP, nullopt after CLOSE.
    static std::optional<tarvik::GeofenceResult> Run(const tarvik::ConfigRecord& record, common::Notifier& notifier,
                                                     QWidget* parent);

    void OnSelchangeAreaCount();
    void OnSetup();
    void OnClear();

private:
    void OnInitDialog(const tarvik::ConfigRecord& record, common::Notifier& notifier);
    void EnableAreas(int count);
    void done(int result) override;

    QLineEdit* LatitudeEdit(int area, int corner) const;
    QLineEdit* LongitudeEdit(int area, int corner) const;
    QComboBox* NorthSouth(int area, int corner) const;
    QComboBox* EastWest(int area, int corner) const;

    common::Notifier& m_notifier;
    common::ui::Controls m_controls;
    int m_AreaCount = 0;
    tarvik::GeofenceResult m_result;
};
