#pragma once
// What the geofence dialog hands back on OK, and how it lands in the record.
#include "core/ConfigRecord.h"

#include <string>

namespace tarvik {

struct GeofenceResult {
    int inOut = 0;      // 0 or 1
    int areaCount = 0;  // areas 0..areaCount-1 are valid
    AreaTexts latitude, longitude, northSouth, eastWest;
};

// Copies the valid areas (never more than ten), the In/Out choice and the count
// into the record; field 72 becomes the count, field 71 "0" or "1" (any other
// In/Out leaves it). Later areas and field 70 are not touched.
void applyGeofenceResult(ConfigRecord& record, const GeofenceResult& result);

enum class GeofencePart { Latitude, NorthSouth, Longitude, EastWest };

// Areas and their parts as the dialog labels them, whatever counts from 0:
// area 0 is "Area 1"; corner 1 of its longitude is "Area 1 LONG 2", and that
// corner's hemisphere "Area 1 LONG 2 E/W".
std::string geofenceAreaName(int area);
std::string geofencePartName(int area, GeofencePart part, int corner);

} // namespace tarvik
