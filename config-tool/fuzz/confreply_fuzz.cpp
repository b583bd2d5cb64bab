// Arbitrary lines as &CONFGR and &CONFSR replies: no crash, no read outside
// the line or the record, and the record stays usable for the next write.
#include "core/ConfigChecks.h"
#include "core/ConfigExchange.h"

#include <cstdint>
#include <string>

using namespace tarvik;

namespace {

// A real &CONFSQ line to compare replies with.
const std::string& sentLine()
{
    static const std::string line = [] {
        ConfigRecord r;
        r.m_strAdminCode = "ADM1234";
        r.field(26) = "150";
        r.field(27) = "151";
        return buildConfsq(r);
    }();
    return line;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size < 2)
        return 0;
    const std::string line(reinterpret_cast<const char*>(data + 2), size - 2);
    ConfigRecord record;
    switch (data[0] % 3) {
    case 0: {  // &CONFGR, with the box state and area count of the record before it
        const int areaCount = static_cast<int>(static_cast<std::int8_t>(data[1]));
        record.m_nGeoFenceValidNumber = areaCount;
        applyParsedConfig(record, parseConfgr(line, data[0] & 4, areaCount));
        (void)checkConfigRecord(record);
        (void)buildConfsq(record);
        break;
    }
    case 1:  // &CONFSR against what was sent
        applyParsedConfig(record, parseConfsrProducts(sentLine(), line));
        (void)confsrEchoAgrees(sentLine(), line);
        break;
    default:  // the input as the line that was sent
        applyParsedConfig(record, parseConfsrProducts(line, sentLine()));
        (void)confsqEcho(line);
        break;
    }
    return 0;
}
