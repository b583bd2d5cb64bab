// The configuration exchange as pure functions: the lines the tool sends, the
// splitter, the &CONFGR parser and the &CONFSR echo check.
#include "ConfigSamples.h"
#include "core/ConfigChecks.h"
#include "core/ConfigExchange.h"
#include "testing/RecordingNotifier.h"

#include <gtest/gtest.h>

using namespace tarvik;
using namespace tarvik::testing;

namespace {

// The pairs of sampleRecord() up to field 69, as the tracker and the tool write them.
const std::string kMainPairs =
    "2,1234,3,apn.example,4,8.8.8.8,5,login,6,pass,10,123456,11,Truck 7,12,+821012345678,13,10.0.0.1,"
    "14,5000,15,+9,16,1,17,2,22,60,23,30,24,24,25,7,26,150,27,151,30,upg.example,31,6567,40,1,42,10,"
    "43,120,45,1,46,+8211,47,0,48,+8212,49,1,50,+8213,51,0,52,2,53,+8214,60,1,62,smtp.example,"
    "63,gprs.example,64,7000,65,15,66,to@example,67,user,68,pw,69,from@example";
// Covers the configuration exchange as pure functions. buildConfgq and prepareConfsq build the
// &CONFGQ read request and the &CONFSQ write line, and splitTokens cuts a line at commas.
// parseConfgr followed by applyParsedConfig folds a &CONFGR reply into a record. confsqEcho,
// confsrEchoAgrees and parseConfsrProducts judge a &CONFSR reply against the last line sent. The
// constants are sampleRecord()'s code/value pairs in wire order, with kPortPairs holding the port
// fields, and confgr() joins them into a whole reply, so most tests compare whole lines or records
// and any change in pair order shows.
const std::string kPortPairs =
    "100,1,101,0,102,1,103,0,104,1,105,0,110,1,111,3.3,112,0,113,5.0,121,1,122,12.0,123,1,124,4.2";
// Each area is its code (80 plus its index), the index, then latitude 1, N/S, latitude 2, N/S,
// longitude 1, E/W, longitude 2 and E/W.
const std::string kTwoAreas =
    "80,0,3735.1000,N,3730.2000,S,12659.3000,E,12650.4000,W,81,1,1.1,N,2.2,S,3.3,E,4.4,W";
// A write line ends with the tool's own 151, 152 and 153 and CR LF; 154 is never written (see the
// check for ",154,").
const std::string kToolTail = "151,23,152,10,153,TARVIKCO\r\n";

// Reply products carry 151 and 152 as "12" and "34"; once applied, the record holds them with a
// point, as "1.2" and "3.4".
std::string confgr(const std::string& geo, const std::string& products = "151,12,152,34,153,SIMTRACK,154,98765")
{
    return "&CONFGR,x," + kMainPairs + "," + geo + "," + kPortPairs + "," + products + "\r\n";
}

// The request is the keyword, the admin code, then "2" and CR LF; an empty admin code leaves an
// empty slot.
TEST(ConfigRequests, ReadRequest)
{
    ConfigRecord r;
    r.m_strAdminCode = "ADM1234";
    EXPECT_EQ(buildConfgq(r), "&CONFGQ,ADM1234,2\r\n");
    r.m_strAdminCode.clear();
    EXPECT_EQ(buildConfgq(r), "&CONFGQ,,2\r\n");
}

// With geofence off only "70,0" is sent. With it on, 71 and 72 follow, and the areas come only
// when the count is above 0. The admin code goes out a second time as field 150, just before the
// tail.
TEST(ConfigRequests, WriteLineGoldenBytes)
{
    ConfigRecord none = sampleRecord();
    none.field(70) = "1";
    none.field(71) = "0";
    ConfigRecord noAdmin = sampleRecord();
    noAdmin.m_strAdminCode.clear();
    ConfigRecord eleven = sampleTwoAreas();
    eleven.m_nGeoFenceValidNumber = 11;
    // Areas 2 to 9 are filled so that all ten slots carry text.
    for (int i = 2; i < 10; ++i)
        setArea(eleven, i, {"9", "N", "9", "S", "9", "E", "9", "W"});
    struct Case {
        const char* name;
        ConfigRecord record;
        std::string line;
    } cases[] = {
        {"geofence off", sampleRecord(),
         "&CONFSQ,ADM1234,2," + kMainPairs + ",70,0," + kPortPairs + ",150,ADM1234," + kToolTail},
        {"on, no area", none,
         "&CONFSQ,ADM1234,2," + kMainPairs + ",70,1,71,0,72,0," + kPortPairs + ",150,ADM1234," + kToolTail},
        {"on, two areas", sampleTwoAreas(),
         "&CONFSQ,ADM1234,2," + kMainPairs + ",70,1,71,1,72,2," + kTwoAreas + "," + kPortPairs + ",150,ADM1234,"
             + kToolTail},
        {"empty admin code", noAdmin, "&CONFSQ,,2," + kMainPairs + ",70,0," + kPortPairs + ",150,," + kToolTail},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.name);
        common::RecordingNotifier boxes;
        const auto line = prepareConfsq(c.record, boxes);
        ASSERT_TRUE(line);
        EXPECT_EQ(*line, c.line);
        EXPECT_EQ(line->find(",154,"), std::string::npos);
        EXPECT_EQ(boxes.count(), 0u);
    }
    // Eleven claimed areas: ten sent, and the count says so.
    common::RecordingNotifier boxes;
    const auto line = prepareConfsq(eleven, boxes);
    ASSERT_TRUE(line);
    // The claimed 11 is sent as "72,10", followed by areas 80 to 89 and no 90; the invalid count
    // is still reported once.
    EXPECT_NE(line->find(",72,10,80,0,"), std::string::npos);
    EXPECT_NE(line->find(",89,9,"), std::string::npos);
    EXPECT_EQ(line->find(",90,10,"), std::string::npos);
    EXPECT_EQ(boxes.texts(), std::vector<std::string>{"GeoFenceValidNumber0 Invalid\r\n"});
}

// A rule failure posts its box but the line is still built. Only a comma in a sent field makes
// prepareConfsq return nothing, with one box naming the field's key. Building the line also
// rewrites 151 to "23" and 153 to an eight-character name.
TEST(ConfigRequests, WriteChecksButRefusesOnlySeparators)
{
    ConfigRecord r = sampleRecord();
    r.field(2) = "12345";
    common::RecordingNotifier boxes;
    EXPECT_TRUE(prepareConfsq(r, boxes));
    EXPECT_EQ(boxes.texts(), std::vector<std::string>{"PinNumber Invalid\r\n"});
    EXPECT_EQ(r.field(151), "23");
    EXPECT_EQ(r.field(153).size(), 8u);

    boxes.clear();
    r.field(11) = "Truck,7";
    EXPECT_FALSE(prepareConfsq(r, boxes));
    ASSERT_EQ(boxes.count(), 1u);
    EXPECT_NE(boxes.texts()[0].find("CTRLCNTR_USER_NAME"), std::string::npos);
}

TEST(SplitTokens, Pieces)
{
    using V = std::vector<std::string_view>;
    // n commas give n + 1 pieces, and empty pieces are kept, including trailing ones.
    EXPECT_EQ(splitTokens("").pieces, V{""});
    EXPECT_EQ(splitTokens(",").pieces, (V{"", ""}));
    EXPECT_EQ(splitTokens("a,,b").pieces, (V{"a", "", "b"}));
    EXPECT_EQ(splitTokens("a,b,").pieces, (V{"a", "b", ""}));

    std::string exact(299, ',');  // 300 pieces
    EXPECT_EQ(splitTokens(exact).pieces.size(), 300u);
    EXPECT_FALSE(splitTokens(exact).overflowed);
    std::string over = exact + ",last";
    // At most 300 pieces are kept; anything past that is dropped and overflowed is set.
    EXPECT_EQ(splitTokens(over).pieces.size(), 300u);
    EXPECT_TRUE(splitTokens(over).overflowed);
}

struct Applied {
    ConfigRecord record;
    std::vector<std::string> reports;
};

// The current geofence count and box state go to the parser, which falls back on them when the
// reply lacks fields 72 or 70.
Applied applyConfgr(const std::string& line, ConfigRecord record = {}, bool box = false)
{
    const ParsedConfig parsed = parseConfgr(line, box, record.m_nGeoFenceValidNumber);
    applyParsedConfig(record, parsed);
    return {record, parsed.reports};
}

// With geofence off, a full reply yields the sample record, except that the admin code stays
// empty, the products carry points and field 72 ends empty.
TEST(ConfgrParser, FullReplies)
{
    {
        auto [r, reports] = applyConfgr(confgr("70,0"));
        EXPECT_TRUE(reports.empty());
        ConfigRecord expected = sampleRecord();
        expected.m_strAdminCode.clear();
        expected.field(151) = "1.2";
        expected.field(152) = "3.4";
        expected.field(153) = "SIMTRACK";
        expected.field(72) = "";
        // recordDiff returns empty text when the records match.
        EXPECT_EQ(recordDiff(r, expected), "");
    }
    {
        auto [r, reports] = applyConfgr(confgr("70,1,71,1,72,2," + kTwoAreas));
        EXPECT_TRUE(reports.empty());
        ConfigRecord expected = sampleTwoAreas();
        expected.m_strAdminCode.clear();
        expected.field(151) = "1.2";
        expected.field(152) = "3.4";
        expected.field(153) = "SIMTRACK";
        EXPECT_EQ(recordDiff(r, expected), "");
        EXPECT_EQ(r.field(154), "98765");  // no CR LF kept
    }
}

TEST(ConfgrParser, MismatchesAndMissingPairs)
{
    {   // pair 5 missing: two reports, back in step at 10
        std::string line = confgr("70,0");
        line.erase(line.find("5,login,"), 8);
        ConfigRecord old;
        old.field(5) = "old5";
        old.field(6) = "old6";
        auto [r, reports] = applyConfgr(line, old);
        EXPECT_EQ(reports, (std::vector<std::string>{"Error in GPRSCONN_LOGIN_ID \n", "Error in GPRSCONN_PASSWORD \n"}));
        EXPECT_EQ(r.field(5), "old5");
        EXPECT_EQ(r.field(6), "old6");
        EXPECT_EQ(r.field(10), "123456");
        EXPECT_EQ(r.field(124), "4.2");
    }
    {   // one extra pair: out of step from there on
        // An inserted pair shifts the rest of the reply: fields are reported one after another
        // from field 10 through to the odometer.
        std::string line = confgr("70,0");
        line.insert(line.find("10,123456,"), "7,extra,");
        auto [r, reports] = applyConfgr(line);
        ASSERT_GE(reports.size(), 10u);
        EXPECT_EQ(reports[0], "Error in CTRLCNTR_DEVICE_ID \n");
        EXPECT_EQ(reports.back(), "Error in ODOMETER \n");
    }
}

// Fields up to the cut are taken, every later field keeps its old value, and one report names the
// first missing field.
TEST(ConfgrParser, TruncatedReplyTakesNothingStale)
{
    // An earlier full parse must leave nothing behind for a short one.
    (void)applyConfgr(confgr("70,1,71,1,72,2," + kTwoAreas));
    const std::string full = confgr("70,0");
    const std::string cut = full.substr(0, full.find(",14,5000"));
    ConfigRecord old;
    old.field(14) = "old14";
    old.field(154) = "old154";
    auto [r, reports] = applyConfgr(cut, old);
    EXPECT_EQ(r.field(13), "10.0.0.1");
    EXPECT_EQ(r.field(14), "old14");
    EXPECT_EQ(r.field(154), "old154");
    EXPECT_EQ(reports, std::vector<std::string>{"Reply is truncated: CTRLCNTR_PORT_NUMBER and the fields after it are missing\n"});

    // Cut inside the second area: named as the dialog labels it.
    const std::string areas = confgr("70,1,71,1,72,2," + kTwoAreas);
    // A cut inside the second area is named "geofence Area 2", matching the dialog's label.
    auto [r1, reports1] = applyConfgr(areas.substr(0, areas.find(",2.2,S")), old);
    EXPECT_EQ(reports1, std::vector<std::string>{"Reply is truncated: geofence Area 2 and the fields after it are missing\n"});

    // Cut between a code and its value.
    auto [r2, reports2] = applyConfgr(full.substr(0, full.find(",5000")), old);
    EXPECT_EQ(r2.field(14), "old14");
    EXPECT_EQ(reports2.size(), 1u);
    // Nothing after the keyword at all.
    auto [r3, reports3] = applyConfgr("&CONFGR\r\n", old);
    EXPECT_EQ(r3, old);
    EXPECT_EQ(reports3.size(), 1u);
}

// For eleven areas the count 11 is stored, areas 0 to 9 are filled, and the eleventh is skipped
// without losing step, so 124 still reads "4.2". The whole-record check then reports the count.
TEST(ConfgrParser, AreaCountsOutsideTheTenAreas)
{
    std::string areas;
    for (int i = 0; i < 11; ++i)
        areas += "," + std::to_string(80 + i) + "," + std::to_string(i) + ",1.0,N,2.0,S,3.0,E,4." + std::to_string(i) + ",W";
    {
        auto [r, reports] = applyConfgr(confgr("70,1,71,0,72,11" + areas));
        EXPECT_TRUE(reports.empty());
        EXPECT_EQ(r.m_nGeoFenceValidNumber, 11);
        EXPECT_EQ(r.m_strAreaLongitude[9][1], "4.9");
        EXPECT_EQ(r.field(124), "4.2");  // in step after the skipped area
        EXPECT_EQ(checkConfigRecord(r), std::vector<std::string>{"GeoFenceValidNumber0 Invalid\r\n"});
    }
    {
        // A count of -1 reads no area, and the port fields after it are still taken.
        auto [r, reports] = applyConfgr(confgr("70,1,71,0,72,-1"));
        EXPECT_TRUE(reports.empty());
        EXPECT_EQ(r.m_nGeoFenceValidNumber, -1);
        EXPECT_EQ(r.field(100), "1");
    }
    {   // without a field 72 the record's count is used
        ConfigRecord old;
        old.m_nGeoFenceValidNumber = 2;
        std::string line = confgr("70,1,71,1,72,2," + kTwoAreas);
        // With code 99 in place of 72, the count is reported, validNumber stays empty, and the two
        // areas are read using the record's count of 2.
        line.replace(line.find("72,2,"), 5, "99,2,");
        const ParsedConfig parsed = parseConfgr(line, false, old.m_nGeoFenceValidNumber);
        EXPECT_EQ(parsed.reports.front(), "Error in GEOFENCE_GEO_FENCE_VALID_NUMBER \n");
        EXPECT_FALSE(parsed.validNumber);
        EXPECT_EQ(parsed.areas.size(), 2u);
    }
    {   // the box state decides when field 70 is missing
        std::string line = confgr("70,1,71,1,72,2," + kTwoAreas);
        // With field 70 missing, the enable field is reported, and the box state passed in (true)
        // decides whether areas are read.
        line.replace(line.find(",70,1,"), 6, ",77,1,");
        auto [r, reports] = applyConfgr(line, {}, true);
        EXPECT_EQ(reports.front(), "Error in GEOFENCE_GEO_FENCE_ENABLE \n");
    }
}

// As with versionText, 151 "" becomes "." and 152 "1" becomes "1."; an empty 154 stays empty.
TEST(ConfgrParser, ProductFieldsAndOverflow)
{
    auto [r, reports] = applyConfgr(confgr("70,0", "151,,152,1,153,X,154,"));
    EXPECT_EQ(r.field(151), ".");
    EXPECT_EQ(r.field(152), "1.");
    EXPECT_EQ(r.field(154), "");

    std::string many = confgr("70,0");
    // 400 extra commas push the reply past the token limit, and kTooManyTokens is reported once.
    many.insert(many.size() - 2, std::string(400, ','));
    auto [r2, reports2] = applyConfgr(many);
    EXPECT_EQ(std::count(reports2.begin(), reports2.end(), std::string(kTooManyTokens)), 1);
}

// The echo is the sent line without the keyword and admin code, cut before field 150. A reply
// agrees only when it holds exactly that echo followed by 151; a shorter, longer or altered echo,
// or a missing 151, disagrees.
TEST(ConfsrEcho, ComparedByPosition)
{
    ConfigRecord r = sampleRecord();  // 26 is "150" and 27 is "151"
    common::RecordingNotifier boxes;
    const std::string sent = *prepareConfsq(r, boxes);
    const std::string echo = "2," + kMainPairs + ",70,0," + kPortPairs;
    EXPECT_EQ(confsqEcho(sent), echo);
    const std::string products = ",151,12,152,34,153,SIMTRACK,154,98765\r\n";

    struct Case {
        const char* name;
        std::string reply;
        bool agrees;
    } cases[] = {
        {"exact", "&CONFSR," + echo + products, true},
        {"one character differs", "&CONFSR," + std::string(echo).replace(echo.find("apn"), 1, "A") + products, false},
        {"no 151", "&CONFSR," + echo + "\r\n", false},
        {"echo cut short", "&CONFSR," + echo.substr(0, 40) + products, false},
        {"echo longer", "&CONFSR," + echo + ",9,9" + products, false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(confsrEchoAgrees(sent, c.reply), c.agrees) << c.name;

    // Before any write nothing agrees with a real reply.
    EXPECT_FALSE(confsrEchoAgrees("", cases[0].reply));

    // Products follow the echo; they are taken even when the echo differs.
    for (const auto& c : {cases[0], cases[1]}) {
        // The products after the echo are read in both the agreeing and the differing case.
        const ParsedConfig p = parseConfsrProducts(sent, c.reply);
        EXPECT_EQ(*p.value(151), "1.2") << c.name;
        EXPECT_EQ(*p.value(152), "3.4") << c.name;
        EXPECT_EQ(*p.value(153), "SIMTRACK") << c.name;
        EXPECT_EQ(*p.value(154), "98765") << c.name;
    }
    // An odometer that reads like a code does not confuse the agreeing path.
    const ParsedConfig odd = parseConfsrProducts(sent, "&CONFSR," + echo + ",151,12,152,34,153,151,154,152\r\n");
    EXPECT_EQ(*odd.value(153), "151");
    EXPECT_EQ(*odd.value(154), "152");
    // A product code as the last token takes nothing from beyond the line.
    const ParsedConfig last = parseConfsrProducts("", "&CONFSR,x,151");
    // A trailing 151 with no value yields no entry.
    EXPECT_EQ(last.value(151), nullptr);
}

} // namespace
