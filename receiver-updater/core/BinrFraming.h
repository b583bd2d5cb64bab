#pragma once
// BINR DLE framing: 0x10, the packet (id first) with every 0x10 doubled, 0x10 0x03.
// Pure code over bytes, no I/O.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <span>
#include <vector>

namespace omsley {

// The framed packet, or nothing (empty) when the packet is empty or its stuffed
// bytes would exceed 509, so that a frame never exceeds MaxPacket bytes.
std::vector<std::uint8_t> FrameBinr(std::span<const std::uint8_t> packet);

// Cuts packets out of a byte stream fed in chunks of any size.
// Out of a frame, a 0x10 followed (after any 0x10/0x03/0xFF) by another byte
// starts a frame with that byte as the packet id. Inside a frame, 0x10 0x10 is one
// data byte and 0x10 0x03 ends the frame; 0x10 followed by anything else is a
// framing error: the frame is dropped and that byte starts a new one (0xFF or
// 0x03 cannot, so the parser hunts again). A frame that reaches MaxPacket content
// bytes is dropped. Ids 0x10, 0x03 and 0xFF can be sent but never received.
class BinrDeframer {
public:
    using PacketHandler = std::function<void(std::span<const std::uint8_t> packet)>;

    // Calls onPacket for every frame the bytes complete (id included, never empty).
    void Feed(std::span<const std::uint8_t> bytes, const PacketHandler& onPacket);
    // Leaves the frame state (the marker of a seen 0x10 too).
    void Reset();
    bool InFrame() const { return m_inFrame; }

private:
    void StartFrame(std::uint8_t id);
    void Append(std::uint8_t byte);

    bool m_inFrame = false;
    bool m_dleSeen = false;     // out of a frame: a 0x10 came since the last frame
    bool m_dlePending = false;  // in a frame: the last byte was an unpaired 0x10
    std::vector<std::uint8_t> m_payload;
};

} // namespace omsley
