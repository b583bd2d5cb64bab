/*
 * Builds the geofence dialog's opening state from the record: the area count, the In/Out choice,
 * the coordinate texts and each hemisphere combo's index. It also collects one report for each
 * hemisphere text the combos cannot show.
 */
#include "core/GeofenceView.h"

#include <algorithm>

namespace tarvik {

GeofenceView openGeofence(const ConfigRecord& r)
{
    GeofenceView v;
    // An unloaded record gives the default view: no areas and In_Area.
    if (!r.m_bLoadedFromFile && !r.m_bReceivedFromTracker)
        return v;
    v.areaCount = std::clamp(r.m_nGeoFenceValidNumber, 0, kGeofenceAreaCount);
    // Any field 71 other than exactly "0", an empty one included, selects Out_Area.
    v.inOut = r.field(71) == "0" ? 0 : 1;
    for (std::size_t k = 0; k < static_cast<std::size_t>(v.areaCount); ++k)
        for (std::size_t c = 0; c < 2; ++c) {
            v.latitude[k][c] = r.m_strAreaLatitude[k][c];
            v.longitude[k][c] = r.m_strAreaLongitude[k][c];
            const std::string& ns = r.m_strAreaNorthSouth[k][c];
            // An unknown hemisphere text leaves that combo at 0 ("N" or "E") and adds a report.
            // Each corner is checked on its own, so one area can add up to four reports.
            if (ns == "N" || ns == "S")
                v.northSouth[k][c] = ns == "S";
            else
                v.reports.emplace_back(kInvalidLatitudeHemisphere);
            const std::string& ew = r.m_strAreaEastWest[k][c];
            if (ew == "E" || ew == "W")
                v.eastWest[k][c] = ew == "W";
            else
                v.reports.emplace_back(kInvalidLongitudeHemisphere);
        }
    return v;
}

} // namespace tarvik
