/*
 * Parses one RMC sentence into the record's fields, keeping the sentence text so GetField can read
 * any field later. A sentence that nmea::Acceptable rejects leaves every field as it was.
 */
#include "core/RmcRecord.h"

#include "core/NmeaFields.h"

void CRmcRecord::Parse(std::string_view sentence)
{
    if (!nmea::Acceptable(sentence))
        return;
    // Only the part before the first NUL is stored, so every field below and every later GetField
    // comes from that part alone.
    m_szSentence = std::string(sentence.substr(0, sentence.find('\0')));
    const nmea::Fields field(m_szSentence);

    m_szTime = nmea::Bounded(field[1], kTimeCapacity);
    const std::string_view status = field[2];
    // Any status other than a leading 'A', empty included, becomes 'V'.
    m_cStatus = !status.empty() && status[0] == 'A' ? 'A' : 'V';
    m_szLatitude = nmea::Bounded(field[3], kLatitudeCapacity);
    const std::string_view ns = field[4];
    // Hemisphere and mode letters change only on a known letter; an empty or unknown one keeps the
    // previous value, unlike status.
    if (!ns.empty() && (ns[0] == 'N' || ns[0] == 'S'))
        m_cNorthSouth = ns[0];
    m_szLongitude = nmea::Bounded(field[5], kLongitudeCapacity);
    const std::string_view ew = field[6];
    if (!ew.empty() && (ew[0] == 'E' || ew[0] == 'W'))
        m_cEastWest = ew[0];
    m_dSpeed = nmea::ToDouble(field[7]);
    m_dCourse = nmea::ToDouble(field[8]);
    m_szDate = nmea::Bounded(field[9], kDateCapacity);
    m_szMagneticVariation = nmea::Bounded(field[10], kMagneticVariationCapacity);
    const std::string_view mode = field[11];
    if (!mode.empty() && (mode[0] == 'A' || mode[0] == 'D' || mode[0] == 'E'))
        m_cMode = mode[0];
}

std::string CRmcRecord::GetField(int n) const
{
    return nmea::GetField(m_szSentence, n);
}
