/*
 * Parses one GGA sentence into the record's fields. A sentence that nmea::Acceptable refuses
 * returns at once and leaves every field as it was.
 */
#include "core/GgaRecord.h"

#include "core/NmeaFields.h"
#include "core/TextInt.h"

void CGgaRecord::Parse(std::string_view sentence)
{
    if (!nmea::Acceptable(sentence))
        return;
    // The copy stops at the first NUL, and GetField reads this same copy.
    m_szSentence = std::string(sentence.substr(0, sentence.find('\0')));
    const nmea::Fields field(m_szSentence);

    m_szTime = nmea::Bounded(field[1], kTimeCapacity);
    m_szLatitude = nmea::Bounded(field[2], kLatitudeCapacity);
    const std::string_view ns = field[3];
    // A hemisphere other than N or S keeps the previous letter, which is 0 before any sentence has
    // set one.
    if (!ns.empty() && (ns[0] == 'N' || ns[0] == 'S'))
        m_cNorthSouth = ns[0];
    m_szLongitude = nmea::Bounded(field[4], kLongitudeCapacity);
    const std::string_view ew = field[5];
    if (!ew.empty() && (ew[0] == 'E' || ew[0] == 'W'))
        m_cEastWest = ew[0];
    m_nFixQuality = tarvik::toIntSaturating(field[6]);
    m_nSatellitesUsed = tarvik::toIntSaturating(field[7]);
    m_dHdop = nmea::ToDouble(field[8]);
    m_dAltitude = nmea::ToDouble(field[9]);
}

// This reads the stored sentence, so a rejected sentence still leaves the last accepted one's
// fields readable.
std::string CGgaRecord::GetField(int n) const
{
    return nmea::GetField(m_szSentence, n);
}
