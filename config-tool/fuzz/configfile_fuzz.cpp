// Arbitrary bytes read as a configuration file: no crash, no read outside the
// record, and whatever was read saves and reads back to the same record.
#include "core/ConfigChecks.h"
#include "core/ConfigFile.h"

#include <cstdint>
#include <cstdlib>
#include <string>

using namespace tarvik;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size == 0 || size > kMaxConfigFileSize)
        return 0;
    std::string text(reinterpret_cast<const char*>(data + 1), size - 1);
    text.resize(text.find('\0') == std::string::npos ? text.size() : text.find('\0'));
    const bool boxChecked = data[0] & 1;

    ConfigRecord record;
    const ParsedConfig parsed = parseFileText(text, boxChecked);
    applyParsedConfig(record, parsed);
    (void)checkConfigRecord(record);
    (void)separatorFault(record, false);

    const std::string saved = buildFileText(record);
    const bool flagPlain = record.field(70) == "0" || record.field(70) == "1";
    if (flagPlain && record.m_nGeoFenceValidNumber >= 0 && record.m_nGeoFenceValidNumber <= kGeofenceAreaCount
        && !separatorFault(record, false)) {
        ConfigRecord again = record;
        applyParsedConfig(again, parseFileText(saved, false));
        (void)buildFileText(again);
        if (!(again == record))
            std::abort();
    }
    return 0;
}
