/*
 * Wraps one packet in a DLE frame for sending. In the other direction, a byte-at-a-time state
 * machine unstuffs received frames and hands each complete packet to a callback. The deframer's
 * three flags and its payload persist between Feed calls, so a frame may span any number of
 * chunks. StartFrame and Reset set all of that state at once.
 */
#include "core/BinrFraming.h"

#include "core/PacketTypeU.h"

namespace omsley {

namespace {
constexpr std::size_t MaxStuffed = MaxPacket - 3;  // the DLE in front, DLE ETX behind
}

std::vector<std::uint8_t> FrameBinr(std::span<const std::uint8_t> packet)
{
    std::vector<std::uint8_t> frame;
    if (packet.empty())
        return frame;
    frame.reserve(packet.size() * 2 + 3);
    frame.push_back(Dle);
    for (std::uint8_t b : packet) {
        frame.push_back(b);
        if (b == Dle)
            frame.push_back(Dle);
    }
    // frame.size() - 1 counts the stuffed bytes after the opening DLE; e.g. packet {0x10, 0x20}
    // gives DLE 10 10 20, three stuffed bytes, checked before the two closing bytes are added.
    if (frame.size() - 1 > MaxStuffed)
        return {};
    frame.push_back(Dle);
    frame.push_back(Etx);
    return frame;
}

void BinrDeframer::Reset()
{
    m_inFrame = false;
    m_dleSeen = false;
    m_dlePending = false;
    m_payload.clear();
}

void BinrDeframer::StartFrame(std::uint8_t id)
{
    m_inFrame = true;
    m_dleSeen = false;
    m_dlePending = false;
    m_payload.clear();
    m_payload.push_back(id);
}

void BinrDeframer::Append(std::uint8_t byte)
{
    // The payload keeps at most MaxPacket - 1 bytes; the byte that would make MaxPacket ends the
    // frame instead.
    if (m_payload.size() + 1 >= MaxPacket) {
        // Too long for any packet: drop it and hunt for the next frame.
        Reset();
        return;
    }
    m_payload.push_back(byte);
}

void BinrDeframer::Feed(std::span<const std::uint8_t> bytes, const PacketHandler& onPacket)
{
    for (std::uint8_t b : bytes) {
        if (!m_inFrame) {
            // Every DLE out of a frame sets m_dleSeen, so after a run of DLEs the next other byte
            // can still open a frame.
            if (b == Dle)
                m_dleSeen = true;
            else if (m_dleSeen && b != Etx && b != 0xFF)
                StartFrame(b);
            continue;
        }
        if (!m_dlePending) {
            if (b == Dle)
                m_dlePending = true;
            else
                Append(b);
            continue;
        }
        m_dlePending = false;
        if (b == Dle) {
            Append(Dle);
        } else if (b == Etx) {
            // The payload is swapped out before Reset clears it, and the callback runs last, so
            // the deframer is already idle when onPacket runs.
            std::vector<std::uint8_t> packet;
            packet.swap(m_payload);
            Reset();
            onPacket(packet);
        } else {
            // A lost or stray byte: the frame is broken; this byte may open the next.
            Reset();
            if (b != 0xFF)
                StartFrame(b);
        }
    }
}

} // namespace omsley
