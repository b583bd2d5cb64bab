/*
 * Builds the modal vehicle-port dialog from the kControls table, fills its ten check boxes and
 * four reference edits from the VehiclePortView that openVehiclePorts returns for the record, and
 * on Setup reads them back into a fresh view that storeVehiclePorts writes. Both directions walk
 * kCheckIds and kRefIds by index, so position i in those arrays must name the control for
 * view.checked[i] or view.refs[i]. CLOSE is wired to reject and stores nothing. When the dialog
 * ends, in any way, activation goes back to its parent.
 */
#include "VehiclePortDlg.h"

#include "Latin1Text.h"

#include <QCheckBox>
#include <QLineEdit>
#include <QPushButton>

using namespace tarvik;
using common::ui::ControlKind;
using common::ui::ControlSpec;

namespace {

using K = ControlKind;
// Marks labels and group boxes that are never looked up by id.
constexpr int N = common::ui::kNoId;

// Dialog 134.
constexpr ControlSpec kControls[] = {
    {K::GroupBox, "Inputs and Outputs", N, 5, 3, 184, 52},
    {K::Static, "1", N, 72, 13, 10, 8}, {K::Static, "2", N, 97, 13, 10, 8},
    {K::Static, "3", N, 122, 13, 10, 8}, {K::Static, "IGNITION", N, 140, 13, 40, 8},
    {K::Static, "Inputs[IN]: ", N, 10, 25, 58, 8},
    {K::CheckBox, "", 1073, 72, 24, 10, 10}, {K::CheckBox, "", 1074, 97, 24, 10, 10},
    {K::CheckBox, "", 1075, 122, 24, 10, 10}, {K::CheckBox, "", 1076, 150, 24, 10, 10},
    {K::Static, "Outputs[OUT]: ", N, 10, 39, 58, 8},
    {K::CheckBox, "", 1077, 72, 38, 10, 10}, {K::CheckBox, "", 1078, 97, 38, 10, 10},
    {K::GroupBox, "Analog Inputs ", N, 5, 58, 184, 46},
    {K::GroupBox, "Analog Inputs 1: ", N, 10, 68, 86, 32},
    {K::CheckBox, "", 1079, 15, 83, 10, 10}, {K::Static, "Ref: ", N, 28, 84, 18, 8},
    {K::Edit, "", 1081, 46, 82, 34, 12}, {K::Static, "V", N, 82, 84, 8, 8},
    {K::GroupBox, "Analog Inputs 2: ", N, 100, 68, 86, 32},
    {K::CheckBox, "", 1080, 105, 83, 10, 10}, {K::Static, "Ref: ", N, 118, 84, 18, 8},
    {K::Edit, "", 1082, 136, 82, 34, 12}, {K::Static, "V", N, 172, 84, 8, 8},
    {K::GroupBox, "Battery", N, 5, 106, 184, 44},
    {K::GroupBox, "CAR Battery", N, 10, 115, 86, 32},
    {K::CheckBox, "", 1085, 15, 130, 10, 10}, {K::Static, "Ref: ", N, 28, 131, 18, 8},
    {K::Edit, "", 1086, 46, 129, 34, 12}, {K::Static, "V", N, 82, 131, 8, 8},
    {K::GroupBox, "Internal Battery", N, 100, 115, 86, 32},
    {K::CheckBox, "", 1087, 105, 130, 10, 10}, {K::Static, "Ref: ", N, 118, 131, 18, 8},
    {K::Edit, "", 1088, 136, 129, 34, 12}, {K::Static, "V", N, 172, 131, 8, 8},
    {K::PushButton, "Setup", CVehiclePortDlg::IDC_SETUP, 70, 153, 55, 14},
    {K::PushButton, "CLOSE", 2, 132, 153, 55, 14},
};

constexpr common::ui::DialogSpec kTemplate{"Ext. VEHICLE Inputs & Outputs Setting", "Arial", 9, 194, 171, kControls};

} // namespace

CVehiclePortDlg::CVehiclePortDlg(ConfigRecord& record, common::Notifier& notifier, QWidget* parent)
    : QDialog(parent), m_record(record), m_notifier(notifier)
{
    setModal(true);
    // The controls must exist before the get<> lookups below and before the signal connections.
    m_controls = common::ui::buildDialog(this, kTemplate);
    const VehiclePortView view = openVehiclePorts(m_record);
    // Index i ties view.checked[i] to kCheckIds[i]; reordering either array swaps which record
    // field a box shows.
    for (std::size_t i = 0; i < kCheckIds.size(); ++i)
        m_controls.get<QCheckBox>(kCheckIds[i])->setChecked(view.checked[i]);
    for (std::size_t i = 0; i < kRefIds.size(); ++i)
        m_controls.get<QLineEdit>(kRefIds[i])->setText(latin1ToQt(view.refs[i]));
    connect(m_controls.get<QPushButton>(IDC_SETUP), &QPushButton::clicked, this, &CVehiclePortDlg::OnSetup);
    // Id 2 is the CLOSE button, so it leaves through reject with nothing stored.
    connect(m_controls.get<QPushButton>(2), &QPushButton::clicked, this, &CVehiclePortDlg::reject);
}

// Blocks in exec until the dialog closes; the dialog lives on the stack and edits the caller's
// record in place.
void CVehiclePortDlg::Run(ConfigRecord& record, common::Notifier& notifier, QWidget* parent)
{
    CVehiclePortDlg dlg(record, notifier, parent);
    dlg.exec();
}

void CVehiclePortDlg::OnSetup()
{
    VehiclePortView view;
    for (std::size_t i = 0; i < kCheckIds.size(); ++i)
        view.checked[i] = m_controls.get<QCheckBox>(kCheckIds[i])->isChecked();
    // Each reference text is turned into one-byte text by latin1Field, which is given the key of
    // the paired reference field from kPortRefPairs so that a report through m_notifier can name
    // that field.
    for (std::size_t i = 0; i < kRefIds.size(); ++i)
        view.refs[i] = latin1Field(m_controls.get<QLineEdit>(kRefIds[i])->text(),
                                   findField(kPortRefPairs[i].refCode)->key, m_notifier);
    // The record is written before accept, so the store has happened by the time exec returns.
    storeVehiclePorts(m_record, view);
    accept();
}

void CVehiclePortDlg::done(int result)
{
    // The base class ends the dialog first; then the parent is activated and focused so that
    // keyboard input goes back to it.
    QDialog::done(result);
    if (QWidget* owner = parentWidget()) {
        owner->activateWindow();
        owner->setFocus();
    }
}
