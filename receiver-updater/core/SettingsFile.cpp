/*
 * Keeps the settings file as a list of lines, reads and sets name=value keys without touching
 * other lines, and maps the six TSets fields to those keys; parse, then readSets or writeSets,
 * then serialize.
 */
#include "core/SettingsFile.h"

#include <charconv>

namespace omsley {

SettingsLines SettingsLines::parse(const std::string& content)
{
    SettingsLines out;
    std::size_t start = 0;
    while (start < content.size()) {
        std::size_t end = content.find('\n', start);
        const bool last = end == std::string::npos;
        if (last)
            end = content.size();
        std::string line = content.substr(start, end - start);
        // Every trailing CR goes, and a final newline adds no empty line: "a\nb\n" gives two lines
        // and serializes back the same, while "a\nb" gains a final LF.
        while (!line.empty() && line.back() == '\r')
            line.pop_back();
        out.lines.push_back(std::move(line));
        start = last ? content.size() : end + 1;
    }
    return out;
}

std::string SettingsLines::serialize() const
{
    std::string out;
    for (const auto& l : lines)
        out += l + "\n";
    return out;
}

namespace {

bool hasKey(const std::string& line, const std::string& key)
{
    // The line must be longer than the key and hold '=' right after it: key "Lang" matches
    // "Lang=1" and "Lang=" but not "Language=1" or "Lang".
    return line.size() > key.size() && line[key.size()] == '=' && line.compare(0, key.size(), key) == 0;
}

} // namespace

std::optional<std::string> SettingsLines::value(const std::string& key) const
{
    for (const auto& l : lines)
        if (hasKey(l, key))
            return l.substr(key.size() + 1);
    return std::nullopt;
}

void SettingsLines::set(const std::string& key, const std::string& value)
{
    for (auto it = lines.begin(); it != lines.end(); ++it) {
        // Only the first matching line is replaced or erased; duplicates after it stay, and the
        // return right after erase keeps the invalidated iterator unused.
        if (!hasKey(*it, key))
            continue;
        if (value.empty())
            lines.erase(it);
        else
            *it = key + "=" + value;
        return;
    }
    if (!value.empty())
        lines.push_back(key + "=" + value);
}

std::optional<std::int32_t> parseDecimal(const std::string& text)
{
    const char* first = text.data();
    const char* last = text.data() + text.size();
    // from_chars takes no '+', so one is skipped here and a '-' after it is refused: "+7" gives 7,
    // while "+-7", " 7", "7x" and values outside 32 bits give nothing.
    bool plus = first != last && *first == '+';
    if (plus)
        ++first;
    const bool minus = !plus && first != last && *first == '-';
    if (first == last || !(minus || (*first >= '0' && *first <= '9')))
        return std::nullopt;
    std::int32_t v = 0;
    const auto [ptr, ec] = std::from_chars(first, last, v);
    if (ec != std::errc{} || ptr != last)
        return std::nullopt;
    return v;
}

bool readSets(const SettingsLines& lines, TSets& sets)
{
    sets.ComPort = lines.value("ComPort").value_or("");
    sets.ComRate = lines.value("ComRate").value_or("");
    sets.SystemFile = lines.value("SystemFile").value_or("");
    sets.Protocol = lines.value("Protocol").value_or("");
    // A bad ResetType returns before Lang is read, leaving Lang unchanged; missing text keys
    // become empty strings.
    const auto reset = parseDecimal(lines.value("ResetType").value_or(""));
    if (!reset)
        return false;
    sets.ResetType = *reset;
    const auto lang = parseDecimal(lines.value("Lang").value_or(""));
    if (!lang)
        return false;
    sets.Lang = *lang;
    return true;
}

std::optional<std::string> keyWithLineBreak(const TSets& sets)
{
    const std::pair<const char*, const std::string*> fields[] = {
        {"ComPort", &sets.ComPort}, {"ComRate", &sets.ComRate}, {"SystemFile", &sets.SystemFile},
        {"Protocol", &sets.Protocol}};
    for (const auto& [key, value] : fields)
        if (value->find_first_of("\r\n") != std::string::npos)
            return key;
    return std::nullopt;
}

void writeSets(SettingsLines& lines, const TSets& sets)
{
    lines.set("ComPort", sets.ComPort);
    lines.set("ComRate", sets.ComRate);
    lines.set("SystemFile", sets.SystemFile);
    lines.set("Protocol", sets.Protocol);
    // Empty text fields delete their keys through set, while the two integers are always written.
    lines.set("ResetType", std::to_string(sets.ResetType));
    lines.set("Lang", std::to_string(sets.Lang));
}

} // namespace omsley
