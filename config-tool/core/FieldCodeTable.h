#pragma once
// Every configuration field the tool knows, in one table: its code, key, the
// control that edits it on the configuration dialog, the form of its value,
// which exchanges carry it, and the rule it is checked against. The dialog,
// the tracker exchange, the configuration file and the checks all read it.
#include <array>
#include <cstddef>
#include <span>
#include <string_view>

namespace tarvik {

enum class ValueForm {
    Text,       // the control's text, unchanged
    Check,      // "1" checked, "0" otherwise
    Index,      // zero-based index of the selected combo item
    IndexPlus1, // selected index plus one (field 24)
    Sign,       // sign button caption followed by the edit text, e.g. "+9" (field 15)
    Version,    // '.' inserted after the first character, shown only (151, 152)
    Record,     // no control on the configuration dialog
};

enum class RuleKind {
    Digits,        // at most N of '0'..'9'
    DigitsPoints,  // at most N of '0'..'9' or '.'
    Dialling,      // at most N of '0'..'9' or '+'
    FreeText,      // at most N of anything
    MailHost,      // at most N, none of CR, LF, ','
    SignedDigits,  // 1..N, '+' or '-' first, then digits
    Flag,          // exactly "0" or "1"
    ChoiceOfThree, // exactly "0", "1" or "2"
    NorthSouth,    // first character 'N' or 'S'
    EastWest,      // first character 'E' or 'W'
    Angle,         // leading integer within 0..360
    Unchecked,     // always valid (has a message name but no rule)
    Pass,          // 150..154: valid at once, no message
    Unknown,       // not in the rule table: the BAD index report
};

// Which exchanges carry a field.
enum Carry : unsigned {
    kSent = 1,     // &CONFSQ
    kGot = 2,      // &CONFGR
    kReplied = 4,  // &CONFSR
    kFiled = 8,    // configuration text file
};

struct FieldDef {
    int code;
    std::string_view codeText;  // the code as it travels: decimal, no leading zeros
    std::string_view key;       // may be empty
    int controlId;              // 0: no control on the configuration dialog
    ValueForm form;
    unsigned carry;
    std::span<const std::string_view> items;  // combo items, empty otherwise
    std::string_view messageName;  // "<name> Invalid\r\n"
    RuleKind rule;
    int maxLength;  // N of the rule; 0 where the rule has none
};

inline constexpr std::array<std::string_view, 2> kActivationItems{"VEHICLE_IGN_USE", "MOTION_SENSOR_USE"};
inline constexpr std::array<std::string_view, 3> kProtocolItems{"TCPIP_SELECT", "UDP_SELECT", "HTTP_SELECT"};
inline constexpr std::array<std::string_view, 24> kReportIntervalItems{
    "1", "2", "3", "4", "5", "6", "7", "8", "9", "10", "11", "12",
    "13", "14", "15", "16", "17", "18", "19", "20", "21", "22", "23", "24"};
inline constexpr std::array<std::string_view, 8> kLoggingModeItems{
    "Time only", "Distance only", "Time and Distance", "Time or Distance", "Time or Angle",
    "Distance or Angle", "Time and Distance or Angle", "Time or Distance or Angle"};
inline constexpr std::array<std::string_view, 3> kReportTypeItems{"E-MAIL", "GPRS", "NONE"};

// The key that names the odometer in a reply's mismatch report (it has none of its own).
inline constexpr std::string_view kOdometerKey = "ODOMETER";

namespace fieldtable_detail {
using V = ValueForm;
using R = RuleKind;
inline constexpr unsigned WGF = kSent | kGot | kFiled;
inline constexpr std::span<const std::string_view> none{};
} // namespace fieldtable_detail

// Codes 80..89 share the row of code 80 (kGeofenceAreaCode); they have their own sub-field table.
inline constexpr int kGeofenceAreaCode = 80;
inline constexpr int kGeofenceAreaCount = 10;

inline constexpr std::array<FieldDef, 65> kFieldCodeTable = [] {
    using namespace fieldtable_detail;
    return std::array<FieldDef, 65>{{
        {2, "2", "GSMMODULE_PIN_NUMBER", 1009, V::Text, WGF, none, "PinNumber", R::Digits, 4},
        {3, "3", "GPRSCONN_APN", 1022, V::Text, WGF, none, "Apn", R::FreeText, 30},
        {4, "4", "GPRSCONN_DNS", 1047, V::Text, WGF, none, "Dns", R::DigitsPoints, 50},
        {5, "5", "GPRSCONN_LOGIN_ID", 1033, V::Text, WGF, none, "LogInId", R::FreeText, 30},
        {6, "6", "GPRSCONN_PASSWORD", 1032, V::Text, WGF, none, "Password", R::FreeText, 10},
        {10, "10", "CTRLCNTR_DEVICE_ID", 1011, V::Text, WGF, none, "DeviceId", R::Digits, 6},
        {11, "11", "CTRLCNTR_USER_NAME", 1012, V::Text, WGF, none, "UseNumber", R::FreeText, 8},
        {12, "12", "CTRLCNTR_SMS_NUMBER", 1014, V::Text, WGF, none, "CcSmsNumber", R::Dialling, 15},
        {13, "13", "CTRLCNTR_IP_ADDRESS", 1015, V::Text, WGF, none, "CcIpAddress", R::Unchecked, 0},
        {14, "14", "CTRLCNTR_PORT_NUMBER", 1016, V::Text, WGF, none, "CcPortNumber", R::Digits, 5},
        {15, "15", "CTRLCNTR_LOCAL_TIME", 1013, V::Sign, WGF, none, "LocalTime", R::SignedDigits, 5},
        {16, "16", "VEHICLE_ACTIVATION_TYPE", 1055, V::Index, WGF, kActivationItems, "VehicleActivation", R::Flag, 1},
        {17, "17", "PROTOCOL_TYPE", 1094, V::Index, WGF, kProtocolItems, "", R::Unknown, 0},
        {22, "22", "REPINTV_OFFLINE", 1018, V::Text, WGF, none, "OffLine", R::Digits, 5},
        {23, "23", "REPINTV_ONLINE", 1017, V::Text, WGF, none, "OnLine", R::Digits, 5},
        {24, "24", "HISTREP_REPORT_INTERVAL", 1035, V::IndexPlus1, WGF, kReportIntervalItems, "", R::Unknown, 0},
        {25, "25", "HISTREP_LOGGING_MODE", 1048, V::Index, WGF, kLoggingModeItems, "", R::Unknown, 0},
        {26, "26", "HISTREP_DISTANCE", 1054, V::Text, WGF, none, "", R::Unknown, 0},
        {27, "27", "ROTATION", 1095, V::Text, WGF, none, "Rotation", R::Angle, 0},
        {30, "30", "UPGSERVER_UPG_SERVER_IP", 1026, V::Text, WGF, none, "UpgServerIpAddress", R::Unchecked, 0},
        {31, "31", "UPGSERVER_UPG_PORT_NUM", 1027, V::Text, WGF, none, "UpgServerPortNumber", R::Digits, 5},
        {40, "40", "JRNYDEC_JOURNEY_DETECT", 1038, V::Check, WGF, none, "JourneyDetect", R::Flag, 1},
        {42, "42", "JRNYDEC_START_SPEED", 1037, V::Text, WGF, none, "StartSpeed", R::Digits, 3},
        {43, "43", "JRNYDEC_SPEED_LIMIT", 1036, V::Text, WGF, none, "SpeedLimit", R::Digits, 3},
        {45, "45", "JRNYALARM_ACTIVATION", 1041, V::Check, WGF, none, "JourneyActivation", R::Flag, 1},
        {46, "46", "JRNYALARM_REPORT_SMS_NO", 1040, V::Text, WGF, none, "JourneySmsNumber", R::Dialling, 15},
        {47, "47", "OVSPDALARM_ACTIVATION", 1043, V::Check, WGF, none, "OverSpeedActivation", R::Flag, 1},
        {48, "48", "OVSPDALARM_REPORT_SMS_NO", 1042, V::Text, WGF, none, "OverSpeedSmsNumber", R::Dialling, 15},
        {49, "49", "TOWALARM_ACTIVATION", 1045, V::Check, WGF, none, "TowingActivation", R::Flag, 1},
        {50, "50", "TOWALARM_REPORT_SMS_NO", 1044, V::Text, WGF, none, "TowingSmsNumber", R::Dialling, 15},
        {51, "51", "PANICALARM_ACTIVATION", 1057, V::Check, WGF, none, "PanicActivation", R::Flag, 1},
        {52, "52", "PANICALARM_DIG_INPUT_PORT", 1058, V::Text, WGF, none, "PanicPortNumber", R::ChoiceOfThree, 1},
        {53, "53", "PANICALARM_REPORT_SMS_NO", 1039, V::Text, WGF, none, "PanicSmsNumber", R::Dialling, 15},
        {60, "60", "HISTREP_HIS_REPORT_TYPE", 1024, V::Index, WGF, kReportTypeItems, "HistoryReportType", R::ChoiceOfThree, 1},
        {62, "62", "HISTREP_SMTP_IP_ADDRESS", 1028, V::Text, WGF, none, "SmtpServerAddress", R::MailHost, 30},
        {63, "63", "HISTREP_GPRS_IP_ADDRESS", 1029, V::Text, WGF, none, "GprsIpAddress", R::Unchecked, 0},
        {64, "64", "HISTREP_GPRS_PORT_NUMBER", 1030, V::Text, WGF, none, "GprsPortNumber", R::Digits, 5},
        {65, "65", "HISTREP_LOG_INTERVAL", 1034, V::Text, WGF, none, "HistoryLogInterval", R::Digits, 5},
        {66, "66", "EMAILINFO_SENDTO_EMAIL_ID", 1031, V::Text, WGF, none, "EmailToId", R::FreeText, 40},
        {67, "67", "EMAILINFO_AUTH_USER_ID", 1023, V::Text, WGF, none, "AuthUserId", R::FreeText, 20},
        {68, "68", "EMAILINFO_AUTH_USER_PASSWORD", 1020, V::Text, WGF, none, "AuthUserPassword", R::FreeText, 10},
        {69, "69", "EMAILINFO_FROMID_EMAIL_ID", 1062, V::Text, WGF, none, "EmailFromId", R::FreeText, 40},
        {70, "70", "GEOFENCE_GEO_FENCE_ENABLE", 1046, V::Check, WGF, none, "GeoFenceEnable", R::Flag, 1},
        {71, "71", "GEOFENCE_GEO_FENCE_IN_OUT", 0, V::Record, WGF, none, "GeoFenceInOut", R::Flag, 1},
        {72, "72", "GEOFENCE_GEO_FENCE_VALID_NUMBER", 0, V::Record, WGF, none, "GeoFenceValidNumber0", R::Digits, 10},
        {80, "80", "", 0, V::Record, WGF, none, "", R::Pass, 0},  // areas 80..89: kAreaSubFields
        {100, "100", "VEHICLE_PORT_INPUT_1_CHECK", 0, V::Record, WGF, none, "DigitalInput1", R::Flag, 1},
        {101, "101", "VEHICLE_PORT_INPUT_2_CHECK", 0, V::Record, WGF, none, "DigitalInput2", R::Flag, 1},
        {102, "102", "VEHICLE_PORT_INPUT_3_CHECK", 0, V::Record, WGF, none, "DigitalInput3", R::Flag, 1},
        {103, "103", "VEHICLE_PORT_INPUT_IGNITION", 0, V::Record, WGF, none, "IgnitionInput", R::Flag, 1},
        {104, "104", "VEHICLE_PORT_OUTPUT_1_CHECK", 0, V::Record, WGF, none, "DigitalOutput1", R::Flag, 1},
        {105, "105", "VEHICLE_PORT_OUTPUT_2_CHECK", 0, V::Record, WGF, none, "DigitalOutput2", R::Flag, 1},
        {110, "110", "VEHICLE_PORT_ANALOG_INPUT_1_CHECK", 0, V::Record, WGF, none, "AnalogInput1", R::Flag, 1},
        {111, "111", "VEHICLE_PORT_ANALOG_INPUT_1_REF", 0, V::Record, WGF, none, "AnalogInput1RefVoltage", R::DigitsPoints, 4},
        {112, "112", "VEHICLE_PORT_ANALOG_INPUT_2_CHECK", 0, V::Record, WGF, none, "AnalogInput2", R::Flag, 1},
        {113, "113", "VEHICLE_PORT_ANALOG_INPUT_2_REF", 0, V::Record, WGF, none, "AnalogInput2RefVoltage", R::DigitsPoints, 4},
        {121, "121", "VEHICLE_PORT_CAR_BATTERY_CHECK", 0, V::Record, WGF, none, "CarBatMeasure", R::Flag, 1},
        {122, "122", "VEHICLE_PORT_CAR_BATTERY_REF", 0, V::Record, WGF, none, "CarBatRefRefVoltage", R::DigitsPoints, 4},
        {123, "123", "VEHICLE_PORT_INTERNAL_BATTERY_CHECK", 0, V::Record, WGF, none, "InternalBatMeasure", R::Flag, 1},
        {124, "124", "VEHICLE_PORT_INTERNAL_BATTERY_REF", 0, V::Record, WGF, none, "InternalBatRefVoltage", R::DigitsPoints, 4},
        {150, "150", "", 0, V::Record, kSent, none, "", R::Pass, 0},
        {151, "151", "USERRESTRIC_SW_VERSION", 1059, V::Version, kSent | kGot | kReplied, none, "", R::Pass, 0},
        {152, "152", "USERRESTRIC_HW_VERSION", 1060, V::Version, kSent | kGot | kReplied, none, "", R::Pass, 0},
        {153, "153", "USERRESTRIC_USER_COMPANY_NAME", 1061, V::Text, kSent | kGot | kReplied, none, "", R::Pass, 0},
        {154, "154", "", 1049, V::Text, kGot | kReplied | kFiled, none, "", R::Pass, 0},
    }};
}();

// The nine parts of a geofence area, as the checks number them.
struct AreaSubFieldDef {
    int subField;
    std::string_view messageName;
    RuleKind rule;  // sub-field 0 has its own rule: the area number's first digit
    int maxLength;
};

inline constexpr std::array<AreaSubFieldDef, 9> kAreaSubFields{{
    {0, "IeNumber", RuleKind::Pass, 0},
    {1, "UpPartLatitude", RuleKind::DigitsPoints, 9},
    {2, "UpPartNorthSouth", RuleKind::NorthSouth, 0},
    {3, "DownPartLatitude", RuleKind::DigitsPoints, 9},
    {4, "DownPartNorthSouth", RuleKind::NorthSouth, 0},
    {5, "RightPartLongitude", RuleKind::DigitsPoints, 10},
    {6, "RightPartEastWest", RuleKind::EastWest, 0},
    {7, "LeftPartLongitude", RuleKind::DigitsPoints, 10},
    {8, "LeftPartEastWest", RuleKind::EastWest, 0},
}};

inline constexpr int kMaxFieldCode = 154;

// The row index of each code 0..kMaxFieldCode, -1 for codes the table does not list.
inline constexpr std::array<signed char, kMaxFieldCode + 1> kRowOfCode = [] {
    std::array<signed char, kMaxFieldCode + 1> rows{};
    for (auto& r : rows)
        r = -1;
    for (std::size_t i = 0; i < kFieldCodeTable.size(); ++i)
        rows[static_cast<std::size_t>(kFieldCodeTable[i].code)] = static_cast<signed char>(i);
    return rows;
}();

// The row of a code, or nullptr for a code the tool does not know. 81..89 give the row of 80.
constexpr const FieldDef* findField(int code)
{
    if (code > kGeofenceAreaCode && code < kGeofenceAreaCode + kGeofenceAreaCount)
        code = kGeofenceAreaCode;
    if (code < 0 || code > kMaxFieldCode || kRowOfCode[static_cast<std::size_t>(code)] < 0)
        return nullptr;
    return &kFieldCodeTable[static_cast<std::size_t>(kRowOfCode[static_cast<std::size_t>(code)])];
}

// The row whose code text is exactly `text` ("02" is not code 2), or nullptr.
constexpr const FieldDef* findFieldByText(std::string_view text)
{
    if (text.empty() || text.size() > 3)
        return nullptr;
    int code = 0;
    for (char c : text) {
        if (c < '0' || c > '9')
            return nullptr;
        code = code * 10 + (c - '0');
    }
    const FieldDef* row = findField(code);
    return row && row->codeText == text ? row : nullptr;
}

// The name a reply's mismatch report gives the field: its key (the odometer has one of ours).
constexpr std::string_view replyKey(const FieldDef& row)
{
    return row.code == 154 ? kOdometerKey : row.key;
}

// ---- Code orders of the exchanges, the file, the checks and the dialog ----

// &CONFSQ and &CONFGR carry these pairs before the geofence section.
inline constexpr std::array<int, 42> kMainCodes{
    2, 3, 4, 5, 6, 10, 11, 12, 13, 14, 15, 16, 17, 22, 23, 24, 25, 26, 27, 30, 31,
    40, 42, 43, 45, 46, 47, 48, 49, 50, 51, 52, 53, 60, 62, 63, 64, 65, 66, 67, 68, 69};

// The vehicle-port fields, after the geofence section everywhere.
inline constexpr std::array<int, 14> kPortCodes{
    100, 101, 102, 103, 104, 105, 110, 111, 112, 113, 121, 122, 123, 124};

// The product fields at the end of &CONFGR and &CONFSR.
inline constexpr std::array<int, 4> kProductCodes{151, 152, 153, 154};

// The whole-record check's first run of codes (step 2).
inline constexpr std::array<int, 37> kCheckCodes{
    2, 3, 4, 5, 6, 10, 11, 12, 13, 14, 15, 16, 22, 23, 30, 31, 40, 42, 43, 45, 46,
    47, 48, 49, 50, 51, 52, 53, 60, 62, 63, 64, 65, 66, 67, 68, 69};

// The order in which the dialog copies its controls into the record.
inline constexpr std::array<int, 44> kControlsToRecordCodes{
    2, 3, 4, 5, 6, 10, 12, 11, 13, 15, 14, 16, 17, 22, 23, 24, 25, 26, 27, 30, 31, 40,
    42, 43, 45, 46, 47, 48, 49, 50, 51, 52, 53, 60, 62, 63, 64, 65, 66, 67, 68, 69, 70, 154};

// The ids of the sign button of field 15 (its edit is the row's control).
inline constexpr int kSignButtonId = 1068;

} // namespace tarvik
