#pragma once
// Watches received bytes for one awaited text, across chunk boundaries.
// Binary-safe: any byte value, 0 included, is a character.
#include <cstdint>
#include <optional>
#include <span>
#include <string>

namespace omsley {

class AwaitedText {
public:
    // Empties what was collected and awaits text (empty: nothing awaited).
    void Set(std::string text);
    const std::string& Awaited() const { return m_awaited; }

    // Returns the matched text once it occurs; the text is then no longer awaited.
    std::optional<std::string> Feed(std::span<const std::uint8_t> bytes);

private:
    std::string m_awaited;
    std::string m_collected;  // keeps only the recent tail (40 characters at most)
};

} // namespace omsley
