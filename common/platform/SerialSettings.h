#pragma once
// Line settings of a serial device as a value, and the pure mapping to termios.
#include <cstdint>
#include <string>

namespace common {

enum class Parity { None, Odd, Even };

struct SerialSettings {
    unsigned baud = 57600;
    int dataBits = 8;      // 5..8
    Parity parity = Parity::None;
    int stopBits = 1;      // 1 or 2
    bool xonXoff = false;  // software flow control, both directions
    bool rtsCts = false;   // hardware handshake
    unsigned char xonChar = 0x11;
    unsigned char xoffChar = 0x13;
    bool dropDtrRts = true;  // DTR and RTS held low after open
};

// The kernel's termios2 layout (asm/termbits.h), mirrored so that users of this
// header need not choose between <termios.h> and the kernel header.
struct TermiosValue {
    std::uint32_t c_iflag = 0, c_oflag = 0, c_cflag = 0, c_lflag = 0;
    unsigned char c_line = 0;
    unsigned char c_cc[19] = {};
    std::uint32_t c_ispeed = 0, c_ospeed = 0;
};

// Raw mode with the given line settings on top of the device's current ones.
// Any speed is set through BOTHER, so non-standard rates work on drivers that
// support them. Pure: no I/O.
TermiosValue makeTermios(const SerialSettings& settings, const TermiosValue& current);

std::string describe(const SerialSettings& settings);  // e.g. "57600 8N1 XON/XOFF"

} // namespace common
