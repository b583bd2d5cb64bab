#include "core/GgaRecord.h"
#include "core/GsaRecord.h"
#include "core/GsvRecord.h"
#include "nmea/NmeaChecksum.h"
#include "core/NmeaFields.h"
#include "core/RmcRecord.h"
#include "core/TextInt.h"

#include "NmeaTestSentences.h"

#include <gtest/gtest.h>

#include <clocale>
#include <cmath>
#include <limits>

namespace {

const std::string kGsaExample = "$GPGSA,A,3,04,05,,09,12,,,24,,,,,2.5,1.3,2.1*39\r\n";
const std::string kGsvExample =
    "$GPGSV,3,2,09,13,45,180,,21,10,045,38,25,60,300,44,29,05,120,20*7e\r\n";
const std::string kRmcTextbook =
    "$GPRMC,123519,A,4807.038,N,01131.000,E,022.4,084.4,230394,003.1,W*6A\r\n";

// A GGA sentence padded in field 14 so that it is exactly `length` characters, CR LF included.
std::string ggaOfLength(std::size_t length)
{
    // The body is 61 characters and ends in ",," so the padding lands in field 14; fixed is then
    // 67, so a length of 254 adds 187 zeros. length must be at least fixed.
    std::string body = "GPGGA,123519,4807.038,N,01131.000,E,1,08,0.9,545.4,M,46.9,M,,";
    const std::size_t fixed = 1 + body.size() + 3 + 2;  // '$', '*', two digits, CR LF
    body += std::string(length - fixed, '0');
    return nmeaSentence(body);
}

struct CheckCase {
    const char* name;
    std::string sentence;
    int expected;  // 0 pass, 1 fail
};

class ChecksumTable : public ::testing::TestWithParam<CheckCase> {};

TEST_P(ChecksumTable, Check)
{
    // CheckSentence returns 0 when the sentence passes.
    EXPECT_EQ(CNmeaChecksum::CheckSentence(GetParam().sentence), GetParam().expected) << GetParam().name;
}

// The two hex digits must be followed by exactly CR LF; lower-case digits pass, a second '$'
// fails, a NUL ends the text early, and "$*00" passes because an empty body XORs to 0.
INSTANTIATE_TEST_SUITE_P(
    Nmea, ChecksumTable,
    ::testing::Values(
        CheckCase{"gsa example", kGsaExample, 0},
        CheckCase{"lower-case hex", kGsvExample, 0},
        CheckCase{"textbook rmc", kRmcTextbook, 0},
        CheckCase{"lf only", "$GPGSA,A,3,04,05,,09,12,,,24,,,,,2.5,1.3,2.1*39\n", 1},
        CheckCase{"nothing after digits", "$GPGSA,A,3,04,05,,09,12,,,24,,,,,2.5,1.3,2.1*39", 1},
        CheckCase{"space before cr", "$GPGSA,A,3,04,05,,09,12,,,24,,,,,2.5,1.3,2.1*39 \r\n", 1},
        CheckCase{"one digit then cr", "$GPGSA,A*3\r\n", 1},
        CheckCase{"second dollar", "$GPGSA,A,3,$04,05*39\r\n", 1},
        CheckCase{"no star", "$GPGSA,A,3,04,05,,09,12,,,24,,,,,2.5,1.3,2.1\r\n", 1},
        CheckCase{"wrong checksum", "$GPGSA,A,3,04,05,,09,12,,,24,,,,,2.5,1.3,2.1*38\r\n", 1},
        CheckCase{"empty", "", 1},
        CheckCase{"dollar only", "$", 1},
        CheckCase{"star at the end", "$*", 1},
        CheckCase{"nul cuts the text", std::string("$GPGSA,A*39\0\r\n", 14), 1},
        CheckCase{"empty body", "$*00\r\n", 0}),
    [](const auto& info) {
        // gtest test names allow only letters, digits and underscores, so every other character
        // becomes '_'.
        std::string n = info.param.name;
        for (char& c : n)
            if (!std::isalnum(static_cast<unsigned char>(c)))
                c = '_';
        return n;
    });

TEST(NmeaChecksum, XorAndHexPair)
{
    // The XOR covers the characters after '$' up to '*', CR or the end of the string, as these
    // three calls show.
    EXPECT_EQ(CNmeaChecksum::ComputeXor("$GPGSA,A,3,04,05,,09,12,,,24,,,,,2.5,1.3,2.1*39\r\n"), 0x39u);
    EXPECT_EQ(CNmeaChecksum::ComputeXor("$AB\r\nC"), unsigned('A' ^ 'B'));
    EXPECT_EQ(CNmeaChecksum::ComputeXor("$AB"), unsigned('A' ^ 'B'));
    EXPECT_EQ(CNmeaChecksum::ParseHexPair("7e"), 0x7eul);
    EXPECT_EQ(CNmeaChecksum::ParseHexPair("7E"), 0x7eul);
    // ParseHexPair accepts either case and stops at the first non-hex character: "7z" gives 7,
    // while "zz" and "" give 0.
    EXPECT_EQ(CNmeaChecksum::ParseHexPair("7z"), 7ul);
    EXPECT_EQ(CNmeaChecksum::ParseHexPair("zz"), 0ul);
    EXPECT_EQ(CNmeaChecksum::ParseHexPair(""), 0ul);
}

// The same length rule holds for all four records; GGA stands for them.
TEST(NmeaAcceptance, LengthLimitAndUnchangedOnRejection)
{
    const std::string ok = ggaOfLength(254);
    const std::string tooLong = ggaOfLength(255);
    ASSERT_EQ(ok.size(), 254u);
    ASSERT_EQ(tooLong.size(), 255u);
    // The 255-character sentence passes the checksum, so only the length rule rejects it.
    ASSERT_EQ(CNmeaChecksum::CheckSentence(tooLong), 0);

    CGgaRecord gga;
    gga.Parse(ok);
    EXPECT_EQ(gga.m_szSentence, ok);
    EXPECT_EQ(gga.m_nSatellitesUsed, 8);

    gga.Parse(tooLong);
    EXPECT_EQ(gga.m_szSentence, ok) << "a 255-character sentence is ignored";

    // A bad checksum, or the last piece of a batch without CR LF, changes nothing.
    const std::string before = gga.m_szSentence;
    // The *00 checksum does not match this body.
    gga.Parse("$GPGGA,000000,0000.000,S,00000.000,W,0,03,9.9,1.0,M,,M,,*00\r\n");
    gga.Parse(nmeaSentence("GPGGA,000000,0000.000,S,00000.000,W,0,03,9.9,1.0,M,,M,,", ""));
    EXPECT_EQ(gga.m_szSentence, before);
    EXPECT_EQ(gga.m_nSatellitesUsed, 8);
    EXPECT_EQ(gga.m_cNorthSouth, 'N');
}

TEST(NmeaFields, GetFieldRules)
{
    // Only commas separate fields, so field 7 runs past '*' and keeps "39\r\n"; fields 0, -1 and
    // past the end give "", and Fields agrees with GetField at each index.
    const std::string s = "$GPGSA,A,3,04,05,,09*39\r\n";
    struct { int n; const char* expected; } rows[] = {
        {1, "A"}, {2, "3"}, {3, "04"}, {5, ""}, {6, "09"}, {7, "39\r\n"}, {8, ""}, {0, ""}, {-1, ""},
    };
    for (const auto& r : rows) {
        EXPECT_EQ(nmea::GetField(s, r.n), r.expected) << "field " << r.n;
        EXPECT_EQ(nmea::Fields(s)[r.n], r.expected) << "field " << r.n;
    }
    const std::string longField = "$GPGGA," + std::string(25, '7') + ",X*00\r\n";
    // A field is cut to 19 characters, and the next field is still found after it.
    EXPECT_EQ(nmea::GetField(longField, 1), std::string(19, '7'));
    EXPECT_EQ(nmea::Fields(longField)[1], std::string(19, '7'));
    EXPECT_EQ(nmea::GetField(longField, 2), "X");
}

TEST(NmeaFields, NumbersIgnoreLocaleAndSaturate)
{
    // A decimal comma locale must not change how "2.5" is read.
    const char* old = std::setlocale(LC_NUMERIC, nullptr);
    // The locale name is copied because the pointer setlocale returns may be overwritten by the
    // next call; if de_DE is not installed the test runs under the old locale. EXPECT does not
    // return early, so the restore at the end always runs.
    const std::string saved = old ? old : "C";
    std::setlocale(LC_NUMERIC, "de_DE.UTF-8");

    // Integers skip leading spaces, take a sign, stop at the first non-digit and clamp to the int
    // range; doubles also read ".5" and exponents, and "-" gives 0 for both.
    struct { const char* text; int i; double d; } rows[] = {
        {"", 0, 0.0},
        {"12", 12, 12.0},
        {" -7x", -7, -7.0},
        {"+5", 5, 5.0},
        {"2.5", 2, 2.5},
        {"545.4", 545, 545.4},
        {"abc", 0, 0.0},
        {"-", 0, 0.0},
        {".5", 0, 0.5},
        {"1e3", 1, 1000.0},
        {"99999999999999999999", std::numeric_limits<int>::max(), 1e20},
        {"-99999999999999999999", std::numeric_limits<int>::min(), -1e20},
    };
    for (const auto& r : rows) {
        EXPECT_EQ(tarvik::toIntSaturating(r.text), r.i) << r.text;
        EXPECT_DOUBLE_EQ(nmea::ToDouble(r.text), r.d) << r.text;
    }
    // Overflow reads as infinity and underflow as 0.
    EXPECT_TRUE(std::isinf(nmea::ToDouble("1e999")));
    EXPECT_EQ(nmea::ToDouble("1e-999"), 0.0);
    std::setlocale(LC_NUMERIC, saved.c_str());
}

TEST(GsaRecord, ExampleAndFixTypeKept)
{
    CGsaRecord gsa;
    gsa.Parse(kGsaExample);
    // Mode 'A' reads as 2, 'M' as 1 and an empty field as 0; empty PRN fields read as 0.
    EXPECT_EQ(gsa.m_nMode, 2);
    EXPECT_EQ(gsa.m_nFixType, 3);
    const int prns[12] = {4, 5, 0, 9, 12, 0, 0, 24, 0, 0, 0, 0};
    for (int i = 0; i < 12; ++i)
        EXPECT_EQ(gsa.m_nPrn[i], prns[i]) << i;
    EXPECT_DOUBLE_EQ(gsa.m_dPdop, 2.5);
    EXPECT_DOUBLE_EQ(gsa.m_dHdop, 1.3);
    EXPECT_DOUBLE_EQ(gsa.m_dVdop, 2.1);

    // Only the first PRN field is filled here; the other slots and the DOP values are empty and
    // read as 0.
    gsa.Parse(nmeaSentence("GPGSA,M,x,07,,,,,,,,,,,,,,"));
    EXPECT_EQ(gsa.m_nMode, 1);
    EXPECT_EQ(gsa.m_nFixType, 3) << "a fix type other than 1-3 keeps the last one";
    EXPECT_EQ(gsa.m_nPrn[0], 7);
    EXPECT_EQ(gsa.m_nPrn[1], 0);
    EXPECT_EQ(gsa.m_dPdop, 0.0);

    gsa.Parse(nmeaSentence("GPGSA,,1"));
    EXPECT_EQ(gsa.m_nMode, 0);
    EXPECT_EQ(gsa.m_nFixType, 1);
    // Reset clears the kept fix type.
    gsa.Reset();
    EXPECT_EQ(gsa.m_nFixType, 0);
}

TEST(GgaRecord, Fields)
{
    CGgaRecord gga;
    gga.Parse(nmeaSentence("GPGGA,123519.000,4807.0381,N,01131.0002,E,1,08,0.9,545.4,M,46.9,M,,"));
    EXPECT_EQ(gga.m_szTime, "123519.000");
    EXPECT_EQ(gga.m_szLatitude, "4807.0381");
    EXPECT_EQ(gga.m_cNorthSouth, 'N');
    EXPECT_EQ(gga.m_szLongitude, "01131.0002");
    EXPECT_EQ(gga.m_cEastWest, 'E');
    EXPECT_EQ(gga.m_nFixQuality, 1);
    EXPECT_EQ(gga.m_nSatellitesUsed, 8);
    EXPECT_DOUBLE_EQ(gga.m_dHdop, 0.9);
    EXPECT_DOUBLE_EQ(gga.m_dAltitude, 545.4);

    // 'X' keeps the hemisphere; an empty used count is 0; empty texts empty the members.
    gga.Parse(nmeaSentence("GPGGA,,,X,,Y,,,,"));
    EXPECT_EQ(gga.m_cNorthSouth, 'N');
    EXPECT_EQ(gga.m_cEastWest, 'E');
    EXPECT_EQ(gga.m_nSatellitesUsed, 0);
    EXPECT_EQ(gga.m_szTime, "");
    EXPECT_EQ(gga.m_szLatitude, "");
}

TEST(RmcRecord, InitialValuesAndFields)
{
    CRmcRecord rmc;
    // A fresh record already holds these texts and characters before any parse.
    EXPECT_EQ(rmc.m_szTime, "000000");
    EXPECT_EQ(rmc.m_szDate, "000000");
    EXPECT_EQ(rmc.m_szLatitude, "0000.0000");
    EXPECT_EQ(rmc.m_cNorthSouth, 'N');
    EXPECT_EQ(rmc.m_szLongitude, "00000.0000");
    EXPECT_EQ(rmc.m_cEastWest, 'W');
    EXPECT_EQ(rmc.m_cStatus, 'V');
    EXPECT_EQ(rmc.m_cMode, 0);

    rmc.Parse(nmeaSentence("GPRMC,123519,A,4807.038,S,01131.000,E,022.4,084.4,230394,,D"));
    EXPECT_EQ(rmc.m_szTime, "123519");
    EXPECT_EQ(rmc.m_cStatus, 'A');
    EXPECT_EQ(rmc.m_szLatitude, "4807.038");
    EXPECT_EQ(rmc.m_cNorthSouth, 'S');
    EXPECT_EQ(rmc.m_szLongitude, "01131.000");
    EXPECT_EQ(rmc.m_cEastWest, 'E');
    EXPECT_DOUBLE_EQ(rmc.m_dSpeed, 22.4);
    EXPECT_DOUBLE_EQ(rmc.m_dCourse, 84.4);
    EXPECT_EQ(rmc.m_szDate, "230394");
    EXPECT_EQ(rmc.m_cMode, 'D');

    // Status other than 'A' stores 'V'; mode 'X' keeps the old mode.
    rmc.Parse(nmeaSentence("GPRMC,123520,Q,,,,,,,,,,X"));
    EXPECT_EQ(rmc.m_cStatus, 'V');
    EXPECT_EQ(rmc.m_cMode, 'D');
    // An empty latitude field empties the member.
    EXPECT_EQ(rmc.m_szLatitude, "");
}

// Values longer than their member are cut to its capacity, never written past it.
TEST(NmeaRecords, LongTextsAreCut)
{
    CRmcRecord rmc;
    rmc.Parse(kRmcTextbook);
    // The magnetic variation member holds one character, so "003.1" keeps only "0".
    EXPECT_EQ(rmc.m_szMagneticVariation, "0") << "\"003.1\" cut to one character";
    EXPECT_EQ(rmc.m_szDate, "230394");

    const std::string lat10 = "4807.03812";   // five decimals
    const std::string lon11 = "01131.00023";
    const std::string field25(25, '9');
    rmc.Parse(nmeaSentence("GPRMC," + field25 + ",A," + lat10 + ",N," + lon11 + ",E,0,0," + field25 + "," +
                           field25 + ",A"));
    // Time keeps 10 characters, latitude 9, longitude 10 and date 6, after the field reader has
    // cut each 25-character field to 19.
    EXPECT_EQ(rmc.m_szTime, std::string(10, '9'));
    EXPECT_EQ(rmc.m_szLatitude, "4807.0381");
    EXPECT_EQ(rmc.m_szLongitude, "01131.0002");
    EXPECT_EQ(rmc.m_szDate, "999999");
    EXPECT_EQ(rmc.m_szMagneticVariation, "9");
    EXPECT_EQ(rmc.m_cMode, 'A');

    CGgaRecord gga;
    gga.Parse(nmeaSentence("GPGGA," + field25 + "," + lat10 + ",N," + lon11 + ",E,1," + field25 + ",1.0,2.0"));
    EXPECT_EQ(gga.m_szTime, std::string(10, '9'));
    EXPECT_EQ(gga.m_szLatitude, "4807.0381");
    EXPECT_EQ(gga.m_szLongitude, "01131.0002");
    EXPECT_EQ(gga.m_nSatellitesUsed, std::numeric_limits<int>::max()) << "19 nines saturate";
}

// firstSlot and lastSlot give the inclusive range of slots the message may write.
struct GsvCase {
    const char* name;
    std::string message;  // field 2
    int inView;
    int firstSlot;        // -1: none written
    int lastSlot;
};

class GsvSlots : public ::testing::TestWithParam<GsvCase> {};

// Every slot starts at a marker value; only the expected ones may change.
TEST_P(GsvSlots, OnlyTheMessageSlotsAreWritten)
{
    const GsvCase& c = GetParam();
    CGsvRecord gsv;
    // Slots start as PRN 100+i with fixed other values, so any unexpected write shows.
    for (int i = 0; i < 12; ++i)
        gsv.m_Satellites[i] = GsvSatellite{100 + i, 1, 2, 3};
    // The total-message field is 4 in every case and each sentence carries four satellites, PRN
    // 50+i; only the message number and in-view count decide which slots are written.
    std::string body = joinFields({"GPGSV", "4", c.message, std::to_string(c.inView)});
    for (int i = 0; i < 4; ++i) {
        body += ',';
        body += joinFields({std::to_string(50 + i), std::to_string(10 + i), std::to_string(200 + i),
                            std::to_string(30 + i)});
    }
    gsv.Parse(nmeaSentence(body));
    // An empty message number leaves the in-view count at the fresh record's 0.
    EXPECT_EQ(gsv.m_nSatellitesInView, c.message.empty() ? 0 : c.inView);
    for (int slot = 0; slot < 12; ++slot) {
        const bool written = c.firstSlot >= 0 && slot >= c.firstSlot && slot <= c.lastSlot;
        const int i = written ? slot - c.firstSlot : 0;
        EXPECT_EQ(gsv.m_Satellites[slot].m_nPrn, written ? 50 + i : 100 + slot) << c.name << " slot " << slot;
        if (written) {
            EXPECT_EQ(gsv.m_Satellites[slot].m_nElevation, 10 + i);
            EXPECT_EQ(gsv.m_Satellites[slot].m_nAzimuth, 200 + i);
            EXPECT_EQ(gsv.m_Satellites[slot].m_nSnr, 30 + i);
        }
    }
}

// Message m writes slots 4(m-1) to 4m-1, cut at the in-view count and at 12: message 3 of 9 writes
// only slot 8, and message 1 of 2 only slots 0 and 1. Message 2 of 3 and 4 of 16 start at or past
// that limit, and numbers 0, -1, the int maximum and empty write nothing.
INSTANTIATE_TEST_SUITE_P(
    Nmea, GsvSlots,
    ::testing::Values(GsvCase{"m1_of_9", "1", 9, 0, 3}, GsvCase{"m2_of_9", "2", 9, 4, 7},
                      GsvCase{"m3_of_9", "3", 9, 8, 8}, GsvCase{"m1_of_2", "1", 2, 0, 1},
                      GsvCase{"m2_of_3", "2", 3, -1, -1}, GsvCase{"m4_of_16", "4", 16, -1, -1},
                      GsvCase{"m0_of_9", "0", 9, -1, -1}, GsvCase{"negative", "-1", 9, -1, -1},
                      GsvCase{"huge_m", "2147483647", 2147483647, -1, -1},
                      GsvCase{"empty_m", "", 9, -1, -1}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(GsvRecord, SpecExampleAndEmptyMessageNumber)
{
    CGsvRecord gsv;
    gsv.Parse(kGsvExample);
    EXPECT_EQ(gsv.m_nSatellitesInView, 9);
    // Message 2 of the example fills slots 4 to 7; an empty SNR reads as 0 and azimuth "045" as
    // 45.
    const GsvSatellite expected[4] = {{13, 45, 180, 0}, {21, 10, 45, 38}, {25, 60, 300, 44}, {29, 5, 120, 20}};
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(gsv.m_Satellites[4 + i].m_nPrn, expected[i].m_nPrn);
        EXPECT_EQ(gsv.m_Satellites[4 + i].m_nElevation, expected[i].m_nElevation);
        EXPECT_EQ(gsv.m_Satellites[4 + i].m_nAzimuth, expected[i].m_nAzimuth);
        EXPECT_EQ(gsv.m_Satellites[4 + i].m_nSnr, expected[i].m_nSnr);
    }
    // This sentence passes the checksum but its message number is empty.
    const std::string empty = nmeaSentence("GPGSV,3,,12,01,02,003,04");
    gsv.Parse(empty);
    EXPECT_EQ(gsv.m_szSentence, empty);
    EXPECT_EQ(gsv.m_nSatellitesInView, 9) << "only the sentence copy changes";
    EXPECT_EQ(gsv.m_Satellites[4].m_nPrn, 13);
}

} // namespace
