/*
 * Collects satellites from GSV sentences into twelve slots. Each accepted sentence writes its up
 * to four satellites into the slots its message number selects. Slots filled by other messages of
 * the cycle stay until Reset. A sentence with an empty message field replaces only m_szSentence,
 * because that is stored before the check.
 */
#include "core/GsvRecord.h"

#include "core/NmeaFields.h"
#include "core/TextInt.h"

void CGsvRecord::Reset()
{
    m_nSatellitesInView = 0;
    for (GsvSatellite& s : m_Satellites)
        s = GsvSatellite{};
}

void CGsvRecord::Parse(std::string_view sentence)
{
    if (!nmea::Acceptable(sentence))
        return;
    m_szSentence = std::string(sentence.substr(0, sentence.find('\0')));
    const nmea::Fields field(m_szSentence);

    const std::string_view message = field[2];
    if (message.empty())
        return;
    const long long m = tarvik::toIntSaturating(message);
    m_nSatellitesInView = tarvik::toIntSaturating(field[3]);

    // 64-bit so that huge message numbers or counts cannot overflow.
    const long long inView = m_nSatellitesInView;
    const long long first = 4 * (m - 1);
    // Message m covers satellites 4(m-1) to 4m-1. With 10 in view, messages 1 and 2 give 4 each
    // and message 3 gives first 8 and count 2; a negative count writes nothing.
    const long long count = inView >= 4 * m ? 4 : inView - first;
    for (long long i = 0; i < count && i < 4; ++i) {
        const long long slot = first + i;
        if (slot < 0 || slot >= kSlotCount)
            continue;  // only twelve slots: other satellites are skipped
        // Satellite i of the message sits in fields 4+4i to 7+4i: PRN, elevation, azimuth, SNR.
        const int base = 4 + 4 * static_cast<int>(i);
        GsvSatellite& s = m_Satellites[slot];
        s.m_nPrn = tarvik::toIntSaturating(field[base]);
        s.m_nElevation = tarvik::toIntSaturating(field[base + 1]);
        s.m_nAzimuth = tarvik::toIntSaturating(field[base + 2]);
        s.m_nSnr = tarvik::toIntSaturating(field[base + 3]);
    }
}

std::string CGsvRecord::GetField(int n) const
{
    return nmea::GetField(m_szSentence, n);
}
