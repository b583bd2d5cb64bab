/*
 * Fills the GSA record from one sentence. Parse drops any sentence that fails nmea::Acceptable and
 * leaves every member unchanged. Otherwise it keeps the text up to any NUL for GetField, splits
 * that text once into fields, and reads the mode, fix type, twelve PRNs and three DOP values.
 */
#include "core/GsaRecord.h"

#include "core/NmeaFields.h"
#include "core/TextInt.h"

void CGsaRecord::Reset()
{
    m_nMode = 0;
    m_nFixType = 0;
    for (int& prn : m_nPrn)
        prn = 0;
    m_dPdop = m_dHdop = m_dVdop = 0.0;
}

void CGsaRecord::Parse(std::string_view sentence)
{
    if (!nmea::Acceptable(sentence))
        return;
    m_szSentence = std::string(sentence.substr(0, sentence.find('\0')));
    const nmea::Fields field(m_szSentence);

    const std::string_view mode = field[1];
    // 'M' gives 1 and 'A' gives 2; an empty field or any other letter gives 0.
    m_nMode = mode.empty() ? 0 : mode[0] == 'M' ? 1 : mode[0] == 'A' ? 2 : 0;
    const std::string_view fix = field[2];
    if (!fix.empty() && fix[0] >= '1' && fix[0] <= '3')
        m_nFixType = fix[0] - '0';  // any other value keeps the last fix type
    // Fields 3 to 14 hold the twelve PRNs, so the DOP values follow at 15 to 17.
    for (int i = 0; i < kPrnCount; ++i)
        m_nPrn[i] = tarvik::toIntSaturating(field[3 + i]);
    m_dPdop = nmea::ToDouble(field[15]);
    m_dHdop = nmea::ToDouble(field[16]);
    m_dVdop = nmea::ToDouble(field[17]);
}

std::string CGsaRecord::GetField(int n) const
{
    return nmea::GetField(m_szSentence, n);
}
