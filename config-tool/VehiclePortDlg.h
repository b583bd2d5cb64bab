#pragma once
// CVehiclePortDlg: the modal "Ext. VEHICLE Inputs & Outputs Setting" dialog, a
// child of the configuration dialog. It writes fields 100..124 of the record
// itself: when it opens (the zeroing rules of openVehiclePorts) and on Setup.
// CLOSE and Esc store nothing more. Characters that cannot travel as one
// byte are reported on Setup.
#include "core/VehiclePorts.h"
#include "ui/DialogTemplate.h"
#include "notify/Notifier.h"

#include <QDialog>

class CVehiclePortDlg : public QDialog {
    Q_OBJECT
public:
    enum : int { IDC_SETUP = 1083 };
    // Check boxes in the order of kPortCheckCodes, reference edits in the order of kPortRefPairs.
    static constexpr std::array<int, 10> kCheckIds{1073, 1074, 1075, 1076, 1077, 1078, 1079, 1080, 1085, 1087};
    static constexpr std::array<int, 4> kRefIds{1081, 1082, 1086, 1088};

    CVehiclePortDlg(tarvik::ConfigRecord& record, common::Notifier& notifier, QWidget* parent = nullptr);

    static void Run(tarvik::ConfigRecord& record, common::Notifier& notifier, QWidget* parent);

    void OnSetup();

private:
    void done(int result) override;

    tarvik::ConfigRecord& m_record;
    common::Notifier& m_notifier;
    common::ui::Controls m_controls;
};
