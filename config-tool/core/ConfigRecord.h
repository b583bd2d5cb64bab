#pragma once
// The tool's one in-memory copy of the tracker configuration, plus what the
// request dialogs put on the line (admin code, device ID = field 10, history
// dates and times, port-control id and value) and the last &CONFSQ sent.
//
// Owned by the UI thread: only the UI thread reads or writes it. The receive
// thread parses a reply into a value object and hands that to the UI thread,
// which applies it here.
#include "core/FieldCodeTable.h"

#include <array>
#include <cstddef>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace tarvik {

using AreaTexts = std::array<std::array<std::string, 2>, kGeofenceAreaCount>;  // [area][corner]

struct ConfigRecord {
    bool m_bLoadedFromFile = false;       // a configuration file was read
    bool m_bReceivedFromTracker = false;  // an &CONFGR reply was parsed
    std::string m_strFixedField;          // "2" after the admin code of READ and WRITE
    std::string m_strAdminCode;           // AdminCode, field 150

    int m_nGeoFenceInOut = 0;        // field 71 as a number
    int m_nGeoFenceValidNumber = 0;  // field 72 as a number; only 0..10 areas exist
    // Corner 0: the up part's latitude and the right part's longitude;
    // corner 1: the down part's latitude and the left part's longitude.
    AreaTexts m_strAreaLatitude;
    AreaTexts m_strAreaLongitude;
    AreaTexts m_strAreaNorthSouth;
    AreaTexts m_strAreaEastWest;

    // The history log request.
    std::string m_strHistStartTime;
    std::string m_strHistStopTime;
    std::string m_strHistStartDate;
    std::string m_strHistStopDate;

    // The last port-control request.
    std::string m_strControlId;
    std::string m_strControlValue;

    std::string m_strLastConfsq;  // the last &CONFSQ line sent, CR LF included

    // One text per row of kFieldCodeTable (field 150 lives in m_strAdminCode,
    // the area rows in the arrays above).
    std::array<std::string, kFieldCodeTable.size()> m_fields;

    bool operator==(const ConfigRecord&) const = default;

    // The text of a field; throws std::out_of_range for a code the table does not list.
    std::string& field(int code) { return m_fields[rowIndex(code)]; }
    const std::string& field(int code) const { return m_fields[rowIndex(code)]; }

    std::string& deviceId() { return field(10); }
    const std::string& deviceId() const { return field(10); }

    // The areas that exist: the count clamped to 0..10.
    int validAreaCount() const
    {
        if (m_nGeoFenceValidNumber < 0)
            return 0;
        return m_nGeoFenceValidNumber > kGeofenceAreaCount ? kGeofenceAreaCount : m_nGeoFenceValidNumber;
    }

    static std::size_t rowIndex(int code)
    {
        if (code >= 0 && code <= kMaxFieldCode && code != kGeofenceAreaCode && code != 150
            && kRowOfCode[static_cast<std::size_t>(code)] >= 0)
            return static_cast<std::size_t>(kRowOfCode[static_cast<std::size_t>(code)]);
        throw std::out_of_range("no configuration field " + std::to_string(code));
    }
};

// The program's one record (UI thread only).
extern ConfigRecord g_ConfigRecord;

// What WRITE or FILE SAVE works from: the record as it stood when the button was
// pressed with the controls gathered into it, and what gathering them has to
// report. Taken before any box opens, so a reply applied while one is open
// cannot change what goes out.
struct GatheredConfig {
    ConfigRecord record;
    std::vector<std::string> reports;
};

// Copies the fields that have a control (ControlsToRecord's set) from `from`.
void copyControlFields(ConfigRecord& to, const ConfigRecord& from);

} // namespace tarvik
