#pragma once
// What the receiver's bootloader and resident loader speak, written down from
// the receiver's side. Kept apart from the updater's own table on purpose: a
// wrong value there must show up as a failed exchange, not be mirrored here.
// The bootloader's prompt and its answer are not here: the updater's are
// stand-ins of its own, and the simulator is told them (Config).
#include <cstddef>
#include <cstdint>

namespace sim::loader_side {

inline constexpr unsigned LineSpeed = 115200;             // 8N1 while the bootloader and the loader run
inline constexpr char RestartText[] = "Restart";           // sent when the firmware restarts on command
inline constexpr char ReadyText[] = "FLASH PROG";          // sent once the resident loader runs
inline constexpr std::uint32_t CommandMagic = 0x0001C200;  // first u32 of every 9-byte command
inline constexpr std::size_t CommandLength = 9;

inline constexpr std::uint8_t OpErase = 0x33;      // '3'
inline constexpr std::uint8_t OpReadBlock = 0x5B;  // '['
inline constexpr std::uint8_t OpStart = 0x5A;      // 'Z'

inline constexpr std::uint8_t AckDone = 0xAA;      // erase done, block taken
inline constexpr std::uint8_t AckEnough = 0xEF;    // no more blocks wanted
inline constexpr std::uint8_t AckSumGood = 0xBA;   // image sum agrees

inline constexpr std::size_t WriteBlockLength = 1024;
inline constexpr std::size_t ReadBlockLength = 128;

inline constexpr std::uint32_t BootArea = 0x01000000;
inline constexpr std::uint32_t FirmwareBase = 0x01010000;
inline constexpr char BootRecordMark[] = "Vedivav";

} // namespace sim::loader_side
