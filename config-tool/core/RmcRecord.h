/*
 * Holds the fields of the last RMC sentence that Parse accepted, each at a zero-like default until
 * then, with the raw sentence kept for GetField.
 */
#pragma once
// The last accepted RMC sentence (recommended minimum data).
#include "nmea/NmeaChecksum.h"

#include <string>
#include <string_view>

class CRmcRecord {
public:
    // Limits passed to nmea::Bounded for each text field of the sentence.
    static constexpr std::size_t kTimeCapacity = 10;
    static constexpr std::size_t kLatitudeCapacity = 9;
    static constexpr std::size_t kLongitudeCapacity = 10;
    static constexpr std::size_t kDateCapacity = 6;
    static constexpr std::size_t kMagneticVariationCapacity = 1;

    virtual ~CRmcRecord() = default;

    void Parse(std::string_view sentence);
    std::string GetField(int n) const;

    CNmeaChecksum m_Checksum;
    std::string m_szSentence;
    std::string m_szTime = "000000";
    char m_cStatus = 'V';
    std::string m_szLatitude = "0000.0000";
    char m_cNorthSouth = 'N';
    std::string m_szLongitude = "00000.0000";
    char m_cEastWest = 'W';
    double m_dSpeed = 0.0;
    double m_dCourse = 0.0;
    std::string m_szDate = "000000";
    std::string m_szMagneticVariation;
    // Stays 0 until a sentence with mode A, D or E arrives.
    char m_cMode = 0;
};
