/*
 * Moves the geofence dialog's OK result into the configuration record, and builds the labels the
 * dialog shows for areas and their corners. applyGeofenceResult copies only a clamped number of
 * areas but stores the count as given. geofencePartName builds on geofenceAreaName, so areas and
 * corners are both numbered from 1.
 */
#include "core/GeofenceResult.h"

#include <algorithm>

namespace tarvik {

void applyGeofenceResult(ConfigRecord& r, const GeofenceResult& g)
{
    // The clamp keeps the loop inside the ten area arrays. The stored count and field 72 below
    // take g.areaCount unclamped, so a count of 12 copies ten areas but records 12.
    const int areas = std::clamp(g.areaCount, 0, kGeofenceAreaCount);
    for (std::size_t i = 0; i < static_cast<std::size_t>(areas); ++i) {
        r.m_strAreaLatitude[i] = g.latitude[i];
        r.m_strAreaLongitude[i] = g.longitude[i];
        r.m_strAreaNorthSouth[i] = g.northSouth[i];
        r.m_strAreaEastWest[i] = g.eastWest[i];
    }
    r.m_nGeoFenceInOut = g.inOut;
    r.m_nGeoFenceValidNumber = g.areaCount;
    r.field(72) = std::to_string(g.areaCount);
    // Only 0 and 1 rewrite field 71. An inOut of 2 leaves the field's old text, while
    // m_nGeoFenceInOut already holds 2.
    if (g.inOut == 0 || g.inOut == 1)
        r.field(71) = std::to_string(g.inOut);
}

std::string geofenceAreaName(int area)
{
    return "Area " + std::to_string(area + 1);
}

std::string geofencePartName(int area, GeofencePart part, int corner)
{
    const bool latitude = part == GeofencePart::Latitude || part == GeofencePart::NorthSouth;
    // Area 0, Longitude, corner 1 gives "Area 1 LONG 2". EastWest then appends " E/W".
    std::string name = geofenceAreaName(area) + (latitude ? " LAT " : " LONG ") + std::to_string(corner + 1);
    if (part == GeofencePart::NorthSouth)
        name += " N/S";
    else if (part == GeofencePart::EastWest)
        name += " E/W";
    return name;
}

} // namespace tarvik
