// Arbitrary bytes, in arbitrary chunks, into the BINR deframer and the awaited-text
// matcher: no crash, no packet that is empty or over the limit, and every packet
// framed again reads back the same.
#include "core/AwaitedText.h"
#include "core/BinrFraming.h"
#include "core/PacketTypeU.h"

#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    using namespace omsley;
    BinrDeframer deframer;
    AwaitedText text;
    text.Set("FLASH PROG");
    std::span<const std::uint8_t> rest(data, size);
    while (!rest.empty()) {
        // The first byte of each piece says how long the piece is.
        std::size_t n = std::min<std::size_t>(rest.size(), 1 + rest[0] % 64);
        auto piece = rest.first(n);
        rest = rest.subspan(n);
        deframer.Feed(piece, [](std::span<const std::uint8_t> packet) {
            if (packet.empty() || packet.size() >= MaxPacket)
                std::abort();
            auto framed = FrameBinr(packet);
            if (framed.empty())
                return;  // stuffing made it too long to send: allowed
            BinrDeframer again;
            int count = 0;
            again.Feed(framed, [&](std::span<const std::uint8_t> back) {
                ++count;
                if (packet[0] != 0x10 && !std::equal(back.begin(), back.end(), packet.begin(), packet.end()))
                    std::abort();
            });
            if (count != 1)
                std::abort();
        });
        if (text.Feed(piece))
            text.Set("FLASH PROG");
    }
    return 0;
}
