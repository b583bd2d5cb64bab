#pragma once
// The last accepted GSA sentence of one system: fix type and satellites used.
#include "nmea/NmeaChecksum.h"

#include <string>
#include <string_view>

class CGsaRecord {
public:
    static constexpr int kPrnCount = 12;

    CGsaRecord() { Reset(); }
    virtual ~CGsaRecord() = default;

    void Parse(std::string_view sentence);
    std::string GetField(int n) const;
    void Reset();

    CNmeaChecksum m_Checksum;
    std::string m_szSentence;
    int m_nMode = 0;
    int m_nFixType = 0;
    int m_nPrn[kPrnCount] = {};
    double m_dPdop = 0.0;
    double m_dHdop = 0.0;
    double m_dVdop = 0.0;
};
