/*
 * Reads and plays tracker scripts. readTrackerScript turns each non-blank, non-comment line into a
 * ScriptStep through readStep, which splits the line with LineWords, checks numbers against fixed
 * ranges and unescapes trailing text. Any bad line empties the result and reports "line N:
 * reason", so a script plays whole or not at all. playTrackerScript then runs the steps in order
 * on a TrackerSim, asking beforeSend before each step that writes, and runTrackerScript joins the
 * two.
 */
#include "tracker/SimScript.h"

#include "options/OptionReader.h"

#include <algorithm>
#include <initializer_list>
#include <map>
#include <optional>
#include <string_view>
#include <thread>

namespace sim {

namespace {

// Returns -1 for anything that is not a hex digit.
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

// A script line's words after its command, and the text that may end it.
class LineWords {
public:
    explicit LineWords(std::string_view rest) : m_rest(rest) {}

    // The next word, or nothing at the end of the line.
    std::optional<std::string_view> word()
    {
        skipBlanks();
        if (m_rest.empty())
            return std::nullopt;
        // A word ends at a space, tab or CR; without one, it runs to the end of the line.
        const std::size_t end = std::min(m_rest.find_first_of(kBlanks), m_rest.size());
        const std::string_view w = m_rest.substr(0, end);
        m_rest.remove_prefix(end);
        return w;
    }
    // The rest of the line after the one blank that separates it.
    std::string text()
    {
        // Only one space is dropped, so further leading blanks belong to the text. After a tab
        // separator the tab stays as well.
        if (!m_rest.empty() && m_rest.front() == ' ')
            m_rest.remove_prefix(1);
        return unescapeScriptText(m_rest);
    }
    // What is left, blanks aside: empty when the line ends here.
    std::string_view leftOver()
    {
        skipBlanks();
        return m_rest;
    }

private:
    static constexpr std::string_view kBlanks = " \t\r";
    void skipBlanks()
    {
        const std::size_t start = m_rest.find_first_not_of(kBlanks);
        m_rest.remove_prefix(start == std::string_view::npos ? m_rest.size() : start);
    }

    std::string_view m_rest;
};

// Ranges the step numbers are checked against; 24 hours is 86400000 ms.
constexpr long long kLongestMs = 24LL * 3600 * 1000;
constexpr long long kLargestChunk = 1'000'000;
constexpr long long kLargestBulk = 100'000'000;

struct Number {
    const char* what;  // "a size", as the problem names it
    long long min, max;
    long long* into;
};

// The step's numbers, read in order; the problem with them, or an empty string.
std::string readNumbers(LineWords& words, std::string_view command, std::initializer_list<Number> wanted)
{
    // Stops at the first missing or out-of-range number, and earlier values are already written
    // into the step. A sleep with "x" yields "sleep needs a time in ms (a whole number from 0 to
    // 86400000), not 'x'".
    for (const Number& n : wanted) {
        const auto w = words.word();
        const std::string range = " (a whole number from " + std::to_string(n.min) + " to " + std::to_string(n.max) + ")";
        if (!w)
            return std::string(command) + " needs " + n.what + range;
        const auto value = OptionReader::parseNumber(*w, n.min, n.max);
        if (!value)
            return std::string(command) + " needs " + n.what + range + ", not '" + std::string(*w) + "'";
        *n.into = *value;
    }
    return {};
}

// "line N: reason" for a step that cannot be played as written, or an empty string.
std::string readStep(std::string_view raw, int number, ScriptStep& step)
{
    using Kind = ScriptStep::Kind;
    // Commands match exactly, case included.
    static const std::map<std::string, Kind, std::less<>> kKinds = {
        {"line", Kind::Line}, {"send", Kind::Send}, {"chunk", Kind::Chunk}, {"sleep", Kind::Sleep},
        {"xoff", Kind::Xoff}, {"xon", Kind::Xon},   {"bulk", Kind::Bulk},   {"on", Kind::On},
    };
    LineWords words(raw);
    // readTrackerScript passes only lines holding a character outside the same blank set, so a
    // first word always exists.
    const std::string command(*words.word());
    const std::string where = "line " + std::to_string(number) + ": ";
    const auto kind = kKinds.find(command);
    if (kind == kKinds.end())
        return where + "unknown command \"" + command + "\"";
    step.line = number;
    step.kind = kind->second;
    std::string problem;
    bool takesText = false;
    switch (step.kind) {
    case Kind::Line:
    case Kind::Send:
        takesText = true;
        break;
    case Kind::Chunk:
        // chunk reads its size and gap before the text, so "chunk 16 5 hello" gives size 16, gap 5
        // and text "hello".
        problem = readNumbers(words, command,
                              {{"a size", 1, kLargestChunk, &step.size}, {"a gap in ms", 0, kLongestMs, &step.ms}});
        takesText = true;
        break;
    case Kind::Sleep:
        problem = readNumbers(words, command, {{"a time in ms", 0, kLongestMs, &step.ms}});
        break;
    case Kind::Bulk:
        problem = readNumbers(words, command, {{"a byte count", 1, kLargestBulk, &step.size}});
        break;
    case Kind::On:
        // The keyword is a single word; the reply is whatever follows it.
        if (const auto keyword = words.word())
            step.keyword = *keyword;
        else
            problem = "on needs a keyword and a reply";
        takesText = true;
        break;
    case Kind::Xoff:
    case Kind::Xon:
        break;
    }
    if (!problem.empty())
        return where + problem;
    if (takesText) {
        step.text = words.text();
        // Text sent as it stands must be there, and so must a reply; an empty line still carries its CR LF.
        if (step.text.empty() && (step.kind == Kind::Send || step.kind == Kind::Chunk))
            return where + command + " needs a text to send";
        if (step.text.empty() && step.kind == Kind::On)
            return where + "on needs a keyword and a reply";
    } else if (const std::string_view extra = words.leftOver(); !extra.empty()) {
        return where + command + " takes nothing more than that, not '" + std::string(extra) + "'";
    }
    return {};
}

bool sends(ScriptStep::Kind kind)
{
    // Every step except sleep and on writes to the tool, so only those two skip beforeSend.
    return kind != ScriptStep::Kind::Sleep && kind != ScriptStep::Kind::On;
}

} // namespace

std::string unescapeScriptText(std::string_view text)
{
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        // A backslash at the very end is kept as it is. An unknown escape gives its own character,
        // so "\\" yields a single backslash.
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
            // \x takes exactly two hex digits, as in "\x4f" giving one byte 0x4F. With fewer, "\x"
            // stays literal and the characters after it are read as plain text.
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

TrackerScript readTrackerScript(std::istream& script)
{
    TrackerScript out;
    std::string raw;
    // Line numbers count every line, blank and comment lines too, so messages match the file. '#'
    // marks a comment only as the first non-blank character.
    for (int number = 1; std::getline(script, raw); ++number) {
        const std::size_t start = raw.find_first_not_of(" \t\r");
        if (start == std::string::npos || raw[start] == '#')
            continue;
        ScriptStep step;
        out.problem = readStep(raw, number, step);
        if (!out.problem.empty()) {
            // The first problem ends reading and leaves no steps.
            out.steps.clear();
            return out;
        }
        out.steps.push_back(std::move(step));
    }
    return out;
}

void playTrackerScript(const TrackerScript& script, TrackerSim& sim, std::ostream& log,
                       const std::function<bool()>& beforeSend)
{
    using Kind = ScriptStep::Kind;
    std::map<std::string, std::vector<std::string>> replies;
    for (const ScriptStep& step : script.steps) {
        // A false from beforeSend ends the play without a log line, skipping the remaining steps.
        if (beforeSend && sends(step.kind) && !beforeSend())
            return;
        bool ok = true;
        switch (step.kind) {
        case Kind::Line: ok = sim.sendLine(step.text); break;
        case Kind::Send: ok = sim.send(step.text); break;
        case Kind::Chunk:
            ok = sim.sendChunked(step.text, static_cast<std::size_t>(step.size), std::chrono::milliseconds(step.ms));
            break;
        case Kind::Sleep: std::this_thread::sleep_for(std::chrono::milliseconds(step.ms)); break;
        case Kind::Xoff: ok = sim.sendXoff(); break;
        case Kind::Xon: ok = sim.sendXon(); break;
        case Kind::Bulk: ok = sim.send(TrackerSim::bulkPattern(static_cast<std::size_t>(step.size))); break;
        case Kind::On: {
            // Replies gather per keyword across the whole script, and each on step hands the full
            // list so far to replyWith.
            auto& lines = replies[step.keyword];
            lines.push_back(step.text);
            sim.replyWith(step.keyword, lines);
            break;
        }
        }
        // A failed write is logged and the script goes on.
        if (!ok)
            log << "line " << step.line << ": the tool did not take the bytes in time\n";
    }
}

std::string runTrackerScript(std::istream& script, TrackerSim& sim, std::ostream& log,
                             const std::function<bool()>& beforeSend)
{
    const TrackerScript read = readTrackerScript(script);
    // Nothing is played when reading fails; an empty result means the script was played.
    if (read.problem.empty())
        playTrackerScript(read, sim, log, beforeSend);
    return read.problem;
}

} // namespace sim
