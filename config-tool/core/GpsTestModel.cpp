#include "core/GpsTestModel.h"

#include <algorithm>
#include <cmath>

namespace satview {

namespace {

constexpr double kPi = 3.14159265358979;  // the plot has always used this value

bool contains(std::string_view text, std::string_view what)
{
    return text.find(what) != std::string_view::npos;
}

bool containsAny(std::string_view text, std::initializer_list<std::string_view> what)
{
    return std::any_of(what.begin(), what.end(), [&](std::string_view w) { return contains(text, w); });
}

} // namespace

Point SatellitePosition(int elevation, int azimuth, int plotWidth, int plotHeight)
{
    const int cx = (plotWidth - 1) / 2;
    const int cy = (plotHeight - 1) / 2;
    const double r = plotWidth / 2 - 8;
    const double a = (180 - elevation) * kPi / 180;
    const double b = (90 - azimuth) * kPi / 180;
    return Point{static_cast<int>(cx - std::cos(a) * r * std::cos(b)),
                 static_cast<int>(cy + std::cos(a) * r * std::sin(b))};
}

Rgb SatelliteColour(int prn, int snr, const CGsaRecord& gsa, int satellitesUsed)
{
    Rgb colour = kUnusedColour;
    if (gsa.m_nFixType != 1) {
        const int n = std::clamp(satellitesUsed, 0, CGsaRecord::kPrnCount);
        if (std::find(gsa.m_nPrn, gsa.m_nPrn + n, prn) != gsa.m_nPrn + n)
            colour = kUsedColour;
    }
    if (snr <= 0)
        colour = kNoSignalColour;
    return colour;
}

int GnGsaFirstPrn(std::string_view line)
{
    const std::string_view head = line.substr(0, 20);
    int commas = 0;
    for (std::size_t i = 0; i < head.size(); ++i) {
        if (head[i] != ',' || ++commas < 3)
            continue;
        std::string_view digits = line.substr(i + 1, 2);
        if (digits.size() == 2 && digits[1] == ',')
            digits = digits.substr(0, 1);
        int value = 0;
        for (char c : digits) {
            if (c < '0' || c > '9')
                break;
            value = value * 10 + (c - '0');
        }
        return value;
    }
    return 0;
}

NmeaRoute RouteNmea(std::string_view keyword, std::string_view line)
{
    if (containsAny(keyword, {"$GPTTF", "$GNTTF", "$GLTTF"}))
        return NmeaRoute::Ttf;
    if (containsAny(keyword, {"$GPGGA", "$GNGGA", "$GLGGA"}))
        return NmeaRoute::Gga;
    if (contains(keyword, "$GPGSV"))
        return NmeaRoute::GsvGps;
    if (contains(keyword, "$GLGSV"))
        return NmeaRoute::GsvGlonass;
    if (contains(keyword, "$GPGSA"))
        return NmeaRoute::GsaGps;
    if (contains(keyword, "$GLGSA"))
        return NmeaRoute::GsaGlonass;
    if (contains(keyword, "$GNGSA"))
        return GnGsaFirstPrn(line) > 60 ? NmeaRoute::GsaGlonass : NmeaRoute::GsaGps;
    if (containsAny(keyword, {"$GPRMC", "$GNRMC", "$GLRMC"}))
        return NmeaRoute::Rmc;
    return NmeaRoute::LogOnly;
}

std::string_view Keyword(std::string_view line)
{
    return line.substr(0, line.find(','));
}

} // namespace satview

using namespace satview;

void GpsTestModel::HandleLine(std::string_view keyword, std::string_view line,
                              const std::function<void(std::string_view)>& log)
{
    const NmeaRoute route = RouteNmea(keyword, line);
    if (route == NmeaRoute::Ttf) {
        // Taken unchecked, CR LF included.
        const std::size_t comma = line.find(',');
        m_ttfText = comma == std::string_view::npos ? std::string() : std::string(line.substr(comma + 1));
        m_ttfEnabled = true;
        return;
    }
    if (log)
        log(line);
    switch (route) {
    case NmeaRoute::Gga: m_gga.Parse(line); break;
    case NmeaRoute::GsvGps: m_gsv[kGps].Parse(line); break;
    case NmeaRoute::GsvGlonass: m_gsv[kGlonass].Parse(line); break;
    case NmeaRoute::GsaGps: m_gsa[kGps].Parse(line); break;
    case NmeaRoute::GsaGlonass: m_gsa[kGlonass].Parse(line); break;
    case NmeaRoute::Rmc: m_rmc.Parse(line); break;
    case NmeaRoute::Ttf:
    case NmeaRoute::LogOnly: break;
    }
}

std::vector<Marker> GpsTestModel::Markers() const
{
    std::vector<Marker> markers;
    for (int system : {kGps, kGlonass}) {
        const CGsvRecord& gsv = m_gsv[system];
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
            SignalRow& row = rows[i];
            (system == kGlonass ? row.glonassPrn : row.gpsPrn) = std::to_string(s.m_nPrn);
            (system == kGlonass ? row.glonassSnr : row.gpsSnr) = s.m_nSnr;
        }
    }
    return rows;
}
