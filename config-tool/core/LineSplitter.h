#pragma once
// SplitLines: cuts received bytes into pieces at CR LF, each keeping its CR LF.
// Bytes are kept with their length, so a NUL is an ordinary byte. The piece
// after the last CR LF is carried over and put in front of the next batch, so
// a line that arrives in two reads comes out whole; FlushTail hands it out as
// a piece of its own (after a quiet spell, and at disconnect). A carried piece
// that grows past kMaxCarry bytes is handed out as it stands.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

// The pieces of one batch: their bytes back to back and each one's extent.
struct LineBatch {
    std::string bytes;
    std::vector<std::pair<std::uint32_t, std::uint32_t>> pieces;  // offset, length

    std::size_t size() const { return pieces.size(); }
    std::string_view operator[](std::size_t i) const
    {
        return std::string_view(bytes).substr(pieces[i].first, pieces[i].second);
    }
    void clear()
    {
        bytes.clear();
        pieces.clear();
    }
};

class LineSplitter {
public:
    // The most pieces a batch should hold; the dispatcher reports a batch
    // with more (every piece is still handed out).
    static constexpr std::size_t kMaxPieces = 2000;
    static constexpr std::size_t kMaxCarry = 65536;

    // Appends the complete pieces of carry + batch to out (which it clears first).
    void SplitLines(std::string_view batch, LineBatch& out);
    // Moves the carried piece, if any, into out as one piece; false when none.
    bool FlushTail(LineBatch& out);
    bool HasTail() const { return !m_carry.empty(); }
    const std::string& Tail() const { return m_carry; }
    void Reset() { m_carry.clear(); }

private:
    std::string m_carry;
};
