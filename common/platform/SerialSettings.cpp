/*
 * Turns SerialSettings into a kernel termios2 value. It clears the raw-mode and line flags on a
 * copy of the device's current value, then sets the data bits, parity, stop bits, flow control and
 * an explicit speed. describe renders the same settings as short text.
 */
#include "platform/SerialSettings.h"

#include <asm/termbits.h>

// SerialDevice copies between this mirror and termios2 with memcpy, which relies on the two having
// equal size.
static_assert(sizeof(common::TermiosValue) == sizeof(struct termios2));

namespace common {

TermiosValue makeTermios(const SerialSettings& s, const TermiosValue& current)
{
    TermiosValue t = current;
    // The equivalent of cfmakeraw: no input translation, no output processing,
    // no echo, no signals, no canonical lines.
    t.c_iflag &= ~(IGNBRK | BRKINT | PARMRK | ISTRIP | INLCR | IGNCR | ICRNL | IXON | IXOFF | IXANY | INPCK);
    t.c_oflag &= ~OPOST;
    t.c_lflag &= ~(ECHO | ECHONL | ECHOE | ECHOK | ICANON | ISIG | IEXTEN);
    // Clearing CBAUD in both the output field and the shifted input field drops any standard-rate
    // code, so BOTHER below makes the explicit speeds apply.
    t.c_cflag &= ~(CSIZE | PARENB | PARODD | CSTOPB | CRTSCTS | CBAUD | (CBAUD << IBSHIFT) | CMSPAR);

    switch (s.dataBits) {
    case 5: t.c_cflag |= CS5; break;
    case 6: t.c_cflag |= CS6; break;
    case 7: t.c_cflag |= CS7; break;
    // Any dataBits outside 5 to 7, such as 0 or 9, falls back to eight.
    default: t.c_cflag |= CS8; break;
    }
    if (s.parity != Parity::None) {
        t.c_cflag |= PARENB;
        t.c_iflag |= INPCK;
        if (s.parity == Parity::Odd)
            t.c_cflag |= PARODD;
    }
    if (s.stopBits == 2)
        t.c_cflag |= CSTOPB;
    if (s.rtsCts)
        t.c_cflag |= CRTSCTS;
    t.c_cflag |= CLOCAL | CREAD;
    if (s.xonXoff)
        t.c_iflag |= IXON | IXOFF;
    t.c_cc[VSTART] = s.xonChar;
    t.c_cc[VSTOP] = s.xoffChar;
    // With VMIN and VTIME both 0, a read returns at once with whatever is queued, possibly
    // nothing.
    t.c_cc[VMIN] = 0;
    t.c_cc[VTIME] = 0;

    t.c_cflag |= BOTHER | (BOTHER << IBSHIFT);
    t.c_ispeed = s.baud;
    t.c_ospeed = s.baud;
    return t;
}

std::string describe(const SerialSettings& s)
{
    std::string out = std::to_string(s.baud) + " " + std::to_string(s.dataBits);
    // Even is the fallback branch: baud 57600, 7 bits, Odd parity and 2 stop bits gives "57600
    // 7O2".
    out += s.parity == Parity::None ? 'N' : s.parity == Parity::Odd ? 'O' : 'E';
    out += std::to_string(s.stopBits);
    if (s.xonXoff)
        out += " XON/XOFF";
    if (s.rtsCts)
        out += " RTS/CTS";
    return out;
}

} // namespace common
