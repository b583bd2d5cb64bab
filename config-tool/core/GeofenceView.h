#pragma once
// What the geofence dialog shows when it opens, taken from the record.
#include "core/GeofenceResult.h"

#include <string>
#include <vector>

namespace tarvik {

inline constexpr std::string_view kInvalidLatitudeHemisphere = "Invalid latitude in combobox control.\n";
inline constexpr std::string_view kInvalidLongitudeHemisphere = "Invalid longitude in combobox control.\n";

struct GeofenceView {
    int areaCount = 0;  // the count item selected, 0..10 (areas 0..areaCount-1 enabled)
    int inOut = 0;      // 0 In_Area, 1 Out_Area
    AreaTexts latitude, longitude;
    // The hemisphere each combo selects: 0 ("N"/"E") or 1 ("S"/"W").
    std::array<std::array<int, 2>, kGeofenceAreaCount> northSouth{}, eastWest{};
    std::vector<std::string> reports;  // one per hemisphere text the combos cannot show
};

// With neither load flag set the dialog starts empty with In_Area. Otherwise it
// shows the record's count (clamped to the ten areas), In_Area when field 71 is
// exactly "0", and the texts of the areas below the count.
GeofenceView openGeofence(const ConfigRecord& record);

} // namespace tarvik
