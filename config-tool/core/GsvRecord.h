#pragma once
// Satellites in view of one system, collected from the messages of a GSV cycle.
#include "nmea/NmeaChecksum.h"

#include <string>
#include <string_view>

struct GsvSatellite {
    int m_nPrn = 0;
    int m_nElevation = 0;
    int m_nAzimuth = 0;
    int m_nSnr = 0;  // 0: not tracked
};

class CGsvRecord {
public:
    static constexpr int kSlotCount = 12;

    CGsvRecord() { Reset(); }
    virtual ~CGsvRecord() = default;

    void Parse(std::string_view sentence);
    std::string GetField(int n) const;
    void Reset();

    CNmeaChecksum m_Checksum;
    std::string m_szSentence;
    int m_nSatellitesInView = 0;  // as received; may exceed the slots
    GsvSatellite m_Satellites[kSlotCount];
};
