/*
 * Simulates a tracker on the far side of m_pty: a reader thread started by the constructor takes
 * every byte the tool writes, keeps a raw copy, drops XON/XOFF outside frames and cuts the rest
 * into CR LF lines. Each line is parsed into a keyword and comma fields, recorded, shown to the
 * observer and passed to the responder for its keyword, or to the fallback. When a FrameRoute is
 * set, bytes after its prefix are taken as one binary frame whose length the route decides. All
 * shared state sits behind m_mutex, and m_changed wakes the waitFor methods and the remove calls.
 */
#include "tracker/TrackerSim.h"

#include <algorithm>
#include <thread>

namespace sim {

// The keyword is the text before the first comma and every later piece is a field, empty ones
// kept: "A,,B" gives keyword "A" and fields "" and "B"; a line without a comma is all keyword,
// with no fields.
TrackerRequest parseTrackerLine(std::string_view line)
{
    TrackerRequest r;
    r.line = std::string(line);
    std::size_t start = 0;
    bool first = true;
    for (;;) {
        const std::size_t comma = line.find(',', start);
        const std::string_view piece = line.substr(start, comma == std::string_view::npos ? line.npos : comma - start);
        if (first)
            r.keyword = std::string(piece);
        else
            r.fields.emplace_back(piece);
        first = false;
        if (comma == std::string_view::npos)
            break;
        start = comma + 1;
    }
    return r;
}

TrackerSim::TrackerSim() : m_reader([this] { readerLoop(); }) {}

TrackerSim::~TrackerSim()
{
    // The reader notices the flag within one 20 ms read time-out, so join returns promptly.
    m_stop.store(true);
    m_reader.join();
}

bool TrackerSim::send(std::string_view bytes)
{
    // Serialises writes from responders on the reader thread and from other threads, so two lines
    // never interleave on the pty.
    std::lock_guard lock(m_writeMutex);
    // True only when every byte was written within 10 seconds.
    return m_pty.write(bytes.data(), bytes.size(), std::chrono::seconds(10)) == bytes.size();
}

bool TrackerSim::sendLine(std::string_view text)
{
    std::string line(text);
    line += "\r\n";
    return send(line);
}

bool TrackerSim::sendChunked(std::string_view bytes, std::size_t chunk, std::chrono::milliseconds gap)
{
    // A chunk size of 0 sends the bytes in one piece; the gap is slept only between pieces, and
    // empty bytes send nothing and succeed.
    if (chunk == 0)
        chunk = bytes.size();
    for (std::size_t at = 0; at < bytes.size(); at += chunk) {
        if (at > 0)
            std::this_thread::sleep_for(gap);
        if (!send(bytes.substr(at, chunk)))
            return false;
    }
    return true;
}

bool TrackerSim::sendXoff()
{
    const char c = static_cast<char>(kXoff);
    return send(std::string_view(&c, 1));
}

bool TrackerSim::sendXon()
{
    const char c = static_cast<char>(kXon);
    return send(std::string_view(&c, 1));
}

std::string TrackerSim::bulkPattern(std::size_t count, std::uint32_t seed)
{
    std::string out;
    out.reserve(count);
    // A zero seed would leave the xorshift state at zero for ever, so it becomes 1.
    std::uint32_t x = seed ? seed : 1;
    while (out.size() < count) {
        x ^= x << 13;  // xorshift: every byte value, no short period
        x ^= x >> 17;
        x ^= x << 5;
        const auto b = static_cast<std::uint8_t>(x >> 11);
        // XON and XOFF are skipped rather than replaced, so the loop keeps drawing until count
        // other bytes are collected.
        if (b != kXon && b != kXoff)
            out.push_back(static_cast<char>(b));
    }
    return out;
}

std::string TrackerSim::received() const
{
    std::lock_guard lock(m_mutex);
    return m_received;
}

std::size_t TrackerSim::receivedSize() const
{
    std::lock_guard lock(m_mutex);
    return m_received.size();
}

void TrackerSim::clearReceived()
{
    std::lock_guard lock(m_mutex);
    // Lines and requests are cleared together, so both views start over at the same point.
    m_received.clear();
    m_requests.clear();
}

bool TrackerSim::waitForReceived(std::string_view needle, std::chrono::milliseconds timeout) const
{
    std::unique_lock lock(m_mutex);
    // The predicate is checked at once and after each notify from the reader; the result is
    // whether it held before the time-out.
    return m_changed.wait_for(lock, timeout, [&] { return m_received.find(needle) != std::string::npos; });
}

bool TrackerSim::waitForSize(std::size_t count, std::chrono::milliseconds timeout) const
{
    std::unique_lock lock(m_mutex);
    return m_changed.wait_for(lock, timeout, [&] { return m_received.size() >= count; });
}

std::vector<TrackerRequest> TrackerSim::requests() const
{
    std::lock_guard lock(m_mutex);
    return m_requests;
}

bool TrackerSim::waitForRequest(std::string_view keyword, std::chrono::milliseconds timeout) const
{
    std::unique_lock lock(m_mutex);
    return m_changed.wait_for(lock, timeout, [&] {
        for (const auto& r : m_requests)
            if (r.keyword == keyword)
                return true;
        return false;
    });
}

void TrackerSim::onRequest(const std::string& keyword, Responder responder)
{
    std::lock_guard lock(m_mutex);
    // One responder per keyword; a second call replaces the first.
    m_responders[keyword] = std::move(responder);
}

void TrackerSim::replyWith(const std::string& keyword, std::vector<std::string> lines)
{
    // The lines are moved into the closure, and every matching request gets all of them in order.
    onRequest(keyword, [lines = std::move(lines)](const TrackerRequest&, TrackerSim& sim) {
        for (const auto& l : lines)
            sim.sendLine(l);
    });
}

void TrackerSim::removeResponder(const std::string& keyword)
{
    std::unique_lock lock(m_mutex);
    m_responders.erase(keyword);
    // Waits until no responder is running, so the caller may then free what the removed responder
    // used; on the reader thread it does not wait, as a running responder there would keep the
    // count above zero for ever.
    if (std::this_thread::get_id() != m_reader.get_id())
        m_changed.wait(lock, [&] { return m_respondersRunning == 0; });
}

void TrackerSim::onUnhandled(Responder responder)
{
    std::lock_guard lock(m_mutex);
    m_unhandled = std::move(responder);
}

void TrackerSim::onEveryRequest(Responder observer)
{
    std::lock_guard lock(m_mutex);
    m_observer = std::move(observer);
}

void TrackerSim::onFrames(FrameRoute route)
{
    std::lock_guard lock(m_mutex);
    m_frames = std::move(route);
}

void TrackerSim::removeFrames()
{
    std::unique_lock lock(m_mutex);
    m_frames = FrameRoute{};
    // Same rule as removeResponder, with m_takingFrame standing for a frame callback in progress.
    if (std::this_thread::get_id() != m_reader.get_id())
        m_changed.wait(lock, [&] { return !m_takingFrame; });
}

void TrackerSim::readerLoop()
{
    char buffer[4096];
    while (!m_stop.load()) {
        const long n = m_pty.read(buffer, sizeof buffer, std::chrono::milliseconds(20));
        if (n > 0)
            takeBytes(buffer, static_cast<std::size_t>(n));
        else if (n < 0)
            std::this_thread::sleep_for(std::chrono::milliseconds(20));  // no opener: keep waiting
    }
}

void TrackerSim::takeBytes(const char* data, std::size_t n)
{
    FrameRoute route;
    {
        std::lock_guard lock(m_mutex);
        m_received.append(data, n);
        // A copy of the route is used for the whole chunk, so callbacks run without holding
        // m_mutex.
        route = m_frames;
    }
    m_changed.notify_all();
    // With no route set, a half-read frame is abandoned and its bytes are treated as line bytes.
    if (route.prefix.empty())
        m_inFrame = false;
    std::string bytes(data, n);
    std::size_t i = 0;
    while (i < bytes.size()) {
        if (m_inFrame) {
            // A frame's bytes are all data, flow-control values included.
            m_partial.append(bytes, i);
            const std::size_t size = route.frameSize(m_partial);
            // 0 means the frame is not complete yet; the bytes wait in m_partial for the next
            // read.
            if (size == 0)
                return;
            // A size past the buffer is clamped; bytes after the frame are fed back through the
            // loop as line bytes.
            const std::string frame = m_partial.substr(0, std::min(size, m_partial.size()));
            bytes = m_partial.substr(frame.size());
            i = 0;
            m_partial.clear();
            m_inFrame = false;
            takeFrame(route, frame);
            continue;
        }
        const auto c = static_cast<std::uint8_t>(bytes[i++]);
        if (c == kXon || c == kXoff)
            continue;  // the tool's flow control, not part of a line
        m_partial.push_back(static_cast<char>(c));
        // A line ends at CR LF, which is stripped; a lone CR or LF stays inside the line.
        if (m_partial.size() >= 2 && m_partial.compare(m_partial.size() - 2, 2, "\r\n") == 0) {
            std::string line = m_partial.substr(0, m_partial.size() - 2);
            m_partial.clear();
            handleLine(line);
        } else if (!route.prefix.empty() && m_partial == route.prefix) {
            m_inFrame = true;
        }
    }
}

void TrackerSim::takeFrame(const FrameRoute& route, const std::string& frame)
{
    {
        std::lock_guard lock(m_mutex);
        // Checked on the live member, not the copy, so a frame that finished after removeFrames is
        // dropped.
        if (m_frames.prefix.empty())
            return;  // removed meanwhile
        m_takingFrame = true;
    }
    route.take(frame, *this);
    {
        std::lock_guard lock(m_mutex);
        m_takingFrame = false;
    }
    m_changed.notify_all();
}

void TrackerSim::handleLine(const std::string& line)
{
    TrackerRequest request = parseTrackerLine(line);
    Responder responder;
    Responder observer;
    {
        std::lock_guard lock(m_mutex);
        // The request is recorded and the counter raised under the same lock as the lookup, so
        // removeResponder cannot miss a responder about to run.
        m_requests.push_back(request);
        auto it = m_responders.find(request.keyword);
        responder = it != m_responders.end() ? it->second : m_unhandled;
        observer = m_observer;
        if (responder)
            ++m_respondersRunning;
    }
    m_changed.notify_all();
    // The observer sees every line, including those nobody answers, and before the responder does.
    if (observer)
        observer(request, *this);
    if (!responder)
        return;
    responder(request, *this);
    {
        std::lock_guard lock(m_mutex);
        --m_respondersRunning;
    }
    m_changed.notify_all();
}

} // namespace sim
