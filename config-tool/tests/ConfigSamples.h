/*
 * Builds ConfigRecord values for tests and compares two records member by member. sampleRecord
 * fills a fixed set of field codes with values that all differ from each other. sampleTwoAreas and
 * sampleFullLength start from it and add geofence state, writing each area's corners through
 * setArea so that the argument order is fixed in one place. recordDiff walks the flags, the admin
 * code, the geofence counts, every area cell, every field in kFieldCodeTable and the last &CONFSQ
 * text, and writes one line per mismatch. When operator!= finds a difference it did not name,
 * recordDiff still returns a non-empty result.
 */
#pragma once
// Records the configuration tests share: distinct values in every field, so a
// value landing in the wrong place shows.
#include "core/ConfigRecord.h"

#include <filesystem>
#include <sstream>
#include <string>

namespace tarvik::testing {

inline std::filesystem::path dataDir()
{
    // Built from __FILE__, the header's path as the compiler was given it, so the data directory
    // is located from the sources rather than from the process's working directory.
    return std::filesystem::path(__FILE__).parent_path() / "data";
}

inline ConfigRecord sampleRecord()
{
    ConfigRecord r;
    // Pairs of field code and text, each assigned on its own, so their order does not matter (154
    // sits among the 60s and 70s). A code listed twice would keep its last value.
    const std::pair<int, const char*> values[] = {
        {2, "1234"}, {3, "apn.example"}, {4, "8.8.8.8"}, {5, "login"}, {6, "pass"}, {10, "123456"},
        {11, "Truck 7"}, {12, "+821012345678"}, {13, "10.0.0.1"}, {14, "5000"}, {15, "+9"}, {16, "1"},
        {17, "2"}, {22, "60"}, {23, "30"}, {24, "24"}, {25, "7"}, {26, "150"}, {27, "151"},
        {30, "upg.example"}, {31, "6567"}, {40, "1"}, {42, "10"}, {43, "120"}, {45, "1"}, {46, "+8211"},
        {47, "0"}, {48, "+8212"}, {49, "1"}, {50, "+8213"}, {51, "0"}, {52, "2"}, {53, "+8214"}, {60, "1"},
        {62, "smtp.example"}, {63, "gprs.example"}, {64, "7000"}, {65, "15"}, {66, "to@example"},
        {67, "user"}, {68, "pw"}, {69, "from@example"}, {154, "98765"}, {70, "0"}, {72, "0"},
        {100, "1"}, {101, "0"}, {102, "1"}, {103, "0"}, {104, "1"}, {105, "0"}, {110, "1"}, {111, "3.3"},
        {112, "0"}, {113, "5.0"}, {121, "1"}, {122, "12.0"}, {123, "1"}, {124, "4.2"},
    };
    for (const auto& [code, value] : values)
        r.field(code) = value;
    // The admin code is a separate member rather than a field() code, so the loop above cannot set
    // it.
    r.m_strAdminCode = "ADM1234";
    return r;
}

// i selects one of the ten areas that recordDiff walks, and [0]/[1] are the two corners.
// texts[0..3] fill the latitude pairs and texts[4..7] the longitude pairs, interleaved with their
// hemispheres.
inline void setArea(ConfigRecord& r, int i, const std::string (&texts)[8])
{
    // &CONFSQ order: lat0, ns0, lat1, ns1, lon0, ew0, lon1, ew1
    r.m_strAreaLatitude[i][0] = texts[0];
    r.m_strAreaNorthSouth[i][0] = texts[1];
    r.m_strAreaLatitude[i][1] = texts[2];
    r.m_strAreaNorthSouth[i][1] = texts[3];
    r.m_strAreaLongitude[i][0] = texts[4];
    r.m_strAreaEastWest[i][0] = texts[5];
    r.m_strAreaLongitude[i][1] = texts[6];
    r.m_strAreaEastWest[i][1] = texts[7];
}

// Geofencing on, In/Out 1, two areas.
inline ConfigRecord sampleTwoAreas()
{
    ConfigRecord r = sampleRecord();
    r.field(70) = "1";
    r.field(71) = "1";
    // The geofence state is written both as field text and in the typed members, so code that
    // reads either view sees two areas; field 72 repeats the count that m_nGeoFenceValidNumber
    // holds.
    r.m_nGeoFenceInOut = 1;
    r.m_nGeoFenceValidNumber = 2;
    r.field(72) = "2";
    setArea(r, 0, {"3735.1000", "N", "3730.2000", "S", "12659.3000", "E", "12650.4000", "W"});
    setArea(r, 1, {"1.1", "N", "2.2", "S", "3.3", "E", "4.4", "W"});
    return r;
}

// Ten areas and every value at the longest its rule allows.
inline ConfigRecord sampleFullLength()
{
    ConfigRecord r = sampleRecord();
    // Each length is the longest the field's rule accepts. Field 12, for example, is "+" plus 14
    // digits, 15 characters in all.
    const std::pair<int, std::string> longest[] = {
        {3, std::string(30, 'a')}, {4, std::string(50, '1')}, {5, std::string(30, 'l')}, {6, std::string(10, 'p')},
        {11, std::string(8, 'n')}, {12, "+" + std::string(14, '2')}, {13, std::string(40, 'c')},
        {30, std::string(40, 'u')}, {46, std::string(15, '3')}, {48, std::string(15, '4')},
        {50, std::string(15, '5')}, {53, std::string(15, '6')}, {62, std::string(30, 's')},
        {63, std::string(40, 'g')}, {66, std::string(40, 't')}, {67, std::string(20, 'i')},
        {68, std::string(10, 'w')}, {69, std::string(40, 'f')}, {154, std::string(10, '9')},
    };
    for (const auto& [code, value] : longest)
        r.field(code) = value;
    r.field(70) = "1";
    r.field(71) = "0";
    r.m_nGeoFenceValidNumber = 10;
    r.field(72) = "10";
    for (int i = 0; i < 10; ++i) {
        // d appends the area index to the second corner, so area 3 gets latitude "8765.4323" and
        // longitude "9876.54323". A value written to the wrong area then fails the comparison.
        const std::string d(1, static_cast<char>('0' + i));
        setArea(r, i, {"1234.5678" , "N", "8765.432" + d, "S", "12345.6789", "E", "9876.5432" + d, "W"});
    }
    return r;
}

// The members in which two records differ, "" when equal.
inline std::string recordDiff(const ConfigRecord& a, const ConfigRecord& b)
{
    std::ostringstream out;
    // A generic lambda, so bools, ints and strings share one comparison. Each mismatch is written
    // as a line such as admin: "A" vs "B".
    auto cmp = [&](const std::string& name, const auto& x, const auto& y) {
        if (x != y)
            out << name << ": \"" << x << "\" vs \"" << y << "\"\n";
    };
    cmp("loadedFromFile", a.m_bLoadedFromFile, b.m_bLoadedFromFile);
    cmp("receivedFromTracker", a.m_bReceivedFromTracker, b.m_bReceivedFromTracker);
    cmp("fixed", a.m_strFixedField, b.m_strFixedField);
    cmp("admin", a.m_strAdminCode, b.m_strAdminCode);
    cmp("inOut", a.m_nGeoFenceInOut, b.m_nGeoFenceInOut);
    cmp("validNumber", a.m_nGeoFenceValidNumber, b.m_nGeoFenceValidNumber);
    for (std::size_t i = 0; i < 10; ++i)
        for (std::size_t j = 0; j < 2; ++j) {
            const std::string at = "[" + std::to_string(i) + "][" + std::to_string(j) + "]";
            cmp("lat" + at, a.m_strAreaLatitude[i][j], b.m_strAreaLatitude[i][j]);
            cmp("ns" + at, a.m_strAreaNorthSouth[i][j], b.m_strAreaNorthSouth[i][j]);
            cmp("lon" + at, a.m_strAreaLongitude[i][j], b.m_strAreaLongitude[i][j]);
            cmp("ew" + at, a.m_strAreaEastWest[i][j], b.m_strAreaEastWest[i][j]);
        }
    // m_fields is indexed by position in kFieldCodeTable, not by code, so the label's code is read
    // from the table at the same index.
    for (std::size_t i = 0; i < kFieldCodeTable.size(); ++i)
        cmp("field " + std::to_string(kFieldCodeTable[i].code), a.m_fields[i], b.m_fields[i]);
    cmp("lastConfsq", a.m_strLastConfsq, b.m_strLastConfsq);
    // operator!= may cover members that are not listed above. This line keeps an empty result
    // meaning the records are equal.
    if (a != b && out.str().empty())
        out << "other members differ\n";
    return out.str();
}

} // namespace tarvik::testing
