/*
 * Splits a byte stream into CR LF pieces across reads. SplitLines joins the carried bytes with the
 * new batch, moves every complete piece into out, and keeps the rest as carry. FlushTail hands the
 * carry out as one piece.
 */
#include "core/LineSplitter.h"

namespace {

void addPiece(LineBatch& out, std::string_view piece)
{
    out.pieces.emplace_back(static_cast<std::uint32_t>(out.bytes.size()), static_cast<std::uint32_t>(piece.size()));
    out.bytes.append(piece);
}

} // namespace

void LineSplitter::SplitLines(std::string_view batch, LineBatch& out)
{
    out.clear();
    // A CR at the end of the carried piece may pair with an LF at the batch's start.
    std::size_t scanFrom = m_carry.empty() ? 0 : m_carry.size() - 1;
    m_carry.append(batch);
    const std::string_view all(m_carry);
    std::size_t start = 0;
    for (;;) {
        const std::size_t p = all.find("\r\n", scanFrom);
        if (p == std::string_view::npos)
            break;
        addPiece(out, all.substr(start, p + 2 - start));
        start = p + 2;
        scanFrom = start;
    }
    // A remainder over kMaxCarry bytes with no CR LF goes out whole, which keeps the carry
    // bounded.
    if (all.size() - start > kMaxCarry) {
        addPiece(out, all.substr(start));
        start = all.size();
    }
    m_carry.erase(0, start);
}

bool LineSplitter::FlushTail(LineBatch& out)
{
    out.clear();
    if (m_carry.empty())
        return false;
    addPiece(out, m_carry);
    m_carry.clear();
    return true;
}
