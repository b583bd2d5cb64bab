/*
 * Finds serial ports by walking the tty class folder and keeping entries that have a device behind
 * them: USB, ACM and AMA ttys always, and ttyS slots only when their UART type file reads
 * something other than empty or 0. The names are then sorted in natural order and joined to the
 * device folder. portNameLess splits each name into a prefix and its trailing digits, so numbers
 * compare by value instead of by text.
 */
#include "platform/PortLister.h"

#include <algorithm>
#include <filesystem>
#include <fstream>

namespace fs = std::filesystem;

namespace common {

namespace {

bool startsWith(const std::string& s, const char* prefix)
{
    // rfind from position 0 can only match at the start, so this is a prefix test that never scans
    // the rest of the string.
    return s.rfind(prefix, 0) == 0;
}

std::string readFirstLine(const fs::path& path)
{
    std::ifstream in(path);
    std::string line;
    std::getline(in, line);
    // A missing or unreadable file gives an empty line, which isRealSerial treats as no port.
    return line;
}

// A ttyS entry exists for every legacy UART slot; only one with a UART type
// other than 0 (unknown) is a real port.
bool isRealSerial(const fs::path& entry, const std::string& name)
{
    std::error_code ec;
    if (!fs::exists(entry / "device", ec))
        return false;
    if (startsWith(name, "ttyUSB") || startsWith(name, "ttyACM") || startsWith(name, "ttyAMA"))
        return true;
    if (startsWith(name, "ttyS")) {
        std::string type = readFirstLine(entry / "type");
        return !type.empty() && type != "0";
    }
    return false;
}

} // namespace

bool portNameLess(const std::string& a, const std::string& b)
{
    auto split = [](const std::string& s) {
        std::size_t i = s.size();
        // Walks back over trailing digits: "ttyS10" splits into "ttyS" and "10".
        while (i > 0 && s[i - 1] >= '0' && s[i - 1] <= '9')
            --i;
        return std::pair{s.substr(0, i), s.substr(i)};
    };
    auto [pa, na] = split(a);
    auto [pb, nb] = split(b);
    if (pa != pb)
        return pa < pb;
    // A shorter digit run sorts first, so "2" comes before "10" although "10" < "2" as text; runs
    // of equal length compare as text.
    if (na.size() != nb.size())
        return na.size() < nb.size();
    return na < nb;
}

std::vector<std::string> listSerialPorts(const std::string& sysRoot, const std::string& devRoot)
{
    std::vector<std::string> names;
    std::error_code ec;
    // An unreadable folder or an iteration error ends the loop, and what was collected so far,
    // possibly nothing, is still returned.
    for (fs::directory_iterator it(sysRoot, ec), end; !ec && it != end; it.increment(ec)) {
        std::string name = it->path().filename().string();
        if (isRealSerial(it->path(), name))
            names.push_back(name);
    }
    std::sort(names.begin(), names.end(), portNameLess);
    std::vector<std::string> paths;
    for (const auto& n : names)
        paths.push_back((fs::path(devRoot) / n).string());
    return paths;
}

} // namespace common
