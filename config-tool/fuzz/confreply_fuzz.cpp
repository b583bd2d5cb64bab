// Arbitrary lines as &CONFGR and &CONFSR replies: no crash, no read outside
// the line or the record, and the record stays usable for the next write.
#include "core/ConfigChecks.h"
#include "core/ConfigExchange.h"

#include <cstdint>
#include <string>

using namespace tarvik;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size < 2)
        return 0;
    const bool boxChecked = data[0] & 1;
    const int areaCount = static_cast<int>(static_cast<std::int8_t>(data[1]));
    const std::string line(reinterpret_cast<const char*>(data + 2), size - 2);

    ConfigRecord record;
    record.m_nGeoFenceValidNumber = areaCount;
    const ParsedConfig parsed = parseConfgr(line, boxChecked, areaCount);
    applyParsedConfig(record, parsed);
    (void)checkConfigRecord(record);

    // The reply to a write: against a real line sent, and with the input as what was sent.
    record.m_strAdminCode = "ADM1234";
    const std::string sent = buildConfsq(record);
    applyParsedConfig(record, parseConfsrProducts(sent, line));
    applyParsedConfig(record, parseConfsrProducts(line, line));
    (void)confsrEchoAgrees(line, sent);
    (void)confsqEcho(line);
    (void)buildConfsq(record);
    return 0;
}
