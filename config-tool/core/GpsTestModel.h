#pragma once
// What the satellite view shows, without any widget: the NMEA records, the
// sky-plot geometry and colours, the grid rows and the time-to-first-fix text.
// The line dispatcher decides which record a sentence goes to.
#include "core/DialogHandlers.h"
#include "core/GgaRecord.h"
#include "core/GsaRecord.h"
#include "core/GsvRecord.h"
#include "core/RmcRecord.h"

#include <array>
#include <string>
#include <string_view>
#include <vector>

namespace satview {

enum System { kGps = 0, kGlonass = 1 };

struct Point {
    int x = 0;
    int y = 0;
    bool operator==(const Point&) const = default;
};

struct Rgb {
    int r = 0;
    int g = 0;
    int b = 0;
    bool operator==(const Rgb&) const = default;
};

inline constexpr Rgb kUnusedColour{255, 0, 0};
inline constexpr Rgb kUsedColour{4, 254, 4};
inline constexpr Rgb kNoSignalColour{198, 198, 198};

inline constexpr int kPlotSize = 300;
inline constexpr int kRows = 12;
inline constexpr int kMarkerRadius = 9;

inline constexpr std::string_view kWarmStart = "$PORST,W*31\r\n";
inline constexpr std::string_view kFactoryStart = "$PORST,F*20\r\n";

// Marker centre in a plot of the given size: zenith in the middle, the horizon
// on a circle, north up, east right.
Point SatellitePosition(int elevation, int azimuth, int plotWidth = kPlotSize, int plotHeight = kPlotSize);

// Green when the system has a fix and the satellite is among the first
// min(used, 12) of its used list; grey without signal; red otherwise.
Rgb SatelliteColour(int prn, int snr, const CGsaRecord& gsa, int satellitesUsed);

struct SignalRow {
    std::string glonassPrn;  // column 0
    double glonassSnr = 0;   // column 1
    std::string gpsPrn;      // column 2
    double gpsSnr = 0;       // column 3
    bool operator==(const SignalRow&) const = default;
};

struct Marker {
    int prn = 0;
    Point centre;
    Rgb colour;
};

} // namespace satview

class GpsTestModel {
public:
    // A time-to-first-fix line's text after its first comma, taken unchecked.
    void SetTtfText(std::string_view text);
    void ParseSentence(NmeaRecord record, std::string_view line);

    // After a restart sentence was sent: the time-to-first-fix edit is disabled
    // until the next report.
    void RestartSent() { m_ttfEnabled = false; }

    const std::string& TtfText() const { return m_ttfText; }
    bool TtfEnabled() const { return m_ttfEnabled; }

    // GPS first, then GLONASS; at most 12 per system.
    std::vector<satview::Marker> Markers() const;
    std::array<satview::SignalRow, satview::kRows> SignalRows() const;

    CGgaRecord m_gga;
    CGsaRecord m_gsa[2];  // [0] GPS, [1] GLONASS
    CGsvRecord m_gsv[2];
    CRmcRecord m_rmc;

private:
    std::string m_ttfText;
    bool m_ttfEnabled = true;  // as edit 1070 starts; a restart disables it
};
