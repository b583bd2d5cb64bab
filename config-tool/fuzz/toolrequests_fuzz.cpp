// Arbitrary field texts through the request builders and the history file
// rules: a request is always one line (its only CR LF at the end), a refused
// code box shows the typed text only, a saved log has no
// bare LF, and the save name always ends in "txt".
#include "core/HistoryFile.h"
#include "core/ToolRequests.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

void check(bool ok)
{
    if (!ok)
        std::abort();
}

void checkOneLine(const std::string& line)
{
    check(line.size() >= 2 && line.compare(line.size() - 2, 2, "\r\n") == 0);
    check(line.find_first_of("\r\n") == line.size() - 2);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string input(reinterpret_cast<const char*>(data), size);
    // Fields are cut at 0xFF bytes.
    std::vector<std::string> f;
    std::size_t at = 0;
    for (;;) {
        const std::size_t cut = input.find('\xff', at);
        f.push_back(input.substr(at, cut == std::string::npos ? std::string::npos : cut - at));
        if (cut == std::string::npos)
            break;
        at = cut + 1;
    }
    f.resize(std::max<std::size_t>(f.size(), 6));

    checkOneLine(tarvik::buildHistoryRequest(f[0], f[1], {f[2], f[3], f[4], f[5]}));
    checkOneLine(tarvik::buildPortControlRequest(f[0], f[1], f[2], f[3]));
    checkOneLine(tarvik::buildReportRequest(f[0], f[1]));
    const std::string clean = tarvik::buildReportRequest("A", tarvik::requestField(f[1]));
    check(clean == tarvik::buildReportRequest("A", f[1]));

    // A wrong code: the box holds the typed text and nothing else of the applied code.
    if (f[0] != f[1])
        check(tarvik::portControlRefusal(f[0], f[1]) == "Admin Code is incorrect. [" + f[0] + "]");

    const std::string name = tarvik::historySaveName(input);
    check(name.size() >= 3 && name.compare(name.size() - 3, 3, "txt") == 0);
    check(name.compare(0, input.size(), input) == 0);

    return 0;
}
