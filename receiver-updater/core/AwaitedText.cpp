/*
 * Collects fed bytes into a short tail and searches it for the awaited text, so a text split
 * across chunks is still found. Set must come first, and a match clears both strings until the
 * next Set.
 */
#include "core/AwaitedText.h"

namespace omsley {

namespace {
constexpr std::size_t KeepAbove = 40;  // the collected tail is cut back once it grows past this
constexpr std::size_t CutBy = 20;
}

void AwaitedText::Set(std::string text)
{
    m_collected.clear();
    m_awaited = std::move(text);
}

std::optional<std::string> AwaitedText::Feed(std::span<const std::uint8_t> bytes)
{
    if (m_awaited.empty())
        return std::nullopt;
    m_collected.append(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    std::optional<std::string> match;
    if (m_collected.find(m_awaited) != std::string::npos) {
        match = std::move(m_awaited);
        m_awaited.clear();
        m_collected.clear();
    }
    // Cutting 20 at a time leaves 21 to 40 characters, e.g. a 45-character tail becomes 25.
    while (m_collected.size() > KeepAbove)
        m_collected.erase(0, CutBy);
    return match;
}

} // namespace omsley
