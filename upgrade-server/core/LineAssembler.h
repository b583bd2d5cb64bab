#pragma once
// Cuts the bytes of a TCP stream into CR LF lines. TCP segments fall anywhere,
// so an unterminated tail is kept for the next read instead of being handled as
// a line of its own. Bytes are opaque: NUL and any other byte stay in the line.
#include <cstddef>
#include <string>
#include <string_view>

namespace pendrax {

class LineAssembler {
public:
    // Longest line kept, CR LF included. An upgrade frame is at most 1349 bytes,
    // so anything longer is not a tracker line.
    static constexpr std::size_t kMaxLine = 4096;

    class Handler {
    public:
        virtual ~Handler() = default;
        virtual void onLine(std::string_view line) = 0;             // keeps its CR LF (none for a flushed tail)
        virtual void onOverlongLine(std::size_t length) = 0;        // once per dropped line, its whole length
    };

    void feed(std::string_view bytes, Handler& handler);
    // Hands the unterminated tail on as a line of its own (after a quiet time, or
    // when the peer closes); an over-long tail is reported as dropped.
    void flush(Handler& handler);
    void clear();
    bool hasPending() const { return !m_pending.empty() || m_discarded != 0; }

private:
    std::string m_pending;          // bytes of the unfinished line
    std::size_t m_discarded = 0;    // >0 while dropping an over-long line
    bool m_discardEndsInCr = false; // last dropped byte was CR (LF may follow in the next read)
};

} // namespace pendrax
