#pragma once
// Link constants shared by the port engine and the receiver client.
#include <cstdint>

namespace omsley {

inline constexpr int IdlePeriodMs = 36'000'000;      // a disarmed time-out is "parked" this long
inline constexpr int DefaultAnswerTimeoutMs = 2'500;
inline constexpr std::size_t MaxPacket = 512;          // receive payload limit; framed send limit

inline constexpr std::uint8_t Dle = 0x10;
inline constexpr std::uint8_t Etx = 0x03;

// BINR packet ids the updater sends and handles.
namespace binr {
inline constexpr std::uint8_t StopOutput = 0x0E;
inline constexpr std::uint8_t Identify1 = 0x26;
inline constexpr std::uint8_t Identify2 = 0x57;
inline constexpr std::uint8_t Identify3 = 0x1B;
inline constexpr std::uint8_t RestartId = 0x01;
inline constexpr std::uint8_t LinkReply = 0x22;
inline constexpr std::uint8_t AnswerT = 'T';
inline constexpr std::uint8_t AnswerX = 'X';
inline constexpr std::uint8_t AnswerP = 'p';
inline constexpr std::uint8_t LinkQuery = 'L';
inline constexpr std::uint8_t Ephemeris = 0x87;
inline constexpr std::size_t AnswerXLength = 192;
inline constexpr std::size_t AnswerPLength = 76;
inline constexpr std::size_t EphemerisLength = 480;
} // namespace binr

// Protocol codes as the settings and TReceiverProperties carry them.
inline constexpr std::uint8_t ProtocolNmea = 0;
inline constexpr std::uint8_t ProtocolBinr = 1;

} // namespace omsley
