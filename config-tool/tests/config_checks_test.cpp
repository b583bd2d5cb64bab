// Field rules, the whole-record check, the integer helper and the value forms.
#include "core/ConfigChecks.h"
#include "core/TextInt.h"
#include "core/ValueForms.h"
#include "testing/RecordingNotifier.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstdio>

using namespace tarvik;

namespace {

// Covers field validation and the helpers around it. ruleAccepts judges one text against a
// RuleKind and a length N. checkField maps a field code, and for a geofence area also a sub-field
// index, to its rule and its report text. checkConfigRecord and CheckConfigRecord walk the whole
// record in a fixed order and rewrite field 72 and the fixed field as they go. separatorFault
// finds a field whose text would break a comma-separated line. toIntSaturating reads integers with
// clamping, and the value-form helpers convert between record text and dialog controls.
// validRecord and setArea build the baseline that the whole-record tests change one field at a
// time.
struct RuleCase {
    RuleKind kind;
    int n;
    std::string text;
    bool valid;
};

TEST(FieldRules, EachKindAtItsBoundaries)
{
    // As these rows show, Digits takes up to N ASCII digits, and empty text passes. DigitsPoints
    // also allows points. FreeText and MailHost cap the length, and MailHost also rejects a comma,
    // CR or LF. Dialling allows digits and '+' anywhere. SignedDigits needs a leading sign and
    // counts the sign in N, so "+12345" (six characters) fails. Flag and ChoiceOfThree need
    // exactly one character. Angle ignores N, passes text that reads no number, and rejects
    // readings outside 0..360, including huge values. NorthSouth and EastWest reject lower case
    // and the wrong axis.
    const RuleCase cases[] = {
        {RuleKind::Digits, 4, "", true},
        {RuleKind::Digits, 4, "1234", true},
        {RuleKind::Digits, 4, "12345", false},
        {RuleKind::Digits, 4, "12a4", false},
        {RuleKind::Digits, 4, "1\xB2", false},  // a byte above 0x7F is no digit
        {RuleKind::Digits, 4, " 12", false},
        {RuleKind::DigitsPoints, 4, "12.5", true},
        {RuleKind::DigitsPoints, 4, "12.50", false},
        {RuleKind::DigitsPoints, 4, "1,5", false},
        {RuleKind::FreeText, 30, std::string(30, 'a'), true},
        {RuleKind::FreeText, 30, std::string(31, 'a'), false},
        {RuleKind::FreeText, 30, std::string(260, 'a'), false},
        {RuleKind::FreeText, 30, "", true},
        {RuleKind::Dialling, 15, "+" + std::string(12, '1'), true},
        {RuleKind::Dialling, 15, "1+2+", true},
        {RuleKind::Dialling, 15, "010-1234", false},
        {RuleKind::Dialling, 15, std::string(16, '1'), false},
        {RuleKind::Dialling, 15, "", true},
        {RuleKind::SignedDigits, 5, "+1", true},
        {RuleKind::SignedDigits, 5, "-1234", true},
        {RuleKind::SignedDigits, 5, "+", true},
        {RuleKind::SignedDigits, 5, "1", false},
        {RuleKind::SignedDigits, 5, "", false},
        {RuleKind::SignedDigits, 5, "+12345", false},
        {RuleKind::SignedDigits, 5, "+1a", false},
        {RuleKind::Flag, 1, "0", true},
        {RuleKind::Flag, 1, "1", true},
        {RuleKind::Flag, 1, "2", false},
        {RuleKind::Flag, 1, "", false},
        {RuleKind::Flag, 1, "01", false},
        {RuleKind::ChoiceOfThree, 1, "2", true},
        {RuleKind::ChoiceOfThree, 1, "3", false},
        {RuleKind::ChoiceOfThree, 1, "", false},
        {RuleKind::ChoiceOfThree, 1, "01", false},
        {RuleKind::Angle, 0, "0", true},
        {RuleKind::Angle, 0, "360", true},
        {RuleKind::Angle, 0, "361", false},
        {RuleKind::Angle, 0, "-1", false},
        {RuleKind::Angle, 0, "abc", true},
        {RuleKind::Angle, 0, "", true},
        {RuleKind::Angle, 0, " 90deg", true},
        {RuleKind::Angle, 0, "99999999999999999999", false},
        {RuleKind::Angle, 0, "-99999999999999999999", false},
        {RuleKind::Angle, 0, "4294967296", false},  // would wrap to 0 in 32 bits
        {RuleKind::NorthSouth, 0, "North", true},
        {RuleKind::NorthSouth, 0, "S", true},
        {RuleKind::NorthSouth, 0, "n", false},
        {RuleKind::NorthSouth, 0, "", false},
        {RuleKind::NorthSouth, 0, "E", false},
        {RuleKind::EastWest, 0, "E", true},
        {RuleKind::EastWest, 0, "W", true},
        {RuleKind::EastWest, 0, "N", false},
        {RuleKind::EastWest, 0, "", false},
        {RuleKind::MailHost, 30, "smtp.example.org", true},
        {RuleKind::MailHost, 30, "", true},
        {RuleKind::MailHost, 30, "a,b", false},
        {RuleKind::MailHost, 30, "a\rb", false},
        {RuleKind::MailHost, 30, "a\nb", false},
        {RuleKind::MailHost, 30, std::string(31, 'a'), false},
        {RuleKind::Unchecked, 0, std::string(200, ','), true},
        {RuleKind::Unchecked, 0, "", true},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ruleAccepts(c.kind, c.n, c.text), c.valid)
            << "kind " << static_cast<int>(c.kind) << " N " << c.n << " text \"" << c.text << "\"";
}

// A few codes per kind, to catch a wrong row rather than restate the table.
TEST(FieldRules, CodesAreWiredToTheirRule)
{
    // report is the exact text checkField returns; nullptr means the field must pass. Codes 13,
    // 30, 63, 150 and 154 accept anything here, while 62 rejects a comma.
    struct Case {
        int code;
        std::string text;
        const char* report;  // nullptr: valid
    };
    const Case cases[] = {
        {2, "", nullptr},
        {2, "12345", "PinNumber Invalid\r\n"},
        {2, "12a", "PinNumber Invalid\r\n"},
        {3, std::string(31, 'x'), "Apn Invalid\r\n"},
        {11, "123456789", "UseNumber Invalid\r\n"},
        {15, "+12345", "LocalTime Invalid\r\n"},
        {15, "+1234", nullptr},
        {16, "2", "VehicleActivation Invalid\r\n"},
        {27, "361", "Rotation Invalid\r\n"},
        {13, std::string(200, 'x'), nullptr},
        {30, "", nullptr},
        {63, "a,b", nullptr},
        {52, "2", nullptr},
        {52, "3", "PanicPortNumber Invalid\r\n"},
        {60, "2", nullptr},
        {60, "3", "HistoryReportType Invalid\r\n"},
        {62, "a,b", "SmtpServerAddress Invalid\r\n"},
        {72, "abc", "GeoFenceValidNumber0 Invalid\r\n"},
        {111, "12.3", nullptr},
        {111, "12.34", "AnalogInput1RefVoltage Invalid\r\n"},
        {124, "5.0a", "InternalBatRefVoltage Invalid\r\n"},
        {123, "x", "InternalBatMeasure Invalid\r\n"},
        {150, "anything, at all", nullptr},
        {154, "\xFF", nullptr},
    };
    for (const auto& c : cases) {
        // checkField returns an optional report: empty means valid.
        const auto report = checkField(c.text, c.code);
        if (c.report)
            EXPECT_EQ(report.value_or("<valid>"), c.report) << "code " << c.code;
        else
            EXPECT_FALSE(report) << "code " << c.code << ": " << *report;
    }
}

// For area codes (80 plus the area), the third argument picks a sub-field. Sub-field 0 must equal
// the area's own index: code 83 accepts "3" but not "2". The names show 1 as the first latitude, 4
// as the second N/S, 5 as a longitude that takes ten characters, and 8 as the second E/W. Index 9
// has no rule and passes.
TEST(FieldRules, AreaSubFields)
{
    EXPECT_FALSE(checkField("3", 83, 0));
    EXPECT_EQ(checkField("2", 83, 0).value_or(""), "IeNumber Invalid\r\n");
    EXPECT_EQ(checkField("", 80, 0).value_or(""), "IeNumber Invalid\r\n");
    EXPECT_FALSE(checkField("123456789", 80, 1));
    EXPECT_EQ(checkField("1234567890", 80, 1).value_or(""), "UpPartLatitude Invalid\r\n");
    EXPECT_FALSE(checkField("1234567890", 80, 5));
    EXPECT_EQ(checkField("n", 81, 4).value_or(""), "DownPartNorthSouth Invalid\r\n");
    EXPECT_EQ(checkField("N", 81, 8).value_or(""), "LeftPartEastWest Invalid\r\n");
    EXPECT_FALSE(checkField("garbage", 81, 9));  // no such sub-field: passes
}

TEST(FieldRules, UnknownCodesGiveTheBadIndexText)
{
    // A code with no rule reports its index, its first byte in hex and its length. "12" gives
    // 0x31,2, empty text gives 0x0,0, and the byte 0xE9 shows sign-extended as 0xFFFFFFE9.
    EXPECT_EQ(checkField("12", 17).value_or(""), "CheckRcvdFlashConfigInfoData BAD index(17)(0x31,2) \r\n");
    EXPECT_EQ(checkField("", 24).value_or(""), "CheckRcvdFlashConfigInfoData BAD index(24)(0x0,0) \r\n");
    EXPECT_EQ(checkField("\xE9" "a", 25).value_or(""),
              "CheckRcvdFlashConfigInfoData BAD index(25)(0xFFFFFFE9,2) \r\n");
    EXPECT_TRUE(checkField("100", 26));
    EXPECT_TRUE(checkField("x", 1));

    // CheckRcvdFlashConfigInfoData returns false and posts one box for an invalid field; the valid
    // code 153 posts none, so the total is one.
    common::RecordingNotifier boxes;
    EXPECT_FALSE(CheckRcvdFlashConfigInfoData("1", 17, 0, boxes));
    EXPECT_TRUE(CheckRcvdFlashConfigInfoData("x", 153, 0, boxes));
    EXPECT_EQ(boxes.count(), 1u);
}

// A record whose every checked field is valid.
ConfigRecord validRecord()
{
    // Each table code gets a text its rule accepts: "0" for the single-digit choices, "+9" for
    // signed digits and empty text for the rest. The area code and 150 are skipped because areas
    // live in their own arrays and 150, the admin code, has its own member.
    ConfigRecord r;
    for (const auto& row : kFieldCodeTable) {
        if (row.code == kGeofenceAreaCode || row.code == 150)
            continue;
        switch (row.rule) {
        case RuleKind::Flag: case RuleKind::ChoiceOfThree: r.field(row.code) = "0"; break;
        case RuleKind::SignedDigits: r.field(row.code) = "+9"; break;
        default: r.field(row.code) = ""; break;
        }
    }
    return r;
}

// Both corners of area i get a valid area: the default latitude has nine characters, the limit
// sub-field 1 accepts, and the longitude has ten.
void setArea(ConfigRecord& r, int i, const char* lat = "3735.1234", const char* lon = "12659.1234")
{
    for (int c = 0; c < 2; ++c) {
        r.m_strAreaLatitude[i][c] = lat;
        r.m_strAreaNorthSouth[i][c] = "N";
        r.m_strAreaLongitude[i][c] = lon;
        r.m_strAreaEastWest[i][c] = "E";
    }
}

// The check also writes m_strFixedField and field 72 from the count: m_nGeoFenceValidNumber 2
// gives "2".
TEST(WholeRecordCheck, ValidRecordReportsNothingAndSetsTheFixedFields)
{
    ConfigRecord r = validRecord();
    r.m_nGeoFenceValidNumber = 2;
    setArea(r, 0);
    setArea(r, 1);
    EXPECT_TRUE(checkConfigRecord(r).empty());
    EXPECT_EQ(r.m_strFixedField, "2");
    EXPECT_EQ(r.field(72), "2");
}

// Reports follow the check order, not the code order: field 2, then the port field 124, then
// rotation 27 last. Field 17 has no rule, so its "-1" is never reported.
TEST(WholeRecordCheck, ReportsEveryInvalidFieldInCheckOrder)
{
    ConfigRecord r = validRecord();
    r.field(27) = "400";   // checked last
    r.field(2) = "x";      // first
    r.field(124) = "abc";  // ports, before rotation
    r.field(17) = "-1";    // never checked
    common::RecordingNotifier boxes;
    CheckConfigRecord(r, boxes);
    EXPECT_EQ(boxes.texts(), (std::vector<std::string>{"PinNumber Invalid\r\n", "InternalBatRefVoltage Invalid\r\n",
                                                       "Rotation Invalid\r\n"}));
}

TEST(WholeRecordCheck, GeofenceCountAndAreas)
{
    {   // 70 "1": 72 is checked before it is rewritten from the count
        ConfigRecord r = validRecord();
        r.field(70) = "1";
        r.field(72) = "abc";
        r.m_nGeoFenceValidNumber = 1;
        setArea(r, 0);
        // "abc" is reported because 72 is checked before being rewritten to the count 1.
        EXPECT_EQ(checkConfigRecord(r), std::vector<std::string>{"GeoFenceValidNumber0 Invalid\r\n"});
        EXPECT_EQ(r.field(72), "1");
    }
    {   // 70 "0": 71 and 72 are not checked, the areas still are, 72 still rewritten
        ConfigRecord r = validRecord();
        r.field(70) = "0";
        r.field(71) = "x";
        r.field(72) = "abc";
        r.m_nGeoFenceValidNumber = 1;
        setArea(r, 0);
        r.m_strAreaEastWest[0][1] = "w";
        EXPECT_EQ(checkConfigRecord(r), std::vector<std::string>{"LeftPartEastWest Invalid\r\n"});
        EXPECT_EQ(r.field(72), "1");
    }
    {   // a count beyond the ten areas is reported once and only ten are checked
        ConfigRecord r = validRecord();
        r.field(70) = "1";
        r.field(72) = "11";
        r.m_nGeoFenceValidNumber = 11;
        for (int i = 0; i < 10; ++i)
            setArea(r, i);
        EXPECT_EQ(checkConfigRecord(r), std::vector<std::string>{"GeoFenceValidNumber0 Invalid\r\n"});
        EXPECT_EQ(r.field(72), "11");
    }
    {   // a negative count: reported, no area checked, 72 gets the minus sign
        ConfigRecord r = validRecord();
        r.m_nGeoFenceValidNumber = -1;
        // -1 is reported once and written back into 72 as "-1"; no area is checked.
        EXPECT_EQ(checkConfigRecord(r), std::vector<std::string>{"GeoFenceValidNumber0 Invalid\r\n"});
        EXPECT_EQ(r.field(72), "-1");
    }
    {   // a huge count reads no memory beyond the areas
        ConfigRecord r = validRecord();
        r.m_nGeoFenceValidNumber = INT_MAX;
        for (int i = 0; i < 10; ++i)
            setArea(r, i);
        // With INT_MAX as the count, only the count is reported, because the ten areas are all
        // valid and no more are read.
        EXPECT_EQ(checkConfigRecord(r).size(), 1u);
    }
}

// The flag picks which fields are scanned. true covers what goes into the sent line: field 153 and
// the admin code, but not the odometer 154. false covers the saved set: 154, but not 153. Areas
// count only when field 70 is "1". The fault text names the field by its key name.
TEST(WholeRecordCheck, SeparatorFaultNamesTheField)
{
    ConfigRecord r = validRecord();
    EXPECT_FALSE(separatorFault(r, true));
    r.field(153) = "a,b";  // sent, not saved
    EXPECT_FALSE(separatorFault(r, false));
    EXPECT_NE(separatorFault(r, true).value_or("").find("USERRESTRIC_USER_COMPANY_NAME"), std::string::npos);
    r.field(5) = "lo\ngin";
    EXPECT_NE(separatorFault(r, false).value_or("").find("GPRSCONN_LOGIN_ID"), std::string::npos);
    r = validRecord();
    r.field(154) = "12\r\n";
    EXPECT_NE(separatorFault(r, false).value_or("").find("ODOMETER"), std::string::npos);
    EXPECT_FALSE(separatorFault(r, true));  // the odometer is never sent
    r = validRecord();
    r.m_nGeoFenceValidNumber = 1;
    r.m_strAreaLongitude[0][1] = "1,2";
    EXPECT_FALSE(separatorFault(r, false));  // 70 "0": the areas are not carried
    r.field(70) = "1";
    EXPECT_NE(separatorFault(r, false).value_or("").find("Geofence Area 1 LONG 2 holds"), std::string::npos);
    r = validRecord();
    r.m_strAdminCode = "12,4567";
    EXPECT_NE(separatorFault(r, true).value_or("").find("admin code"), std::string::npos);
}

// Every part of every area is named as the dialog labels it, areas counted from 1.
TEST(WholeRecordCheck, SeparatorFaultNamesTheAreaPartAsTheDialogLabelsIt)
{
    // texts points at one of the record's four area arrays, so one loop can poison each part in
    // turn.
    struct Part {
        AreaTexts ConfigRecord::*texts;
        const char* label;  // %d: the corner, 1 or 2
    };
    const Part parts[] = {{&ConfigRecord::m_strAreaLatitude, "LAT %d"},
                          {&ConfigRecord::m_strAreaNorthSouth, "LAT %d N/S"},
                          {&ConfigRecord::m_strAreaLongitude, "LONG %d"},
                          {&ConfigRecord::m_strAreaEastWest, "LONG %d E/W"}};
    for (int area = 0; area < kGeofenceAreaCount; ++area)
        for (const Part& part : parts)
            for (int corner = 0; corner < 2; ++corner) {
                ConfigRecord r = validRecord();
                r.field(70) = "1";
                r.m_nGeoFenceValidNumber = kGeofenceAreaCount;
                for (int i = 0; i < kGeofenceAreaCount; ++i)
                    setArea(r, i);
                (r.*part.texts)[static_cast<std::size_t>(area)][static_cast<std::size_t>(corner)] = "1,2";
                // 16 bytes hold the longest label, "LONG 2 E/W", with its terminator.
                char label[16];
                std::snprintf(label, sizeof label, part.label, corner + 1);
                const std::string expected =
                    "Geofence Area " + std::to_string(area + 1) + " " + label + " holds a comma, CR or LF: not accepted\n";
                EXPECT_EQ(separatorFault(r, false).value_or("(none)"), expected);
            }
}

// toIntSaturating skips leading whitespace, takes one optional sign and reads digits up to the
// first non-digit, giving 0 when there are none, as with "- 3". Out-of-range values clamp to
// INT_MAX or INT_MIN instead of wrapping.
TEST(TextInt, ReadsLikeTheCRuleAndSaturates)
{
    const std::pair<const char*, int> cases[] = {
        {"", 0}, {"abc", 0}, {"12", 12}, {"  -7x", -7}, {"+5", 5}, {"\t\n 3", 3}, {"- 3", 0},
        {"2147483647", INT_MAX}, {"2147483648", INT_MAX}, {"99999999999999999999999", INT_MAX},
        {"-2147483648", INT_MIN}, {"-2147483649", INT_MIN}, {"-99999999999999999999", INT_MIN},
        {"0012", 12}, {"\xB3", 0},
    };
    for (const auto& [text, value] : cases)
        EXPECT_EQ(toIntSaturating(text), value) << '"' << text << '"';
}

TEST(ValueForms, ShowAndGather)
{
    // checkFromText is true only for exactly "1".
    EXPECT_TRUE(checkFromText("1"));
    for (const char* t : {"0", "x", "", "2"})
        EXPECT_FALSE(checkFromText(t)) << t;
    EXPECT_EQ(textFromCheck(true), "1");
    EXPECT_EQ(textFromCheck(false), "0");

    // Index uses the number as it is. IndexPlus1 subtracts one, so "0" gives -1. "-99999999999"
    // first clamps to INT_MIN and stays there rather than wrapping on the subtraction.
    EXPECT_EQ(comboIndexFromText(ValueForm::Index, "2"), 2);
    EXPECT_EQ(comboIndexFromText(ValueForm::Index, "-1"), -1);
    EXPECT_EQ(comboIndexFromText(ValueForm::IndexPlus1, "1"), 0);
    EXPECT_EQ(comboIndexFromText(ValueForm::IndexPlus1, "24"), 23);
    EXPECT_EQ(comboIndexFromText(ValueForm::IndexPlus1, "0"), -1);
    EXPECT_EQ(comboIndexFromText(ValueForm::IndexPlus1, "-99999999999"), INT_MIN);
    EXPECT_EQ(textFromComboIndex(ValueForm::IndexPlus1, 0), "1");
    EXPECT_EQ(textFromComboIndex(ValueForm::Index, 7), "7");

    using P = std::pair<std::string, std::string>;
    // A leading sign is split off. "9" comes back as {"9", ""}, and empty text as two empty
    // pieces.
    EXPECT_EQ(splitSign("+9"), (P{"+", "9"}));
    EXPECT_EQ(splitSign("-12"), (P{"-", "12"}));
    EXPECT_EQ(splitSign("9"), (P{"9", ""}));
    EXPECT_EQ(splitSign(""), (P{"", ""}));

    // versionText puts a point after the first character: "12" gives "1.2", and even "" gives ".".
    EXPECT_EQ(versionText("12"), "1.2");
    EXPECT_EQ(versionText(""), ".");
    EXPECT_EQ(versionText("1"), "1.");

    // The sign flips, and anything else gives empty text.
    EXPECT_EQ(toggledSign("+"), "-");
    EXPECT_EQ(toggledSign("-"), "+");
    EXPECT_EQ(toggledSign("9"), "");
}

// Each row's codeText must be the decimal form of its code, and no code may appear twice. Lookup
// by text is exact, so "02" finds nothing. Codes 80 and 87 share one area row. Code 41 and the
// admin code 150 have no record field, so field() throws std::out_of_range.
TEST(FieldTable, CodesAreUniqueAndLookupIsExact)
{
    for (std::size_t i = 0; i < kFieldCodeTable.size(); ++i) {
        EXPECT_EQ(std::to_string(kFieldCodeTable[i].code), kFieldCodeTable[i].codeText);
        for (std::size_t j = i + 1; j < kFieldCodeTable.size(); ++j)
            EXPECT_NE(kFieldCodeTable[i].code, kFieldCodeTable[j].code);
    }
    EXPECT_EQ(findFieldByText("2"), findField(2));
    EXPECT_EQ(findFieldByText("02"), nullptr);
    EXPECT_EQ(findField(87), findField(80));
    EXPECT_EQ(findField(41), nullptr);
    ConfigRecord r;
    EXPECT_THROW(r.field(41), std::out_of_range);
    EXPECT_THROW(r.field(150), std::out_of_range);  // the admin code has its own member
}

} // namespace
