/*
 * Turns parsed NMEA records into the satellite view's content. ParseSentence routes each line to
 * the GGA or RMC record, or to the GPS or GLONASS GSA or GSV record. Markers and SignalRows then
 * read the GSV satellites of both systems. Markers places each satellite on the sky plot and
 * colours it from its system's GSA used list and the GGA satellites-used count. The
 * time-to-first-fix text and its enabled flag are kept apart from the records.
 */
#include "core/GpsTestModel.h"

#include <algorithm>
#include <cmath>

namespace satview {

namespace {

constexpr double kPi = 3.14159265358979;  // the plot has always used this value

} // namespace

Point SatellitePosition(int elevation, int azimuth, int plotWidth, int plotHeight)
{
    // For a 300-pixel plot, cx and cy are 149. The radius is 300/2 - 8 = 142, because the division
    // is done in int before the conversion to double.
    const int cx = (plotWidth - 1) / 2;
    const int cy = (plotHeight - 1) / 2;
    const double r = plotWidth / 2 - 8;
    // cos(a) equals -cos(elevation), so the distance from the centre is r·cos(elevation), and x
    // works out to cx + r·cos(el)·sin(az). For elevation 0 and azimuth 90 on a 300 plot: a is
    // 180°, b is 0°, giving x = 149 + 142 = 291 and y = 149, the right edge. Elevation 90 lands in
    // the centre.
    const double a = (180 - elevation) * kPi / 180;
    const double b = (90 - azimuth) * kPi / 180;
    return Point{static_cast<int>(cx - std::cos(a) * r * std::cos(b)),
                 static_cast<int>(cy + std::cos(a) * r * std::sin(b))};
}

Rgb SatelliteColour(int prn, int snr, const CGsaRecord& gsa, int satellitesUsed)
{
    Rgb colour = kUnusedColour;
    // Fix type 1 is GSA's "no fix", and it keeps the colour red. Otherwise only the first
    // min(used, kPrnCount) PRNs of the used list are searched.
    if (gsa.m_nFixType != 1) {
        const int n = std::clamp(satellitesUsed, 0, CGsaRecord::kPrnCount);
        if (std::find(gsa.m_nPrn, gsa.m_nPrn + n, prn) != gsa.m_nPrn + n)
            colour = kUsedColour;
    }
    // No signal turns the marker grey even when the satellite is in use.
    if (snr <= 0)
        colour = kNoSignalColour;
    return colour;
}

} // namespace satview

using namespace satview;

void GpsTestModel::SetTtfText(std::string_view text)
{
    m_ttfText = std::string(text);
    m_ttfEnabled = true;
}

// The switch has no default, so any other value parses nothing.
void GpsTestModel::ParseSentence(NmeaRecord record, std::string_view line)
{
    switch (record) {
    case NmeaRecord::Gga: m_gga.Parse(line); break;
    case NmeaRecord::GpsGsv: m_gsv[kGps].Parse(line); break;
    case NmeaRecord::GlonassGsv: m_gsv[kGlonass].Parse(line); break;
    case NmeaRecord::GpsGsa: m_gsa[kGps].Parse(line); break;
    case NmeaRecord::GlonassGsa: m_gsa[kGlonass].Parse(line); break;
    case NmeaRecord::Rmc: m_rmc.Parse(line); break;
    }
}

std::vector<Marker> GpsTestModel::Markers() const
{
    std::vector<Marker> markers;
    for (int system : {kGps, kGlonass}) {
        const CGsvRecord& gsv = m_gsv[system];
        // Each system contributes at most kRows satellites, even when its GSV reports more in
        // view.
        for (int i = 0; i < gsv.m_nSatellitesInView && i < kRows; ++i) {
            const GsvSatellite& s = gsv.m_Satellites[i];
            markers.push_back(Marker{s.m_nPrn, SatellitePosition(s.m_nElevation, s.m_nAzimuth),
                                     SatelliteColour(s.m_nPrn, s.m_nSnr, m_gsa[system], m_gga.m_nSatellitesUsed)});
        }
    }
    return markers;
}

std::array<SignalRow, kRows> GpsTestModel::SignalRows() const
{
    std::array<SignalRow, kRows> rows{};
    for (int system : {kGps, kGlonass}) {
        const CGsvRecord& gsv = m_gsv[system];
        for (int i = 0; i < gsv.m_nSatellitesInView && i < kRows; ++i) {
            const GsvSatellite& s = gsv.m_Satellites[i];
            // Row i is shared by both systems: GLONASS satellite i fills columns 0 and 1, and GPS
            // satellite i fills columns 2 and 3. Rows past a system's count keep an empty PRN and
            // an SNR of 0.
            SignalRow& row = rows[i];
            (system == kGlonass ? row.glonassPrn : row.gpsPrn) = std::to_string(s.m_nPrn);
            (system == kGlonass ? row.glonassSnr : row.gpsSnr) = s.m_nSnr;
        }
    }
    return rows;
}
