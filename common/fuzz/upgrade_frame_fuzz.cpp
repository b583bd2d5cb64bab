// The upgrade frame encoder and the reply/request readers on arbitrary input:
// no crash, no frame beyond the tracker's buffer, and every built frame ends
// in its own checksum.
#include "upgrade/UpgradeFrame.h"

#include <cstdint>
#include <cstdlib>
#include <string_view>

using namespace upgrade;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const int status = updasrStatus(text);
    if (status < 0 || status > 9)
        std::abort();
    (void)updasqRequestedName(text);

    if (size < 4)
        return 0;
    // Cut the input into admin code, device ID and payload.
    const std::size_t a = data[0] % (size - 3), d = data[1] % (size - 3 - a);
    const std::string_view rest = text.substr(4);
    const std::string_view admin = rest.substr(0, a), device = rest.substr(a, d);
    const std::string_view payload = rest.substr(a + d);
    const std::span<const std::uint8_t> bytes(reinterpret_cast<const std::uint8_t*>(payload.data()), payload.size());
    const FrameBuild frames[] = {
        buildDataFrame(admin, device, bytes.first(std::min<std::size_t>(bytes.size(), data[2] * 8u))),
        buildFileNameFrame(admin, device, payload),
        buildFileInfoFrame(admin, device, static_cast<std::uint32_t>(data[3]) * 4000u, payload),
    };
    for (const auto& f : frames) {
        if (!f.ok()) {
            if (!f.bytes.empty())
                std::abort();
            continue;
        }
        const auto& b = f.bytes;
        if (b.size() > kMaxFrameBytes || b.size() < 16 || b[b.size() - 2] != '\r' || b.back() != '\n')
            std::abort();
        const std::uint8_t sum = xorChecksum(std::span(b).first(b.size() - 5));
        if (byteToHex(sum) != std::string(b.end() - 4, b.end() - 2))
            std::abort();
    }
    return 0;
}
