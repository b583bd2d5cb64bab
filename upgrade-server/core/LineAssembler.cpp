/*
 * Splits a byte stream into CR LF lines and keeps an unterminated tail in m_pending across reads.
 * A line that grows past kMaxLine is not stored; instead the Skip state counts its bytes up to its
 * CR LF and reports the line once through onOverlongLine. After maxPieces pieces, dropRest counts
 * the rest of the read as dropped, and a Dropped skip discards the remainder of its last line in
 * later reads.
 */
#include "core/LineAssembler.h"

namespace pendrax {

namespace {
constexpr std::string_view kCrLf = "\r\n";
constexpr std::size_t npos = std::string_view::npos;
} // namespace

std::size_t LineAssembler::feed(std::string_view bytes, Handler& handler, std::size_t maxPieces)
{
    std::size_t pieces = 0;
    std::size_t pos = 0;
    while (pos < bytes.size()) {
        if (pieces == maxPieces)
            return dropRest(bytes.substr(pos));
        if (m_skip != Skip::None) {
            pos = skipToLineEnd(bytes, pos, handler, pieces, maxPieces);
            continue;
        }

        // A CR kept at the end of the last read may pair with an LF here.
        if (!m_pending.empty() && m_pending.back() == '\r' && bytes[pos] == '\n') {
            // Example: for "AB\r" followed by "\nCD", the first read keeps "AB\r", this branch
            // completes "AB\r\n", and "CD" becomes the new tail.
            ++pos;
            ++pieces;
            // A kept tail can already be 4096 bytes ending in CR; its LF makes 4097, which is over
            // the limit.
            if (m_pending.size() + 1 > kMaxLine) {
                handler.onOverlongLine(m_pending.size() + 1);
            } else {
                m_pending.push_back('\n');
                handler.onLine(m_pending);
            }
            m_pending.clear();
            continue;
        }

        const std::size_t end = bytes.find(kCrLf, pos);
        const std::size_t stop = end == npos ? bytes.size() : end + 2;
        // The whole line so far is the kept tail plus this read up to and including its CR LF. For
        // example, 4000 kept bytes plus 200 more with no line end make 4200, and the skip starts
        // counting from there.
        const std::size_t length = m_pending.size() + (stop - pos);
        if (length > kMaxLine) {
            m_pending.clear();
            if (end == npos) {
                startSkip(Skip::Overlong, length, bytes.substr(pos));
                return 0;
            }
            ++pieces;
            handler.onOverlongLine(length);
            pos = stop;
            continue;
        }
        if (end == npos) {
            m_pending.append(bytes.substr(pos));
            return 0;
        }
        ++pieces;
        if (m_pending.empty()) {
            // With no tail, the line is handed on as a view into the read, without copying.
            handler.onLine(bytes.substr(pos, stop - pos));
        } else {
            m_pending.append(bytes.substr(pos, stop - pos));
            handler.onLine(m_pending);
            m_pending.clear();
        }
        pos = stop;
    }
    return 0;
}

std::size_t LineAssembler::skipToLineEnd(std::string_view bytes, std::size_t pos, Handler& handler,
                                         std::size_t& pieces, std::size_t maxPieces)
{
    std::size_t stop = 0;
    // A CR at the end of the last dropped bytes plus an LF here ends the line.
    if (m_discardEndsInCr && bytes[pos] == '\n') {
        stop = pos + 1;
    } else {
        const std::size_t end = bytes.find(kCrLf, pos);
        if (end == npos) {
            m_discarded += bytes.size() - pos;
            m_discardEndsInCr = bytes.back() == '\r';
            return bytes.size();
        }
        stop = end + 2;
    }
    const std::size_t length = m_discarded + (stop - pos);
    const Skip skip = m_skip;
    startSkip(Skip::None, 0, {});
    // A Dropped skip ends silently, because dropRest already counted its line.
    if (skip == Skip::Overlong && pieces < maxPieces) {
        ++pieces;
        handler.onOverlongLine(length);
    }
    return stop;
}

std::size_t LineAssembler::dropRest(std::string_view rest)
{
    // The pieces ending here: an LF completing a CR of the last read, every
    // CR LF, and the tail (whose remainder the next reads drop too).
    const bool carriedCr = m_skip != Skip::None ? m_discardEndsInCr : !m_pending.empty() && m_pending.back() == '\r';
    std::size_t dropped = 0;
    std::size_t from = 0;
    // Example: a carried CR with rest "\nA\r\nB" counts the LF, "A\r\n" and the tail "B", 3 in
    // all, and leaves a Dropped skip for the line of "B".
    if (carriedCr && rest.front() == '\n') {
        ++dropped;
        from = 1;
    }
    for (std::size_t at = rest.find(kCrLf, from); at != npos; at = rest.find(kCrLf, from)) {
        ++dropped;
        from = at + 2;
    }
    m_pending.clear();
    if (from < rest.size()) {
        ++dropped;
        startSkip(Skip::Dropped, 0, rest);
    } else {
        startSkip(Skip::None, 0, {});
    }
    return dropped;
}

void LineAssembler::startSkip(Skip skip, std::size_t skipped, std::string_view rest)
{
    m_skip = skip;
    m_discarded = skipped;
    m_discardEndsInCr = !rest.empty() && rest.back() == '\r';
}

void LineAssembler::flush(Handler& handler)
{
    const Skip skip = m_skip;
    const std::size_t length = m_discarded;
    // The state is reset before the handler runs, so a handler that feeds again starts clean. The
    // moved-from tail is cleared as well, because a moved-from string is left unspecified.
    startSkip(Skip::None, 0, {});
    if (skip == Skip::Overlong) {
        handler.onOverlongLine(length);
        return;
    }
    if (m_pending.empty())
        return;
    const std::string line = std::move(m_pending);
    m_pending.clear();
    handler.onLine(line);
}

void LineAssembler::clear()
{
    m_pending.clear();
    startSkip(Skip::None, 0, {});
}

} // namespace pendrax
