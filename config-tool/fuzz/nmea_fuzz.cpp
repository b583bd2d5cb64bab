// Arbitrary bytes as a received line, fed to all four NMEA records and to the
// satellite view's model; every member must stay within its capacity.
#include "core/GpsTestModel.h"
#include "core/NmeaFields.h"

#include <cstdint>
#include <cstdlib>
#include <string>

namespace {

void require(bool ok)
{
    if (!ok)
        std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    std::string line(reinterpret_cast<const char*>(data), size);
    // Half the inputs get a correct checksum so that the field parsers are reached.
    if (!line.empty() && (line[0] & 1)) {
        const std::size_t star = line.find('*');
        std::string body = line.substr(1, star == std::string::npos ? std::string::npos : star - 1);
        unsigned char x = 0;
        for (char c : body) {
            if (c == '\r' || c == '\n' || c == '\0')
                break;
            x ^= static_cast<unsigned char>(c);
        }
        static const char hex[] = "0123456789ABCDEF";
        line = "$" + body + "*" + hex[x >> 4] + hex[x & 15] + "\r\n";
    }

    CGgaRecord gga;
    CGsaRecord gsa;
    CGsvRecord gsv;
    CRmcRecord rmc;
    gga.Parse(line);
    gsa.Parse(line);
    gsv.Parse(line);
    rmc.Parse(line);
    require(gga.m_szTime.size() <= CGgaRecord::kTimeCapacity);
    require(gga.m_szLatitude.size() <= CGgaRecord::kLatitudeCapacity);
    require(gga.m_szLongitude.size() <= CGgaRecord::kLongitudeCapacity);
    require(rmc.m_szDate.size() <= CRmcRecord::kDateCapacity);
    require(rmc.m_szMagneticVariation.size() <= CRmcRecord::kMagneticVariationCapacity);
    require(gsv.m_szSentence.size() < nmea::kMaxSentenceLength);
    for (int n = 0; n < 30; ++n)
        require(gga.GetField(n).size() <= nmea::kMaxFieldLength);

    GpsTestModel model;
    for (NmeaRecord r : {NmeaRecord::Gga, NmeaRecord::GpsGsv, NmeaRecord::GlonassGsv, NmeaRecord::GpsGsa,
                         NmeaRecord::GlonassGsa, NmeaRecord::Rmc})
        model.ParseSentence(r, line);
    for (const auto& m : model.Markers())
        require(m.centre.x >= -200 && m.centre.x <= 500);
    (void)model.SignalRows();
    return 0;
}
