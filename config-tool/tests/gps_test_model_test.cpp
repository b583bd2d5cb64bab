/*
 * Tests the satellite-view model and its free sky-plot functions without any widget.
 * SatellitePosition turns elevation and azimuth into a plot point, and SatelliteColour picks a
 * marker colour from a GSA record, an SNR and a used count. The fixture pushes synthetic GSV, GGA
 * and GSA sentences through ParseSentence, then reads SignalRows and Markers, which are derived
 * from the parsed records.
 */
#include "core/GpsTestModel.h"

#include "NmeaTestSentences.h"

#include <gtest/gtest.h>

#include <vector>

using namespace satview;

namespace {

TEST(SkyPlot, SatellitePositions)
{
    // Horizon points lie 142 px from the zenith point (149, 149), with azimuth 90 to the right and
    // 180 down. Elevation 45 at azimuth 90 lands 100 px out, not 71, so the radius is not
    // proportional to the angle from the zenith; the exact truncated values are pinned.
    struct { int e, a; Point p; } rows[] = {
        {0, 0, {149, 7}},    {0, 90, {291, 149}},  {90, 0, {149, 149}}, {0, 180, {149, 291}},
        {0, 270, {7, 149}},  {45, 90, {249, 149}}, {60, 45, {199, 98}}, {5, 315, {48, 48}},
        {90, 45, {148, 149}},  // truncation just below the integer
        {45, 45, {219, 78}},
    };
    for (const auto& r : rows)
        EXPECT_EQ(SatellitePosition(r.e, r.a), r.p) << "E=" << r.e << " A=" << r.a;
}

TEST(SkyPlot, ColourRule)
{
    CGsaRecord gsa;
    gsa.m_nFixType = 3;
    gsa.m_nPrn[0] = 4;
    gsa.m_nPrn[1] = 5;
    gsa.m_nPrn[2] = 9;
    // The PRN list reads 4, 5, 9 at positions 0, 1, 2. A listed PRN is used when its position is
    // below the used count and the fix type is not 1; an SNR of 0 or below gives the no-signal
    // colour even for a listed PRN.
    struct { const char* name; int fix; int prn; int used; int snr; Rgb colour; } rows[] = {
        {"listed, in used range", 3, 5, 3, 40, kUsedColour},
        {"fix type 1", 1, 5, 3, 40, kUnusedColour},
        {"fix type 0 counts as a fix", 0, 5, 3, 40, kUsedColour},
        {"position >= used count", 3, 9, 2, 40, kUnusedColour},
        {"listed, no signal", 3, 4, 3, 0, kNoSignalColour},
        {"not listed, signal", 3, 7, 3, 40, kUnusedColour},
        {"not listed, negative snr", 3, 7, 3, -1, kNoSignalColour},
        {"used count above 12", 3, 9, 40, 40, kUsedColour},
        {"negative used count", 3, 4, -5, 40, kUnusedColour},
    };
    for (const auto& r : rows) {
        // Fix type is set afresh per row, since all rows share one GSA record.
        gsa.m_nFixType = r.fix;
        EXPECT_EQ(SatelliteColour(r.prn, r.snr, gsa, r.used), r.colour) << r.name;
    }
}

struct Fixture : ::testing::Test {
    GpsTestModel model;

    void feed(NmeaRecord record, const std::string& line) { model.ParseSentence(record, line); }

    // A GSV cycle for one talker with `count` satellites: PRN base+i, SNR 20+i.
    void gsvCycle(const std::string& talker, int count, int base)
    {
        // One GSV message per four satellites, rounded up: 9 satellites give 3 messages carrying
        // 4, 4 and 1.
        const int messages = (count + 3) / 4;
        for (int m = 1; m <= messages; ++m) {
            std::string body =
                joinFields({talker + "GSV", std::to_string(messages), std::to_string(m), std::to_string(count)});
            for (int i = 4 * (m - 1); i < count && i < 4 * m; ++i) {
                body += ',';
                // Satellite i also gets elevation 10+i and azimuth 30·i.
                body += joinFields({std::to_string(base + i), std::to_string(10 + i), std::to_string(30 * i),
                                    std::to_string(20 + i)});
            }
            // The GP talker feeds the GPS GSV record, any other talker the GLONASS one.
            feed(talker == "GP" ? NmeaRecord::GpsGsv : NmeaRecord::GlonassGsv, nmeaSentence(body));
        }
    }
};

TEST_F(Fixture, TtfTextAndRestart)
{
    EXPECT_TRUE(model.TtfEnabled()) << "as the TTF edit starts";
    model.SetTtfText("32\r\n");
    EXPECT_EQ(model.TtfText(), "32\r\n");
    EXPECT_TRUE(model.TtfEnabled());
    // RestartSent disables TTF but keeps the last text.
    model.RestartSent();
    EXPECT_FALSE(model.TtfEnabled());
    EXPECT_EQ(model.TtfText(), "32\r\n");
}

TEST_F(Fixture, RowsAndMarkersFollowTheRecords)
{
    gsvCycle("GP", 9, 1);
    gsvCycle("GL", 3, 65);
    feed(NmeaRecord::Gga, nmeaSentence("GPGGA,1,2,N,3,E,1,04,1,1"));
    feed(NmeaRecord::GpsGsa, nmeaSentence("GPGSA,A,3,01,02,03,04,05"));
    feed(NmeaRecord::GlonassGsa, nmeaSentence("GNGSA,A,3,65,66,67"));

    auto rows = model.SignalRows();
    for (int i = 0; i < 12; ++i) {
        EXPECT_EQ(rows[i].gpsPrn, i < 9 ? std::to_string(1 + i) : "") << i;
        EXPECT_EQ(rows[i].gpsSnr, i < 9 ? 20 + i : 0) << i;
        EXPECT_EQ(rows[i].glonassPrn, i < 3 ? std::to_string(65 + i) : "") << i;
        EXPECT_EQ(rows[i].glonassSnr, i < 3 ? 20 + i : 0) << i;
    }
    const auto markers = model.Markers();
    ASSERT_EQ(markers.size(), 12u);
    EXPECT_EQ(markers[0].prn, 1);
    // Marker 0 sits where elevation 10 and azimuth 0 from gsvCycle place it.
    EXPECT_EQ(markers[0].centre, SatellitePosition(10, 0));
    EXPECT_EQ(markers[3].colour, kUsedColour) << "4th of 4 used";
    EXPECT_EQ(markers[4].colour, kUnusedColour) << "listed 5th, GGA uses 4";
    // Markers list the nine GPS satellites first, so index 9 is the first GLONASS one.
    EXPECT_EQ(markers[9].prn, 65);
    EXPECT_EQ(markers[9].colour, kUsedColour);

    // Dropping from 9 to 6 GPS satellites empties rows 6 to 8.
    gsvCycle("GP", 6, 1);
    rows = model.SignalRows();
    for (int i = 6; i < 9; ++i) {
        EXPECT_EQ(rows[i].gpsPrn, "") << i;
        EXPECT_EQ(rows[i].gpsSnr, 0) << i;
    }
    // Six GPS plus three GLONASS leave nine markers.
    EXPECT_EQ(model.Markers().size(), 9u);
}

TEST_F(Fixture, MoreThanTwelveInViewShowsTwelve)
{
    gsvCycle("GP", 16, 1);
    // The in-view count keeps 16 while rows and markers stop at twelve, the last row holding PRN
    // 12.
    EXPECT_EQ(model.m_gsv[kGps].m_nSatellitesInView, 16);
    EXPECT_EQ(model.Markers().size(), 12u);
    EXPECT_EQ(model.SignalRows()[11].gpsPrn, "12");
}

} // namespace
