#pragma once
// The receiver's bootloader and resident-loader protocol constants, in one place.
// Header-only: the receiver simulator plays the other side with these values.
#include <cstdint>

namespace omsley::loader {

// The bootloader's prompt after a reset and the updater's one-byte answer.
// PLACEHOLDERS: the real values are fixed by the receiver's bootloader. Flashing
// a real receiver needs them replaced, and its real resident loader image.
inline constexpr char BootPrompt[] = "Zq7#";
inline constexpr std::uint8_t PromptAnswer = 0xB5;

inline constexpr int LoaderBaud = 115200;             // 8 data bits, no parity, one stop bit
inline constexpr char RestartAck[] = "Restart";
inline constexpr int CountdownSeconds = 10;
inline constexpr char LoaderReady[] = "FLASH PROG";
inline constexpr std::uint32_t CommandWord = 0x0001C200;  // first field of every command

inline constexpr std::uint8_t CmdErase = '3';
inline constexpr std::uint8_t CmdRead = '[';
inline constexpr std::uint8_t CmdStart = 'Z';
inline constexpr std::size_t CommandSize = 9;

inline constexpr std::uint8_t ReplyDone = 0xAA;     // erase done / block taken
inline constexpr std::uint8_t ReplyNoMore = 0xEF;   // no further blocks: send the image sum
inline constexpr std::uint8_t ReplySumOk = 0xBA;    // image sum agrees

inline constexpr std::size_t ProgramBlock = 1024;
inline constexpr std::size_t ReadBlockSize = 128;

inline constexpr std::uint32_t BootloaderArea = 0x01000000;
inline constexpr int BootloaderScanBlocks = 20;
inline constexpr std::uint32_t FirmwareArea = 0x01010000;
inline constexpr std::uint32_t ProbeDistance = 0x32000;
inline constexpr char BootloaderMarker[] = "Vedivav";
inline constexpr char DescriptorMarker[] = "=== Device ID";
inline constexpr std::size_t DescriptorSize = 93;

} // namespace omsley::loader
