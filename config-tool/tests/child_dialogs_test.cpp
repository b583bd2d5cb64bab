// What the geofence and vehicle-port dialogs take from the record when they
// open, and what they put back.
#include "ConfigSamples.h"
#include "core/GeofenceResult.h"
#include "core/GeofenceView.h"
#include "core/VehiclePorts.h"

#include <gtest/gtest.h>

using namespace tarvik;
using namespace tarvik::testing;

namespace {

// Checks how the geofence and vehicle-port dialogs meet a ConfigRecord: openGeofence and
// openVehiclePorts build a view from the record, and applyGeofenceResult and storeVehiclePorts
// write a dialog's result back into it. Most tests start from a sample record, change a few
// fields, call one function and compare the view or the record slot by slot. The cases show that
// geofence areas appear only for a record loaded from a file, and that opening the port dialog
// also rewrites record fields, not just the view.
TEST(GeofenceOpen, TakesTheRecordOnlyAfterALoad)
{
    // loaded and count drive m_bLoadedFromFile and m_nGeoFenceValidNumber, field71 is the text of
    // field 71, and shownCount, inOut and reports are what the view must hold afterwards.
    struct Case {
        const char* name;
        bool loaded;
        int count;
        const char* field71;
        const char* badHemisphere;  // replaces area 0's first N/S
        int shownCount;
        int inOut;
        std::vector<std::string> reports;
    } cases[] = {
        {"no load", false, 2, "1", nullptr, 0, 0, {}},
        {"two areas, Out", true, 2, "1", nullptr, 2, 1, {}},
        {"In only for exactly 0", true, 2, "00", nullptr, 2, 1, {}},
        {"In", true, 2, "0", nullptr, 2, 0, {}},
        {"lower-case n", true, 2, "0", "n", 2, 0, {"Invalid latitude in combobox control.\n"}},
        {"eleven", true, 11, "0", nullptr, 10, 0, {}},
        {"negative", true, -1, "0", nullptr, 0, 0, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ConfigRecord r = sampleTwoAreas();
        // Areas 2 to 9 get valid texts so the "eleven" case has ten filled areas; its view stops
        // at ten.
        for (int i = 2; i < 10; ++i)
            setArea(r, i, {"1", "S", "2", "N", "3", "W", "4", "E"});
        r.m_bLoadedFromFile = c.loaded;
        r.m_nGeoFenceValidNumber = c.count;
        // "0" gives In (0), while "1" and "00" both give Out (1), so field 71 is compared as text,
        // not as a number.
        r.field(71) = c.field71;
        // In the "lower-case n" case, area 0's first N/S becomes "n": the view reports one invalid
        // latitude and its combo stays at index 0.
        if (c.badHemisphere)
            r.m_strAreaNorthSouth[0][0] = c.badHemisphere;
        const GeofenceView v = openGeofence(r);
        EXPECT_EQ(v.areaCount, c.shownCount);
        EXPECT_EQ(v.inOut, c.inOut);
        EXPECT_EQ(v.reports, c.reports);
        // With two or more areas shown, the sample texts come through, and the combos map "N"/"E"
        // to index 0 and "S"/"W" to index 1.
        if (c.shownCount >= 2) {
            EXPECT_EQ(v.latitude[1][1], "2.2");
            EXPECT_EQ(v.northSouth[0][1], 1);  // "S"
            EXPECT_EQ(v.eastWest[1][1], 1);    // "W"
            EXPECT_EQ(v.northSouth[0][0], 0);  // "N", or kept at "N"
        }
        // With no area shown, because nothing was loaded or the count is negative, the text slots
        // stay empty.
        if (c.shownCount < 2) {
            EXPECT_EQ(v.latitude[0][0], "");
        }
    }
}

// applyGeofenceResult copies the first areaCount areas, sets m_nGeoFenceValidNumber and field 72
// from that count, and sets field 71 from inOut: 0 writes "0", 1 writes "1", and any other value
// leaves it as it was.
TEST(GeofenceResultToRecord, CopiesOnlyTheValidAreas)
{
    ConfigRecord r = sampleTwoAreas();
    // Area 5 is filled first so the test can show that a result with text in slot 5 but a count of
    // 1 leaves it alone.
    setArea(r, 5, {"5", "N", "5", "N", "5", "E", "5", "E"});
    GeofenceResult g;
    g.inOut = 0;
    g.areaCount = 1;
    g.latitude[0] = {"9", "8"};
    g.northSouth[0] = {"S", "n"};
    g.latitude[5] = {"never", "copied"};
    applyGeofenceResult(r, g);
    EXPECT_EQ(r.m_strAreaLatitude[0][1], "8");
    EXPECT_EQ(r.m_strAreaNorthSouth[0][1], "n");  // stored as typed
    EXPECT_EQ(r.m_strAreaLatitude[1][0], "1.1");  // beyond the count: kept
    EXPECT_EQ(r.m_strAreaLatitude[5][0], "5");
    EXPECT_EQ(r.m_nGeoFenceValidNumber, 1);
    EXPECT_EQ(r.field(72), "1");
    EXPECT_EQ(r.field(71), "0");
    EXPECT_EQ(r.m_nGeoFenceInOut, 0);

    // A count of 0 copies no area and writes "0" to field 72; field 70, the geofence switch, is
    // left as it was.
    g.areaCount = 0;
    g.inOut = 1;
    applyGeofenceResult(r, g);
    EXPECT_EQ(r.field(72), "0");
    EXPECT_EQ(r.field(71), "1");
    EXPECT_EQ(r.field(70), "1");  // never touched

    g.areaCount = 11;  // more than exist: ten copied, nothing beyond
    g.inOut = 2;       // neither In nor Out: 71 stays
    applyGeofenceResult(r, g);
    // The count is stored as given, even though only ten areas exist.
    EXPECT_EQ(r.m_nGeoFenceValidNumber, 11);
    EXPECT_EQ(r.field(71), "1");
}

// Unless m_bReceivedFromTracker is set, opening resets every port code to "0" and shows nothing.
// Once received, a box is checked only for the text "1" ("x", "2" and "0" leave it clear). The
// reference voltage paired with a clear box becomes "0.0" in both the view and the record, and a
// checked box keeps its text.
TEST(VehiclePorts, OpenAndSetup)
{
    {   // no load: every field "0", nothing shown
        ConfigRecord r = sampleRecord();
        const VehiclePortView v = openVehiclePorts(r);
        for (int code : kPortCodes)
            EXPECT_EQ(r.field(code), "0") << code;
        EXPECT_EQ(v.checked, (std::array<bool, 10>{}));
        EXPECT_EQ(v.refs, (std::array<std::string, 4>{}));
    }
    {   // loaded: boxes from the integers, unchecked references become "0.0"
        ConfigRecord r = sampleRecord();
        // This dialog keys on m_bReceivedFromTracker, not on m_bLoadedFromFile as the geofence one
        // does.
        r.m_bReceivedFromTracker = true;
        r.field(110) = "0";
        r.field(111) = "3.3";
        r.field(121) = "1";
        r.field(122) = "12";
        r.field(100) = "x";
        r.field(101) = "2";
        const VehiclePortView v = openVehiclePorts(r);
        EXPECT_FALSE(v.checked[0]);
        EXPECT_FALSE(v.checked[1]);
        EXPECT_FALSE(v.checked[6]);
        EXPECT_TRUE(v.checked[8]);
        EXPECT_EQ(v.refs[0], "0.0");
        EXPECT_EQ(r.field(111), "0.0");
        EXPECT_EQ(v.refs[2], "12");
        EXPECT_EQ(r.field(122), "12");
        EXPECT_EQ(r.field(113), "0.0");  // 112 is "0" in the sample
        EXPECT_EQ(r.field(124), "4.2");  // 123 is "1": kept
    }
}

// storeVehiclePorts writes each box as "1" or "0" and each reference as it was typed, even when
// empty: checked[7] goes to field 112, refs[1] to 113, checked[8] to 121 and refs[2] to 122.
TEST(VehiclePorts, SetupStoresBoxesAndReferencesAsTyped)
{
    ConfigRecord r;
    VehiclePortView v;
    v.checked[7] = false;  // analog input 2
    v.refs[1] = "5.0";
    v.checked[8] = true;
    v.refs[2] = "";
    storeVehiclePorts(r, v);
    EXPECT_EQ(r.field(112), "0");
    EXPECT_EQ(r.field(113), "5.0");
    EXPECT_EQ(r.field(121), "1");
    EXPECT_EQ(r.field(122), "");
}

} // namespace
