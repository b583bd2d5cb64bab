#include "core/LineAssembler.h"

namespace pendrax {

namespace {
constexpr std::string_view kCrLf = "\r\n";
}

void LineAssembler::feed(std::string_view bytes, Handler& handler)
{
    std::size_t pos = 0;
    while (pos < bytes.size()) {
        if (m_discarded != 0) {
            // Dropping an over-long line: look only for its end.
            if (m_discardEndsInCr && bytes[pos] == '\n') {
                handler.onOverlongLine(m_discarded + 1);
                m_discarded = 0;
                m_discardEndsInCr = false;
                ++pos;
                continue;
            }
            const std::size_t end = bytes.find(kCrLf, pos);
            if (end == std::string_view::npos) {
                m_discarded += bytes.size() - pos;
                m_discardEndsInCr = bytes.back() == '\r';
                return;
            }
            handler.onOverlongLine(m_discarded + end + 2 - pos);
            m_discarded = 0;
            m_discardEndsInCr = false;
            pos = end + 2;
            continue;
        }

        // A CR kept at the end of the last read may pair with an LF here.
        if (!m_pending.empty() && m_pending.back() == '\r' && bytes[pos] == '\n') {
            if (m_pending.size() + 1 > kMaxLine) {
                handler.onOverlongLine(m_pending.size() + 1);
                m_pending.clear();
                ++pos;
                continue;
            }
            m_pending.push_back('\n');
            ++pos;
            handler.onLine(m_pending);
            m_pending.clear();
            continue;
        }

        const std::size_t end = bytes.find(kCrLf, pos);
        const std::size_t stop = end == std::string_view::npos ? bytes.size() : end + 2;
        const std::size_t length = m_pending.size() + (stop - pos);
        if (length > kMaxLine) {
            m_discarded = m_pending.size();
            m_pending.clear();
            if (end == std::string_view::npos) {
                m_discarded += stop - pos;
                m_discardEndsInCr = bytes.back() == '\r';
                return;
            }
            handler.onOverlongLine(m_discarded + stop - pos);
            m_discarded = 0;
            pos = stop;
            continue;
        }
        if (end == std::string_view::npos) {
            m_pending.append(bytes.substr(pos));
            return;
        }
        if (m_pending.empty()) {
            handler.onLine(bytes.substr(pos, stop - pos));
        } else {
            m_pending.append(bytes.substr(pos, stop - pos));
            handler.onLine(m_pending);
            m_pending.clear();
        }
        pos = stop;
    }
}

void LineAssembler::flush(Handler& handler)
{
    if (m_discarded != 0) {
        const std::size_t length = m_discarded;
        m_discarded = 0;
        m_discardEndsInCr = false;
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
    m_discarded = 0;
    m_discardEndsInCr = false;
}

} // namespace pendrax
