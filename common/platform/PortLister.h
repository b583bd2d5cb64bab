#pragma once
// The serial devices present: entries under /sys/class/tty with a real device
// behind them (ttyS with a known UART, ttyUSB, ttyACM, ttyAMA), as /dev paths, sorted.
#include <string>
#include <vector>

namespace common {

// sysRoot is the tty class folder, devRoot the folder of device nodes; tests
// point both at a fake tree.
std::vector<std::string> listSerialPorts(const std::string& sysRoot = "/sys/class/tty",
                                         const std::string& devRoot = "/dev");

// Natural order: ttyS2 before ttyS10.
bool portNameLess(const std::string& a, const std::string& b);

} // namespace common
