/*
 * Modal editor for up to ten geofence areas, each with two corners given as latitude and longitude
 * text plus N/S and E/W combos. It is filled from the configuration record through openGeofence.
 * The user picks how many areas are active and In or Out, and SETUP gathers the enabled areas into
 * a GeofenceResult that Run returns. The layout generated by makeControls and the four accessors
 * index the same id table, so each row must keep this order: latitude corner 0, N/S 0, latitude
 * corner 1, N/S 1, longitude corner 0, E/W 0, longitude corner 1, E/W 1.
 */
#include "GeofenceDlg.h"

#include "Latin1Text.h"

#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>

#include <optional>

using namespace tarvik;
using common::ui::ControlKind;
using common::ui::ControlSpec;
namespace Style = common::ui::Style;

namespace {
// Each row holds one area's eight control ids; EnableAreas walks whole rows.
constexpr std::array<std::array<int, 8>, kGeofenceAreaCount> kAreaIdTable{{
    {1054, 1066, 1011, 1068, 1010, 1067, 1012, 1069},
    {1055, 1086, 1015, 1088, 1014, 1087, 1016, 1089},
    {1056, 1070, 1019, 1072, 1018, 1071, 1020, 1073},
    {1021, 1090, 1023, 1092, 1022, 1091, 1024, 1093},
    {1025, 1074, 1027, 1076, 1026, 1075, 1028, 1077},
    {1057, 1094, 1031, 1096, 1030, 1095, 1032, 1097},
    {1033, 1078, 1035, 1080, 1034, 1079, 1036, 1081},
    {1037, 1098, 1039, 1100, 1038, 1099, 1040, 1101},
    {1041, 1082, 1043, 1084, 1042, 1083, 1044, 1085},
    {1045, 1102, 1047, 1104, 1046, 1103, 1048, 1105},
}};
} // namespace

const std::array<std::array<int, 8>, kGeofenceAreaCount> CGeofenceDlg::kAreaIds = kAreaIdTable;

namespace {

using K = ControlKind;
constexpr int N = common::ui::kNoId;

constexpr const char* kAreaCaptions[kGeofenceAreaCount] = {"Area 1", "Area 2", "Area 3", "Area 4", "Area 5",
                                                           "Area 6", "Area 7", "Area 8", "Area 9", "Area 10"};

constexpr std::size_t kHeadCount = 6;
constexpr std::size_t kPerArea = 13;
// This must equal the number of entries makeControls writes: a 6-control head, 13 per area (a
// group box plus label, edit and combo for each of four parts), then SETUP and CLOSE, giving 6 +
// 13×10 + 2 = 138.
constexpr std::size_t kControlCount = kHeadCount + kPerArea * kGeofenceAreaCount + 2;

// Dialog 130: the activation row, ten areas two to a row, SETUP and CLOSE.
constexpr std::array<ControlSpec, kControlCount> makeControls()
{
    std::array<ControlSpec, kControlCount> c{};
    std::size_t n = 0;
    c[n++] = {K::GroupBox, "Activation", N, 5, 3, 428, 26};
    c[n++] = {K::Static, "Activation Number: ", N, 12, 14, 70, 8};
    c[n++] = {K::ComboBox, "", CGeofenceDlg::IDC_AREA_COUNT, 84, 12, 60, 150, Style::DropDownList};
    c[n++] = {K::RadioButton, "In_Area", CGeofenceDlg::IDC_IN_AREA, 160, 13, 50, 10};
    c[n++] = {K::RadioButton, "Out_Area", CGeofenceDlg::IDC_OUT_AREA, 215, 13, 50, 10};
    c[n++] = {K::PushButton, "CLEAR", CGeofenceDlg::IDC_CLEAR, 360, 11, 60, 14};
    for (int k = 0; k < kGeofenceAreaCount; ++k) {
        // Two areas to a row: area index 3 lands at x = 5 + 216 = 221, y = 32 + 46 = 78.
        const int x = 5 + (k % 2) * 216;
        const int y = 32 + (k / 2) * 46;
        const auto& id = kAreaIdTable[static_cast<std::size_t>(k)];
        c[n++] = {K::GroupBox, kAreaCaptions[k], N, x, y, 212, 44};
        const char* labels[4] = {"LAT 1", "LAT 2", "LONG 1", "LONG 2"};
        for (int part = 0; part < 4; ++part) {  // LAT 1, LAT 2 on the first row, LONG 1, LONG 2 below
            // Parts 0 and 1 are the latitudes on the first row and parts 2 and 3 are the
            // longitudes 15 units lower, so part 2 of an area at (x, y) sits at (x+5, y+27).
            const int px = x + 5 + (part % 2) * 103;
            const int py = y + 12 + (part / 2) * 15;
            c[n++] = {K::Static, labels[part], N, px, py + 2, 28, 8};
            c[n++] = {K::Edit, "", id[static_cast<std::size_t>(part * 2)], px + 29, py, 46, 12};
            c[n++] = {K::ComboBox, "", id[static_cast<std::size_t>(part * 2 + 1)], px + 77, py, 22, 60};
        }
    }
    c[n++] = {K::PushButton, "SETUP", CGeofenceDlg::IDC_SETUP, 300, 264, 60, 14};
    // Id 2 is the one the constructor connects to reject.
    c[n++] = {K::PushButton, "CLOSE", 2, 370, 264, 60, 14};
    return c;
}

constexpr auto kControls = makeControls();
constexpr common::ui::DialogSpec kTemplate{"GEO fencing area setup", "Arial", 9, 438, 282, kControls};

} // namespace

CGeofenceDlg::CGeofenceDlg(const ConfigRecord& record, common::Notifier& notifier, QWidget* parent)
    : QDialog(parent), m_notifier(notifier)
{
    setModal(true);
    m_controls = common::ui::buildDialog(this, kTemplate);
    // This fills the controls before the signals are connected. `activated` fires only on user
    // picks, so the initial setCurrentIndex does not reach OnSelchangeAreaCount, and OnInitDialog
    // enables the areas itself.
    OnInitDialog(record, notifier);
    connect(m_controls.get<QComboBox>(IDC_AREA_COUNT), &QComboBox::activated, this, &CGeofenceDlg::OnSelchangeAreaCount);
    connect(m_controls.get<QPushButton>(IDC_SETUP), &QPushButton::clicked, this, &CGeofenceDlg::OnSetup);
    connect(m_controls.get<QPushButton>(IDC_CLEAR), &QPushButton::clicked, this, &CGeofenceDlg::OnClear);
    connect(m_controls.get<QPushButton>(2), &QPushButton::clicked, this, &CGeofenceDlg::reject);
}

std::optional<GeofenceResult> CGeofenceDlg::Run(const ConfigRecord& record, common::Notifier& notifier, QWidget* parent)
{
    CGeofenceDlg dlg(record, notifier, parent);
    // Only OnSetup calls accept, so CLOSE, Esc and the close box all give nullopt.
    if (dlg.exec() != QDialog::Accepted)
        return std::nullopt;
    return dlg.Result();
}

QLineEdit* CGeofenceDlg::LatitudeEdit(int area, int corner) const
{
    return m_controls.get<QLineEdit>(kAreaIds[static_cast<std::size_t>(area)][static_cast<std::size_t>(corner * 2)]);
}
QComboBox* CGeofenceDlg::NorthSouth(int area, int corner) const
{
    return m_controls.get<QComboBox>(kAreaIds[static_cast<std::size_t>(area)][static_cast<std::size_t>(corner * 2 + 1)]);
}
QLineEdit* CGeofenceDlg::LongitudeEdit(int area, int corner) const
{
    return m_controls.get<QLineEdit>(kAreaIds[static_cast<std::size_t>(area)][static_cast<std::size_t>(4 + corner * 2)]);
}
QComboBox* CGeofenceDlg::EastWest(int area, int corner) const
{
    return m_controls.get<QComboBox>(kAreaIds[static_cast<std::size_t>(area)][static_cast<std::size_t>(5 + corner * 2)]);
}

void CGeofenceDlg::OnInitDialog(const ConfigRecord& record, common::Notifier& notifier)
{
    auto* count = m_controls.get<QComboBox>(IDC_AREA_COUNT);
    // Item index equals the area count (index 0 is "Not selected", index n is "n"), which is why
    // currentIndex is used directly as a count.
    count->addItem("Not selected");
    for (int i = 1; i <= kGeofenceAreaCount; ++i)
        count->addItem(QString::number(i));
    for (int k = 0; k < kGeofenceAreaCount; ++k)
        for (int c = 0; c < 2; ++c) {
            // Hemispheres can be typed; Enter in them must not add list items.
            for (auto [combo, items] : {std::pair{NorthSouth(k, c), QStringList{"N", "S"}},
                                        std::pair{EastWest(k, c), QStringList{"E", "W"}}}) {
                combo->addItems(items);
                combo->setInsertPolicy(QComboBox::NoInsert);
                combo->setCurrentIndex(0);
            }
        }

    const GeofenceView view = openGeofence(record);
    // Refreshed from the combo when the user picks a count and again at SETUP.
    m_AreaCount = 0;
    count->setCurrentIndex(view.areaCount);
    m_controls.get<QRadioButton>(view.inOut == 0 ? IDC_IN_AREA : IDC_OUT_AREA)->setChecked(true);
    m_result.inOut = view.inOut;  // never undefined, whatever ends the dialog
    // A stored count of 3 enables areas 0..2 and disables 3..9, and only those three are filled
    // from the record below.
    EnableAreas(view.areaCount);
    for (int k = 0; k < view.areaCount; ++k)
        for (int c = 0; c < 2; ++c) {
            const auto ks = static_cast<std::size_t>(k);
            const auto cs = static_cast<std::size_t>(c);
            LatitudeEdit(k, c)->setText(latin1ToQt(view.latitude[ks][cs]));
            LongitudeEdit(k, c)->setText(latin1ToQt(view.longitude[ks][cs]));
            NorthSouth(k, c)->setCurrentIndex(view.northSouth[ks][cs]);
            EastWest(k, c)->setCurrentIndex(view.eastWest[ks][cs]);
        }
    // Notices from reading the record are raised after the fields are filled.
    for (const auto& report : view.reports)
        notifier.message(report);
}

void CGeofenceDlg::EnableAreas(int count)
{
    for (int k = 0; k < kGeofenceAreaCount; ++k)
        for (int id : kAreaIds[static_cast<std::size_t>(k)])
            m_controls.widget(id)->setEnabled(k < count);
}

void CGeofenceDlg::OnSelchangeAreaCount()
{
    // std::max turns the -1 of a combo with no current item into 0 areas.
    m_AreaCount = std::max(0, m_controls.get<QComboBox>(IDC_AREA_COUNT)->currentIndex());
    EnableAreas(m_AreaCount);
}

void CGeofenceDlg::OnSetup()
{
    m_AreaCount = std::max(0, m_controls.get<QComboBox>(IDC_AREA_COUNT)->currentIndex());
    m_result.areaCount = m_AreaCount;
    // Checked In_Area maps to 0 and anything else to 1, the same mapping OnInitDialog uses to pick
    // the radio.
    m_result.inOut = m_controls.get<QRadioButton>(IDC_IN_AREA)->isChecked() ? 0 : 1;
    for (int k = 0; k < m_AreaCount; ++k)
        for (int c = 0; c < 2; ++c) {
            const auto ks = static_cast<std::size_t>(k);
            const auto cs = static_cast<std::size_t>(c);
            // geofencePartName labels each check with area, corner and part, so a notice from
            // latin1Field points at one control.
            const auto name = [k, c](GeofencePart part) { return geofencePartName(k, part, c); };
            m_result.latitude[ks][cs] = latin1Field(LatitudeEdit(k, c)->text(), name(GeofencePart::Latitude), m_notifier);
            m_result.northSouth[ks][cs] =
                latin1Field(NorthSouth(k, c)->currentText(), name(GeofencePart::NorthSouth), m_notifier);
            m_result.longitude[ks][cs] =
                latin1Field(LongitudeEdit(k, c)->text(), name(GeofencePart::Longitude), m_notifier);
            // currentText returns what was typed when the hemisphere combo holds text that is not
            // in its list.
            m_result.eastWest[ks][cs] = latin1Field(EastWest(k, c)->currentText(), name(GeofencePart::EastWest), m_notifier);
        }
    // Entries for areas at or past the count are not written here, so they keep what m_result
    // already held.
    accept();
}

void CGeofenceDlg::OnClear()
{
    // Clears all ten areas, disabled ones too, and leaves the count and the In/Out choice as they
    // are.
    for (int k = 0; k < kGeofenceAreaCount; ++k)
        for (int c = 0; c < 2; ++c) {
            LatitudeEdit(k, c)->clear();
            LongitudeEdit(k, c)->clear();
            NorthSouth(k, c)->setCurrentIndex(0);
            EastWest(k, c)->setCurrentIndex(0);
        }
}

void CGeofenceDlg::done(int result)
{
    // The base class closes the dialog first, and then the configuration dialog that owns it takes
    // back activation and focus.
    QDialog::done(result);
    // The configuration dialog gets the focus back.
    if (QWidget* owner = parentWidget()) {
        owner->activateWindow();
        owner->setFocus();
    }
}
