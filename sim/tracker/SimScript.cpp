#include "tracker/SimScript.h"

#include <map>
#include <set>
#include <sstream>
#include <thread>

namespace sim {

namespace {

int hexValue(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

std::string restOf(std::istringstream& in)
{
    std::string rest;
    std::getline(in, rest);
    if (!rest.empty() && rest.front() == ' ')
        rest.erase(0, 1);
    return rest;
}

} // namespace

std::string unescapeScriptText(std::string_view text)
{
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '\\' || i + 1 == text.size()) {
            out.push_back(text[i]);
            continue;
        }
        const char c = text[++i];
        switch (c) {
        case 'r': out.push_back('\r'); break;
        case 'n': out.push_back('\n'); break;
        case 't': out.push_back('\t'); break;
        case '0': out.push_back('\0'); break;
        case 'x':
            if (i + 2 < text.size() && hexValue(text[i + 1]) >= 0 && hexValue(text[i + 2]) >= 0) {
                out.push_back(static_cast<char>(hexValue(text[i + 1]) * 16 + hexValue(text[i + 2])));
                i += 2;
            } else {
                out += "\\x";
            }
            break;
        default: out.push_back(c); break;
        }
    }
    return out;
}

std::string runTrackerScript(std::istream& script, TrackerSim& sim, std::ostream& log,
                             const std::function<bool()>& beforeSend)
{
    static const std::set<std::string, std::less<>> kSending = {"line", "send", "chunk", "xoff", "xon", "bulk"};
    std::map<std::string, std::vector<std::string>> replies;
    std::string raw;
    int number = 0;
    while (std::getline(script, raw)) {
        ++number;
        std::istringstream in(raw);
        std::string verb;
        in >> verb;
        const std::string where = "line " + std::to_string(number) + ": ";
        if (verb.empty() || verb[0] == '#')
            continue;
        if (beforeSend && kSending.count(verb) != 0 && !beforeSend())
            return {};
        bool ok = true;
        if (verb == "line") {
            ok = sim.sendLine(unescapeScriptText(restOf(in)));
        } else if (verb == "send") {
            ok = sim.send(unescapeScriptText(restOf(in)));
        } else if (verb == "chunk") {
            std::size_t size = 0;
            long gap = 0;
            if (!(in >> size >> gap) || size == 0 || gap < 0)
                return where + "chunk needs a size and a gap in ms";
            ok = sim.sendChunked(unescapeScriptText(restOf(in)), size, std::chrono::milliseconds(gap));
        } else if (verb == "sleep") {
            long ms = 0;
            if (!(in >> ms) || ms < 0)
                return where + "sleep needs milliseconds";
            std::this_thread::sleep_for(std::chrono::milliseconds(ms));
        } else if (verb == "xoff") {
            ok = sim.sendXoff();
        } else if (verb == "xon") {
            ok = sim.sendXon();
        } else if (verb == "bulk") {
            std::size_t count = 0;
            if (!(in >> count))
                return where + "bulk needs a byte count";
            ok = sim.send(TrackerSim::bulkPattern(count));
        } else if (verb == "on") {
            std::string keyword;
            if (!(in >> keyword))
                return where + "on needs a keyword";
            auto& lines = replies[keyword];
            lines.push_back(unescapeScriptText(restOf(in)));
            sim.replyWith(keyword, lines);
        } else {
            return where + "unknown command \"" + verb + "\"";
        }
        if (!ok)
            log << where << "the tool did not take the bytes in time\n";
    }
    return {};
}

} // namespace sim
