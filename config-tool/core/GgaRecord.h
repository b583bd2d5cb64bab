/*
 * Keeps the last accepted GGA sentence with its time, position, hemispheres, fix quality,
 * satellite count, HDOP and altitude. Parse fills the fields from one sentence, and GetField reads
 * any field of the stored text.
 */
#pragma once
// The last accepted GGA sentence (position fix) and its fields.
#include "nmea/NmeaChecksum.h"

#include <string>
#include <string_view>

class CGgaRecord {
public:
    // These capacities are what Parse hands to nmea::Bounded for the time, latitude and longitude
    // texts.
    static constexpr std::size_t kTimeCapacity = 10;
    static constexpr std::size_t kLatitudeCapacity = 9;
    static constexpr std::size_t kLongitudeCapacity = 10;

    virtual ~CGgaRecord() = default;

    void Parse(std::string_view sentence);
    std::string GetField(int n) const;

    CNmeaChecksum m_Checksum;
    std::string m_szSentence;
    std::string m_szTime;
    std::string m_szLatitude;
    // Holds 0 until a sentence carries N or S. m_cEastWest below works the same way with E and W.
    char m_cNorthSouth = 0;
    std::string m_szLongitude;
    char m_cEastWest = 0;
    int m_nFixQuality = 0;
    int m_nSatellitesUsed = 0;
    double m_dHdop = 0.0;
    double m_dAltitude = 0.0;
};
