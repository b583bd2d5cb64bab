#pragma once
// The settings file as name=value lines. Lines end in LF or CR LF; a key's value
// is the text after the first '='. Unknown lines are kept when keys are set.
#include "core/DMU.h"

#include <optional>
#include <string>
#include <vector>

namespace omsley {

class SettingsLines {
public:
    static SettingsLines parse(const std::string& content);
    std::string serialize() const;   // one line each, LF endings

    std::optional<std::string> value(const std::string& key) const;
    // Replaces the key's line in place, appends a new one, or removes it when value is empty.
    void set(const std::string& key, const std::string& value);

    std::vector<std::string> lines;
};

// Parses an optionally signed decimal 32-bit integer; nothing else is accepted.
std::optional<std::int32_t> parseDecimal(const std::string& text);

// Reads the settings lines into sets in the file's reading order; false when
// ResetType or Lang is missing or not a decimal integer (the fields read so far stay).
bool readSets(const SettingsLines& lines, TSets& sets);

// The key of the first text field that holds a CR or LF (one line per key
// cannot carry it), or nothing.
std::optional<std::string> keyWithLineBreak(const TSets& sets);

// Sets the six keys in file order.
void writeSets(SettingsLines& lines, const TSets& sets);

} // namespace omsley
