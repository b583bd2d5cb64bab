#pragma once
// CPU time read from /proc: a process's (/proc/<pid>/stat) or one thread's
// (/proc/self/task/<tid>/stat), user and system together.
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>

namespace common::testing {

// Clock ticks used so far; 0 when the file cannot be read.
inline long cpuTicks(const std::string& statPath)
{
    std::ifstream in(statPath);
    const std::string stat((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const auto close = stat.rfind(')');  // the name before it may hold spaces
    if (close == std::string::npos)
        return 0;
    std::istringstream fields(stat.substr(close + 2));
    std::string field;
    long utime = 0, stime = 0;
    for (int i = 3; i <= 15 && fields >> field; ++i) {
        if (i == 14)
            utime = std::stol(field);
        if (i == 15)
            stime = std::stol(field);
    }
    return utime + stime;
}

} // namespace common::testing
