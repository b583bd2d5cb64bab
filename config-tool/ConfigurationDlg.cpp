/*
 * A non-modal Qt dialog that lays out its controls from a static table and moves configuration
 * values between those controls and a shared record. It exchanges the values with the tracker over
 * the link. Field codes from the field table map to control ids and to a value form, which decides
 * how text is shown and read back. File pickers and sub-dialog runners come through Services and
 * default to real dialogs when left empty. Replies reach the dialog as a ConfigurationHandler
 * registered in the link's directory from construction until reject() or destruction.
 */
#include "ConfigurationDlg.h"

#include "GeofenceDlg.h"
#include "Latin1Text.h"
#include "TarvikContext.h"
#include "VehiclePortDlg.h"

#include "core/ConfigChecks.h"
#include "core/ConfigExchange.h"
#include "core/ConfigFile.h"
#include "core/SerialComm.h"
#include "core/ToolRequests.h"
#include "core/ValueForms.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFile>
#include <QFileDialog>
#include <QLineEdit>
#include <QPushButton>

using namespace tarvik;
using common::ui::ControlKind;
using common::ui::ControlSpec;
namespace Style = common::ui::Style;

namespace {

// N marks a control without an id; the three style shorthands keep the table rows short.
constexpr int N = common::ui::kNoId;
constexpr unsigned kList = Style::DropDownList;
constexpr unsigned kFlat = Style::Flat;
constexpr unsigned kWrap = Style::MultiLine;

using K = ControlKind;

// Dialog 129, in dialog units. Combo items come from the field table.
constexpr ControlSpec kControls[] = {
    // Communication
    {K::GroupBox, "Communication", N, 7, 4, 142, 46},
    {K::Static, "PIN Number: ", N, 12, 17, 58, 8}, {K::Edit, "", 1009, 72, 15, 72, 12},
    {K::Static, "Protocol:", N, 12, 32, 58, 8}, {K::ComboBox, "", 1094, 72, 30, 72, 60, kList},
    // Identification and control centre
    {K::GroupBox, "Identification and Control Center Information", N, 7, 54, 142, 128},
    {K::Static, "Device ID: ", N, 12, 67, 58, 8}, {K::Edit, "", 1011, 72, 65, 72, 12},
    {K::Static, "SMS No: ", N, 12, 81, 58, 8}, {K::Edit, "", 1014, 72, 79, 72, 12},
    {K::Static, "Name: ", N, 12, 95, 58, 8}, {K::Edit, "", 1012, 72, 93, 72, 12},
    {K::Static, "Server: ", N, 12, 109, 58, 8}, {K::Edit, "", 1015, 72, 107, 72, 12},
    {K::Static, "GMT: ", N, 12, 123, 58, 8}, {K::PushButton, "+", 1068, 72, 121, 16, 12, kFlat},
    {K::Edit, "", 1013, 90, 121, 54, 12},
    {K::Static, "Port No: ", N, 12, 137, 58, 8}, {K::Edit, "", 1016, 72, 135, 72, 12},
    {K::Static, "Vehicle Activation Type: ", N, 12, 151, 132, 8},
    {K::ComboBox, "", 1055, 12, 161, 132, 60, kList},
    // Real-time tracking
    {K::GroupBox, "Real Time Tracking (Ignition is OFF)", N, 7, 186, 142, 48},
    {K::Static, "Reporting Interval: ", N, 12, 199, 60, 8}, {K::Edit, "", 1018, 74, 197, 30, 12},
    {K::Static, "(0 to 86400 sec)", N, 106, 197, 40, 16, kWrap},
    {K::Static, "Echo Interval: ", N, 12, 215, 60, 8}, {K::Edit, "", 1017, 74, 213, 30, 12},
    {K::Static, "(0 to 999 sec)", N, 106, 213, 40, 16, kWrap},
    // GPRS connection
    {K::GroupBox, "GPRS Connection", N, 7, 238, 142, 70},
    {K::Static, "APN: ", N, 12, 253, 58, 8}, {K::Edit, "", 1022, 72, 251, 72, 12},
    {K::Static, "DNS: ", N, 12, 267, 58, 8}, {K::Edit, "", 1047, 72, 265, 72, 12},
    {K::Static, "Login ID: ", N, 12, 281, 58, 8}, {K::Edit, "", 1033, 72, 279, 72, 12},
    {K::Static, "Password: ", N, 12, 295, 58, 8}, {K::Edit, "", 1032, 72, 293, 72, 12},
    // Upgrade server
    {K::GroupBox, "Upgrade Firmware Server", N, 7, 312, 142, 40},
    {K::Static, "Upgrade Server IP Address: ", N, 12, 325, 92, 8}, {K::Edit, "", 1026, 105, 323, 41, 12},
    {K::Static, "Upgrade Server Port Number: ", N, 12, 339, 92, 8}, {K::Edit, "", 1027, 105, 337, 41, 12},
    // Journey info
    {K::GroupBox, "Journey Info", N, 153, 4, 144, 58},
    {K::CheckBox, "Detect:", 1038, 158, 16, 60, 10},
    {K::Static, "Start Speed(kph):", N, 158, 31, 62, 8}, {K::Edit, "", 1037, 222, 29, 70, 12},
    {K::Static, "Speed Limit(kph):", N, 158, 45, 62, 8}, {K::Edit, "", 1036, 222, 43, 70, 12},
    // History reporting
    {K::GroupBox, "History Reporting (Ignition is ON)", N, 153, 66, 144, 198},
    {K::Static, "Type: ", N, 158, 79, 62, 8}, {K::ComboBox, "", 1024, 222, 77, 70, 60, kList},
    {K::Static, "logging Interval: ", N, 158, 93, 62, 8}, {K::Edit, "", 1034, 222, 91, 46, 12},
    {K::Static, "(sec)", N, 270, 93, 24, 8},
    {K::Static, "reporting Interval: ", N, 158, 107, 62, 8}, {K::ComboBox, "", 1035, 222, 105, 46, 100, kList},
    {K::Static, "(hour)", N, 270, 107, 24, 8},
    {K::Static, "logging mode: ", N, 158, 121, 62, 8}, {K::ComboBox, "", 1048, 222, 119, 70, 80, kList},
    {K::Static, "GPRS IP Address: ", N, 158, 135, 62, 8}, {K::Edit, "", 1029, 222, 133, 70, 12},
    {K::Static, "GPRS Port Number: ", N, 158, 149, 63, 8}, {K::Edit, "", 1030, 222, 147, 70, 12},
    {K::Static, "Distance: ", N, 158, 163, 62, 8}, {K::Edit, "", 1054, 222, 161, 46, 12},
    {K::Static, "(m)", N, 270, 163, 24, 8},
    {K::Static, "Angle:", N, 158, 177, 62, 8}, {K::Edit, "", 1095, 222, 175, 46, 12},
    {K::Static, "(d)", N, 270, 177, 24, 8},
    {K::Static, "SMTP Server Address: ", N, 158, 191, 71, 8}, {K::Edit, "", 1028, 229, 189, 63, 12},
    {K::Static, "Auth, User ID: ", N, 158, 205, 62, 8}, {K::Edit, "", 1023, 222, 203, 70, 12},
    {K::Static, "Auth, Password: ", N, 158, 219, 62, 8}, {K::Edit, "", 1020, 222, 217, 70, 12},
    {K::Static, "Email To: ", N, 158, 233, 62, 8}, {K::Edit, "", 1031, 222, 231, 70, 12},
    {K::Static, "Email From: ", N, 158, 247, 62, 8}, {K::Edit, "", 1062, 222, 245, 70, 12},
    // Vehicle and geofence
    {K::GroupBox, "Vehicle", N, 153, 268, 144, 34},
    {K::Static, "Ext. Vehicle\nPort Setting", N, 158, 279, 80, 18, kWrap},
    {K::PushButton, "Setup", 1084, 242, 280, 50, 14, kFlat},
    {K::GroupBox, "Geographical Functions", N, 153, 306, 144, 26},
    {K::CheckBox, "Geofence Detect Enable: ", 1046, 158, 317, 130, 10},
    // Alarms
    {K::GroupBox, "Panic Alarm", N, 301, 4, 135, 46},
    {K::CheckBox, "Report Number: ", 1057, 306, 16, 70, 10}, {K::Edit, "", 1039, 378, 15, 54, 12},
    {K::Static, "Port: ", N, 306, 32, 70, 8}, {K::Edit, "", 1058, 378, 30, 54, 12},
    {K::GroupBox, "Journey Alarm", N, 301, 53, 135, 30},
    {K::CheckBox, "Report Number: ", 1041, 306, 66, 70, 10}, {K::Edit, "", 1040, 378, 65, 54, 12},
    {K::GroupBox, "Tow Alarm", N, 301, 86, 135, 30},
    {K::CheckBox, "Report Number: ", 1045, 306, 99, 70, 10}, {K::Edit, "", 1044, 378, 98, 54, 12},
    {K::GroupBox, "Over Speed Alarm", N, 301, 119, 135, 30},
    {K::CheckBox, "Report Number: ", 1043, 306, 132, 70, 10}, {K::Edit, "", 1042, 378, 131, 54, 12},
    // Odometer and product
    {K::GroupBox, "Odometer", N, 301, 152, 135, 30},
    {K::Static, "Odometer (m): ", N, 306, 165, 70, 8}, {K::Edit, "", 1049, 378, 163, 54, 12},
    {K::GroupBox, "Product Info", N, 301, 185, 135, 60},
    {K::Static, "S/W Ver: ", N, 306, 198, 70, 8}, {K::Edit, "", 1059, 378, 196, 54, 12},
    {K::Static, "H/W Ver: ", N, 306, 212, 70, 8}, {K::Edit, "", 1060, 378, 210, 54, 12},
    {K::Static, "User\nCompany: ", N, 306, 224, 70, 16, kWrap}, {K::Edit, "", 1061, 378, 226, 54, 12},
    // Actions
    {K::GroupBox, "Configuration Read && Write", N, 301, 248, 135, 86},
    {K::PushButton, "FILE SAVE", 1025, 306, 260, 60, 14, kFlat},
    {K::PushButton, "FILE READ", 1050, 370, 260, 60, 14, kFlat},
    {K::PushButton, "CONFIGURATION\nWRITE", 1051, 306, 278, 60, 22, kFlat},
    {K::PushButton, "CONFIGURATION\nREAD", 1053, 370, 278, 60, 22, kFlat},
    {K::Edit, "", 1052, 306, 308, 124, 12},
    {K::PushButton, "CLOSE", 2, 370, 338, 60, 14, kFlat},
};

constexpr common::ui::DialogSpec kTemplate{"Configuration", "Arial", 9, 443, 355, kControls};

} // namespace

CConfigurationDlg::CConfigurationDlg(Services services, QWidget* parent)
    : QDialog(parent), m_services(std::move(services))
{
    // Each unset service gets a default here, so the handlers call them without null checks.
    if (!m_services.saveFileName)
        m_services.saveFileName = [](QWidget* p) { return QFileDialog::getSaveFileName(p); };
    if (!m_services.openFileName)
        m_services.openFileName = [](QWidget* p) { return QFileDialog::getOpenFileName(p); };
    // These defaults dereference record and notifier only when they run, so both must be set by
    // then.
    if (!m_services.runGeofence)
        m_services.runGeofence = [this](QWidget* p) {
            return CGeofenceDlg::Run(*m_services.record, *m_services.notifier, p);
        };
    if (!m_services.runVehiclePort)
        m_services.runVehiclePort = [this](QWidget* p) {
            CVehiclePortDlg::Run(*m_services.record, *m_services.notifier, p);
        };
    setModal(false);
    m_controls = common::ui::buildDialog(this, kTemplate);
    // OnInitDialog runs after buildDialog because it fills and looks up the controls that
    // buildDialog creates.
    OnInitDialog();

    // Connects the clicked signal of the button with that id to a member handler.
    auto onClick = [this](int id, void (CConfigurationDlg::*handler)()) {
        connect(m_controls.get<QAbstractButton>(id), &QAbstractButton::clicked, this, handler);
    };
    onClick(IDC_FILE_READ, &CConfigurationDlg::OnFileRead);
    onClick(IDC_FILE_SAVE, &CConfigurationDlg::OnFileSave);
    onClick(IDC_GEOFENCE, &CConfigurationDlg::OnGeofenceDetectEnable);
    onClick(IDC_WRITE, &CConfigurationDlg::OnConfigurationWrite);
    onClick(IDC_READ, &CConfigurationDlg::OnConfigurationRead);
    onClick(IDC_GMT_SIGN, &CConfigurationDlg::OnGmtSign);
    onClick(IDC_VEHICLE_PORT, &CConfigurationDlg::OnVehiclePortSetup);
    // CLOSE goes through the overridden reject(), which also unregisters the handler.
    onClick(IDC_CLOSE, &CConfigurationDlg::reject);

    // Without a link the dialog never registers, and m_registered stays false, so neither reject()
    // nor the destructor unregisters.
    if (m_services.comm) {
        // The cast selects the ConfigurationHandler base, and Unregister passes the same cast so
        // that both calls name the same pointer.
        m_services.comm->Directory().Register(static_cast<ConfigurationHandler*>(this));
        m_registered = true;
    }
}

CConfigurationDlg::~CConfigurationDlg()
{
    if (m_registered)
        m_services.comm->Directory().Unregister(static_cast<ConfigurationHandler*>(this));
}

QDialog* CConfigurationDlg::Create(TarvikContext& context)
{
    // Only record, link and notifier are set; the file and sub-dialog services take their defaults
    // in the constructor.
    Services s;
    s.record = &g_ConfigRecord;
    s.comm = &context.comm;
    s.notifier = &context.notifier;
    return new CConfigurationDlg(std::move(s));
}

void CConfigurationDlg::OnInitDialog()
{
    // Only rows with items are combos. Each gets its items in table order and starts on item 0.
    for (const auto& row : kFieldCodeTable) {
        if (row.items.empty())
            continue;
        auto* combo = m_controls.get<QComboBox>(row.controlId);
        for (std::string_view item : row.items)
            combo->addItem(latin1ToQt(item));
        combo->setCurrentIndex(0);
        // Picking any item, even the one already shown, drops the kept text, so the next gather
        // reads the combo's index.
        const int code = row.code;
        // A value the combo could not show is kept until the user picks an item.
        connect(combo, &QComboBox::activated, this, [this, code] { m_keptComboText.erase(code); });
    }
    for (QWidget* w : m_controls.all())
        if (auto* box = qobject_cast<QCheckBox*>(w))
            box->setLayoutDirection(Qt::RightToLeft);  // text on the left
    if (m_services.record) {
        // Opening the dialog clears both origin flags on the shared record.
        m_services.record->m_bLoadedFromFile = false;
        m_services.record->m_bReceivedFromTracker = false;
    }
}

void CConfigurationDlg::Box(const std::string& text)
{
    // With no notifier set, the text is simply dropped.
    if (m_services.notifier)
        m_services.notifier->message(text);
}

void CConfigurationDlg::ShowField(int code, const std::string& value)
{
    const FieldDef* row = findField(code);
    // Codes with no row, or with control id 0, have no control and are ignored.
    if (!row || row->controlId == 0)
        return;
    QWidget* w = m_controls.widget(row->controlId);
    switch (row->form) {
    case ValueForm::Text:
    case ValueForm::Version:  // already in its shown form
        static_cast<QLineEdit*>(w)->setText(latin1ToQt(value));
        break;
    case ValueForm::Check:
        static_cast<QCheckBox*>(w)->setChecked(checkFromText(value));
        break;
    case ValueForm::Index:
    case ValueForm::IndexPlus1: {
        auto* combo = static_cast<QComboBox*>(w);
        const int index = comboIndexFromText(row->form, value);
        // When the text maps to no item, the combo shows nothing and the raw text is kept under
        // the code. Gathering then sends that text back unchanged instead of an index.
        if (index >= 0 && index < combo->count()) {
            combo->setCurrentIndex(index);
            m_keptComboText.erase(code);
        } else {
            combo->setCurrentIndex(-1);
            m_keptComboText[code] = value;
        }
        break;
    }
    case ValueForm::Sign: {
        // The sign goes to the shared sign button and the digits to the field's edit; GatherLatin1
        // joins them again in the same order.
        const auto [sign, number] = splitSign(value);
        m_controls.get<QPushButton>(kSignButtonId)->setText(latin1ToQt(sign));
        static_cast<QLineEdit*>(w)->setText(latin1ToQt(number));
        break;
    }
    // Record-form fields have no control to show.
    case ValueForm::Record:
        break;
    }
}

std::string CConfigurationDlg::GatherField(int code) const
{
    // The lossless flag is dropped here; GatherControls calls GatherLatin1 directly so that it can
    // report losses.
    return GatherLatin1(code).bytes;
}

Latin1Bytes CConfigurationDlg::GatherLatin1(int code) const
{
    const FieldDef* row = findField(code);
    if (!row || row->controlId == 0)
        return {};
    QWidget* w = m_controls.widget(row->controlId);
    switch (row->form) {
    case ValueForm::Text:
    case ValueForm::Version:
        return latin1FromQt(static_cast<QLineEdit*>(w)->text());
    case ValueForm::Check:
        return {textFromCheck(static_cast<QCheckBox*>(w)->isChecked())};
    case ValueForm::Index:
    case ValueForm::IndexPlus1: {
        // Kept text wins over the combo's index until the user picks an item or ShowField shows a
        // valid index.
        if (auto kept = m_keptComboText.find(code); kept != m_keptComboText.end())
            return {kept->second};
        return {textFromComboIndex(row->form, static_cast<QComboBox*>(w)->currentIndex())};
    }
    case ValueForm::Sign:
        // The sign button's text comes first, then the number: "+" and "9" give "+9".
        return latin1FromQt(m_controls.get<QPushButton>(kSignButtonId)->text() + static_cast<QLineEdit*>(w)->text());
    case ValueForm::Record:
        break;
    }
    return {};
}

GatheredConfig CConfigurationDlg::GatherControls() const
{
    GatheredConfig gathered{*m_services.record, {}};
    // Each code in kControlsToRecordCodes is overwritten from its control, and each field that
    // lost characters adds one report.
    for (int code : kControlsToRecordCodes) {
        Latin1Bytes text = GatherLatin1(code);
        // The tracker takes single bytes; a character beyond them arrives as '?'.
        if (!text.lossless)
            gathered.reports.push_back(latin1Report(findField(code)->key));
        gathered.record.field(code) = std::move(text.bytes);
    }
    return gathered;
}

void CConfigurationDlg::ControlsToRecord()
{
    const GatheredConfig gathered = GatherControls();
    // Only the control fields go back into the shared record; afterwards each report is shown in
    // its own box.
    copyControlFields(*m_services.record, gathered.record);
    for (const auto& report : gathered.reports)
        Box(report);
}

void CConfigurationDlg::ShowParsed(const ParsedConfig& parsed)
{
    for (const auto& [code, value] : parsed.fields)
        ShowField(code, value);
}

bool CConfigurationDlg::Send(const std::string& line)
{
    // The link may have gone while a box was open.
    if (!LinkOpenOrSay())
        return false;
    const std::size_t written = m_services.comm->WriteComm(line);
    // A short write shows both counts and counts as a failure, so OnConfigurationWrite does not
    // show the sent status.
    if (written != line.size()) {
        Box(tarvik::requestCutShortText(written, line.size()));
        return false;
    }
    return true;
}

bool CConfigurationDlg::LinkOpenOrSay()
{
    if (m_services.comm && m_services.comm->IsOpen())
        return true;
    Box(std::string(kNotConnected));
    return false;
}

void CConfigurationDlg::OnConfigurationWrite()
{
    // The status is cleared first, so a stopped or failed write leaves no earlier "sent" text
    // behind.
    SetStatusText("");
    // Before any box: with no link there is nothing to check for.
    if (!LinkOpenOrSay())
        return;
    // prepareConfsq gets the notifier for its own boxes. No line means the write was stopped, and
    // nothing is sent.
    const auto line = prepareConfsq(*m_services.record, GatherControls(), *m_services.notifier);
    if (!line)
        return;
    // Kept before sending, so that a quick reply is compared with this line.
    m_services.record->m_strLastConfsq = *line;
    // If the send fails, the record still holds this line as the last one written.
    if (Send(*line))
        SetStatusText(std::string(kStatusSent));
}

void CConfigurationDlg::OnConfigurationRead()
{
    // The fixed field is set before building, because buildConfgq is given the whole record.
    m_services.record->m_strFixedField = "2";
    // A read sets no status text; a failed send only shows its box.
    Send(buildConfgq(*m_services.record));
}

void CConfigurationDlg::OnConfgrReply(std::string_view line)
{
    // The geofence box's current state goes along with the reply, and parsed fields come back
    // through ShowParsed to fill the controls.
    applyConfgrReply(*m_services.record, line, m_controls.get<QCheckBox>(IDC_GEOFENCE)->isChecked(),
                     *m_services.notifier, [this](const ParsedConfig& parsed) { ShowParsed(parsed); });
}

void CConfigurationDlg::OnConfsrReply(std::string_view line)
{
    applyConfsrReply(*m_services.record, line, *m_services.notifier,
                     [this](const ParsedConfig& parsed) { ShowParsed(parsed); });
}

std::string CConfigurationDlg::LastConfsq() const
{
    return m_services.record->m_strLastConfsq;
}

void CConfigurationDlg::SetStatusText(const std::string& text)
{
    m_controls.get<QLineEdit>(IDC_STATUS)->setText(latin1ToQt(text));
}

void CConfigurationDlg::OnFileSave()
{
    // What is saved is what the controls held when FILE SAVE was pressed.
    const GatheredConfig gathered = GatherControls();
    // A cancelled picker returns an empty path; nothing is saved and the gathered values are
    // dropped.
    const QString path = m_services.saveFileName(this);
    if (path.isEmpty())
        return;
    // encodeName gives the path in the local file-system encoding for the std::string-based file
    // code.
    fileSave(*m_services.record, gathered, QFile::encodeName(path).toStdString(), *m_services.notifier);
}

void CConfigurationDlg::OnFileRead()
{
    const QString path = m_services.openFileName(this);
    if (path.isEmpty())
        return;
    // The geofence box's state is passed the same way as for a CONFGR reply, and the values read
    // are shown through ShowParsed.
    fileRead(*m_services.record, QFile::encodeName(path).toStdString(), m_controls.get<QCheckBox>(IDC_GEOFENCE)->isChecked(),
             *m_services.notifier, [this](const ParsedConfig& parsed) { ShowParsed(parsed); });
}

void CConfigurationDlg::OnGmtSign()
{
    auto* button = m_controls.get<QPushButton>(IDC_GMT_SIGN);
    // toggledSign returns empty for button text it does not know. The button then keeps its text
    // and a box says so.
    const std::string next = toggledSign(latin1FromQt(button->text()).bytes);
    if (next.empty()) {
        Box(std::string(kUndefinedSign));
        return;
    }
    button->setText(latin1ToQt(next));
}

void CConfigurationDlg::OnGeofenceDetectEnable()
{
    // Unchecking does nothing. Checking runs the geofence dialog and applies its result only when
    // it returns one.
    if (!m_controls.get<QCheckBox>(IDC_GEOFENCE)->isChecked())
        return;
    if (auto result = m_services.runGeofence(this))
        applyGeofenceResult(*m_services.record, *result);
}

void CConfigurationDlg::OnVehiclePortSetup()
{
    m_services.runVehiclePort(this);
}

void CConfigurationDlg::reject()
{
    // Replies that come from now on find no configuration dialog.
    if (m_registered) {
        // The flag is cleared here, so the destructor does not unregister a second time.
        m_services.comm->Directory().Unregister(static_cast<ConfigurationHandler*>(this));
        m_registered = false;
    }
    QDialog::reject();
}
