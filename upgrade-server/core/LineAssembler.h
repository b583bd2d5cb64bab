#pragma once
// Cuts the bytes of a TCP stream into CR LF lines. TCP segments fall anywhere,
// so an unterminated tail is kept for the next read instead of being handled as
// a line of its own. Bytes are opaque: NUL and any other byte stay in the line.
#include <cstddef>
#include <limits>
#include <string>
#include <string_view>

namespace pendrax {

class LineAssembler {
public:
    // Longest line kept, CR LF included. An upgrade frame is at most 1349 bytes,
    // so anything longer is not a tracker line.
    static constexpr std::size_t kMaxLine = 4096;
    static constexpr std::size_t kNoLimit = std::numeric_limits<std::size_t>::max();

    class Handler {
    public:
        virtual ~Handler() = default;
        virtual void onLine(std::string_view line) = 0;             // keeps its CR LF (none for a flushed tail)
        virtual void onOverlongLine(std::size_t length) = 0;        // once per dropped line, its whole length
    };

    // Handles the pieces that end in `bytes` (lines and dropped over-long lines),
    // at most `maxPieces` of them. The rest of the read is dropped, the line it
    // ends in included (its remainder in later reads too). Returns how many
    // pieces were dropped that way.
    std::size_t feed(std::string_view bytes, Handler& handler, std::size_t maxPieces = kNoLimit);
    // Hands the unterminated tail on as a line of its own (after a quiet time, or
    // when the peer closes); an over-long tail is reported as dropped.
    void flush(Handler& handler);
    void clear();
    bool hasPending() const { return !m_pending.empty() || m_skip == Skip::Overlong; }

private:
    enum class Skip { None, Overlong, Dropped };

    std::size_t skipToLineEnd(std::string_view bytes, std::size_t pos, Handler& handler, std::size_t& pieces,
                              std::size_t maxPieces);
    std::size_t dropRest(std::string_view rest);
    void startSkip(Skip skip, std::size_t skipped, std::string_view rest);

    std::string m_pending;          // bytes of the unfinished line
    Skip m_skip = Skip::None;       // dropping the rest of a line up to its CR LF
    std::size_t m_discarded = 0;    // bytes of the over-long line dropped so far
    bool m_discardEndsInCr = false; // last dropped byte was CR (LF may follow in the next read)
};

} // namespace pendrax
