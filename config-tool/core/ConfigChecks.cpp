/*
 * Checks configuration texts against the rule each field carries. checkField sends codes 150..154
 * straight to a pass, the geofence area codes to the kAreaSubFields table by sub-field, and every
 * other code to its findField row, falling back to the BAD index text when the code or its rule is
 * unknown. checkConfigRecord walks the record in a fixed order through checkField and collects one
 * report per failing value, while CheckConfigRecord and CheckRcvdFlashConfigInfoData show reports
 * through a Notifier. separatorFault separately scans the same values in its own fixed order and
 * stops at the first one that holds a comma, CR or LF.
 */
#include "core/ConfigChecks.h"

#include "core/GeofenceResult.h"
#include "core/TextInt.h"

#include <algorithm>
#include <cstdio>

namespace tarvik {

namespace {

bool allOf(std::string_view text, bool (*accept)(char))
{
    return std::all_of(text.begin(), text.end(), accept);
}

bool fits(std::string_view text, int maxLength)
{
    return text.size() <= static_cast<std::size_t>(maxLength);
}

std::string invalid(std::string_view name)
{
    return std::string(name) + " Invalid\r\n";
}

// For "\xE9..." the first byte widens to -23 and prints as 0xFFFFFFE9; empty text prints 0x0 and
// length 0. snprintf truncates the text rather than overrun the buffer.
std::string badIndex(std::string_view text, int code)
{
    // The first character as a signed byte, printed as the int it widens to.
    const int first = text.empty() ? 0 : static_cast<int>(static_cast<signed char>(text[0]));
    char buffer[96];
    std::snprintf(buffer, sizeof buffer, "CheckRcvdFlashConfigInfoData BAD index(%d)(0x%X,%d) \r\n", code,
                  static_cast<unsigned>(first), static_cast<int>(text.size()));
    return buffer;
}

// A sub-field outside the table passes. Sub-field 0 compares only the first character with the
// area's index: for code kGeofenceAreaCode + 3, "3" and "3x" pass and "4" fails.
std::optional<std::string> checkAreaSubField(std::string_view text, int code, int subField)
{
    if (subField < 0 || subField >= static_cast<int>(kAreaSubFields.size()))
        return std::nullopt;
    const auto& row = kAreaSubFields[static_cast<std::size_t>(subField)];
    bool valid;
    if (subField == 0)
        valid = !text.empty() && text[0] - '0' == code - kGeofenceAreaCode;
    else
        valid = ruleAccepts(row.rule, row.maxLength, text);
    if (valid)
        return std::nullopt;
    return invalid(row.messageName);
}

void checkInto(std::vector<std::string>& out, std::string_view text, int code, int subField = 0)
{
    if (auto report = checkField(text, code, subField))
        out.push_back(std::move(*report));
}

// Sub-fields 1..8 map to four text arrays; 6, 8 and any other value fall to the east/west texts.
const AreaTexts* areaTexts(const ConfigRecord& r, int subField)
{
    switch (subField) {
    case 1: case 3: return &r.m_strAreaLatitude;
    case 2: case 4: return &r.m_strAreaNorthSouth;
    case 5: case 7: return &r.m_strAreaLongitude;
    default: return &r.m_strAreaEastWest;
    }
}

// Together with areaTexts: 1 and 3 are the two latitudes, 2 and 4 the two N/S letters, 5 and 7 the
// two longitudes, 6 and 8 the two E/W letters, with the lower number of each pair being corner 0.
int cornerOf(int subField)
{
    return (subField == 1 || subField == 2 || subField == 5 || subField == 6) ? 0 : 1;
}

bool holdsSeparator(std::string_view text)
{
    return text.find_first_of(",\r\n") != std::string_view::npos;
}

std::string separatorReport(std::string_view name)
{
    return std::string(name) + " holds a comma, CR or LF: not accepted\n";
}

} // namespace

// The length limit n counts bytes. Empty text passes Digits, DigitsPoints, Dialling, FreeText and
// MailHost; SignedDigits accepts a lone "+" because the digits after the sign may be empty; Flag,
// ChoiceOfThree and the letter rules ignore n.
bool ruleAccepts(RuleKind kind, int n, std::string_view t)
{
    switch (kind) {
    case RuleKind::Digits:
        return fits(t, n) && allOf(t, [](char c) { return isDigit(c); });
    case RuleKind::DigitsPoints:
        return fits(t, n) && allOf(t, [](char c) { return isDigit(c) || c == '.'; });
    case RuleKind::Dialling:
        return fits(t, n) && allOf(t, [](char c) { return isDigit(c) || c == '+'; });
    case RuleKind::FreeText:
        return fits(t, n);
    case RuleKind::MailHost:
        return fits(t, n) && !holdsSeparator(t);
    case RuleKind::SignedDigits:
        return !t.empty() && fits(t, n) && (t[0] == '+' || t[0] == '-')
            && allOf(t.substr(1), [](char c) { return isDigit(c); });
    case RuleKind::Flag:
        return t == "0" || t == "1";
    case RuleKind::ChoiceOfThree:
        return t == "0" || t == "1" || t == "2";
    case RuleKind::NorthSouth:
        return !t.empty() && (t[0] == 'N' || t[0] == 'S');
    case RuleKind::EastWest:
        return !t.empty() && (t[0] == 'E' || t[0] == 'W');
    case RuleKind::Angle: {
        const int value = toIntSaturating(t);
        return value >= 0 && value <= 360;
    }
    case RuleKind::Unchecked:
    case RuleKind::Pass:
        return true;
    case RuleKind::Unknown:
        return false;
    }
    // Reached only for a value outside the listed enumerators.
    return false;
}

// The order matters: 150..154 pass before any table lookup, and area codes never reach findField.
std::optional<std::string> checkField(std::string_view text, int code, int subField)
{
    if (code >= 150 && code <= 154)
        return std::nullopt;
    if (code >= kGeofenceAreaCode && code < kGeofenceAreaCode + kGeofenceAreaCount)
        return checkAreaSubField(text, code, subField);
    const FieldDef* row = findField(code);
    if (!row || row->rule == RuleKind::Unknown)
        return badIndex(text, code);
    if (ruleAccepts(row->rule, row->maxLength, text))
        return std::nullopt;
    return invalid(row->messageName);
}

bool CheckRcvdFlashConfigInfoData(std::string_view text, int code, int subField, common::Notifier& notifier)
{
    auto report = checkField(text, code, subField);
    if (report)
        notifier.message(*report);
    return !report;
}

std::vector<std::string> checkConfigRecord(ConfigRecord& r)
{
    std::vector<std::string> out;
    r.m_strFixedField = std::string(1, '2');  // not a literal: g++ 12 -O2 warns falsely on that
    for (int code : kCheckCodes)
        checkInto(out, r.field(code), code);

    // Field 71 and field 72 are checked only when field 70 is exactly "1"; countReported records
    // whether 72 failed, so that the range check below does not report it a second time.
    checkInto(out, r.field(70), 70);
    bool countReported = false;
    if (r.field(70) == "1") {
        checkInto(out, r.field(71), 71);
        const std::size_t before = out.size();
        checkInto(out, r.field(72), 72);
        countReported = out.size() != before;
    }
    // After its check, field 72 is overwritten with the stored area count, so a typed "12" is
    // reported and then replaced by the text of m_nGeoFenceValidNumber.
    r.field(72) = std::to_string(r.m_nGeoFenceValidNumber);
    // Only ten areas exist: a count beyond them is reported (once) and not followed.
    const int count = r.m_nGeoFenceValidNumber;
    if ((count < 0 || count > kGeofenceAreaCount) && !countReported)
        out.push_back(invalid(findField(72)->messageName));

    // Each area first checks its own index as sub-field 0, e.g. "2" under code kGeofenceAreaCode +
    // 2, then sub-fields 1..8 at their corner.
    for (int area = 0; area < r.validAreaCount(); ++area) {
        const int code = kGeofenceAreaCode + area;
        checkInto(out, std::to_string(area), code, 0);
        for (int sub = 1; sub < static_cast<int>(kAreaSubFields.size()); ++sub)
            checkInto(out, (*areaTexts(r, sub))[static_cast<std::size_t>(area)][static_cast<std::size_t>(cornerOf(sub))],
                      code, sub);
    }

    // Port fields come next and field 27 last, which fixes the order the reports appear in.
    for (int code : kPortCodes)
        checkInto(out, r.field(code), code);
    // 150..153 always pass.
    checkInto(out, r.field(27), 27);
    return out;
}

void CheckConfigRecord(ConfigRecord& record, common::Notifier& notifier)
{
    for (const auto& report : checkConfigRecord(record))
        notifier.message(report);
}

// Only the first value found is named, so the order of the scans decides which fault is reported.
std::optional<std::string> separatorFault(const ConfigRecord& r, bool sentFields)
{
    if (sentFields && holdsSeparator(r.m_strAdminCode))
        return separatorReport("The admin code");
    for (int code : kMainCodes)
        if (holdsSeparator(r.field(code)))
            return separatorReport(findField(code)->key);
    if (!sentFields && holdsSeparator(r.field(154)))
        return separatorReport(kOdometerKey);
    if (holdsSeparator(r.field(70)))
        return separatorReport(findField(70)->key);
    // Unlike checkConfigRecord, which needs field 70 to be "1", any value other than "0" here
    // brings in 71, 72 and the area texts.
    if (r.field(70) != "0") {
        for (int code : {71, 72})
            if (holdsSeparator(r.field(code)))
                return separatorReport(findField(code)->key);
        static constexpr GeofencePart parts[4] = {GeofencePart::Latitude, GeofencePart::NorthSouth,
                                                  GeofencePart::Longitude, GeofencePart::EastWest};
        const AreaTexts* texts[4] = {&r.m_strAreaLatitude, &r.m_strAreaNorthSouth, &r.m_strAreaLongitude,
                                     &r.m_strAreaEastWest};
        // Scans area by area, and within an area by part and then by corner, so the earliest area
        // with a separator is the one named.
        for (int area = 0; area < r.validAreaCount(); ++area)
            for (int part = 0; part < 4; ++part)
                for (int corner = 0; corner < 2; ++corner)
                    if (holdsSeparator((*texts[part])[static_cast<std::size_t>(area)][static_cast<std::size_t>(corner)]))
                        return separatorReport("Geofence " + geofencePartName(area, parts[part], corner));
    }
    for (int code : kPortCodes)
        if (holdsSeparator(r.field(code)))
            return separatorReport(findField(code)->key);
    // Fields 151..153 are scanned only for what &CONFSQ sends, while 154 was scanned only for the
    // file.
    if (sentFields)
        for (int code : {151, 152, 153})
            if (holdsSeparator(r.field(code)))
                return separatorReport(findField(code)->key);
    return std::nullopt;
}

} // namespace tarvik
