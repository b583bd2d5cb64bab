/*
 * Runs an UpgradeTracker on its own pseudo-terminal, with no TrackerSim in between. A thread
 * started by the constructor reads in 20 ms slices, paces traffic to the baud rate, and feeds the
 * bytes to the tracker under m_mutex. It wakes waitUntil callers, then writes the tracker's
 * replies after their delays. hangUp closes the port from that thread; the destructor stops and
 * joins it.
 */
#include "tracker/UpgradeTrackerPort.h"

#include <vector>

namespace sim {

UpgradeTrackerPort::UpgradeTrackerPort(UpgradeTrackerOptions options, unsigned baud)
    : m_tracker(std::move(options)), m_baud(baud)
{
    m_thread = std::thread([this] { run(); });
}

UpgradeTrackerPort::~UpgradeTrackerPort()
{
    m_stop = true;
    if (m_thread.joinable())
        m_thread.join();
}

void UpgradeTrackerPort::hangUp()
{
    // The thread closes the port at its next loop turn, within one 20 ms read. After the join, the
    // destructor finds the thread not joinable.
    m_hangUp = true;
    if (m_thread.joinable())
        m_thread.join();
}

void UpgradeTrackerPort::pace(std::size_t bytes)
{
    if (m_baud == 0)
        return;
    const auto now = std::chrono::steady_clock::now();
    // Ten bit times per byte: 1152 bytes at 115200 baud take 1152 × 10 × 10⁹ / 115200 ns = 100 ms.
    // A baud of 0 skips pacing.
    const auto wire = std::chrono::nanoseconds(static_cast<long long>(bytes) * 10 * 1'000'000'000LL / m_baud);
    // Received and sent bytes share one line timeline, so a transfer that starts while the line is
    // busy queues behind it.
    m_lineFree = std::max(m_lineFree, now) + wire;
    std::this_thread::sleep_until(m_lineFree);
}

void UpgradeTrackerPort::writeAll(const std::string& bytes)
{
    std::lock_guard lock(m_writeMutex);
    m_pty.write(bytes.data(), bytes.size());
    m_sent += bytes.size();
}

void UpgradeTrackerPort::sendRaw(const std::string& bytes) { writeAll(bytes); }

bool UpgradeTrackerPort::waitUntil(const std::function<bool(const UpgradeTracker&)>& pred,
                                   std::chrono::milliseconds timeout) const
{
    std::unique_lock lock(m_mutex);
    // The predicate runs under m_mutex and is rechecked after each batch of received bytes.
    return m_changed.wait_for(lock, timeout, [&] { return pred(m_tracker); });
}

void UpgradeTrackerPort::run()
{
    std::vector<char> buffer(4096);
    while (!m_stop) {
        if (m_hangUp) {
            std::lock_guard lock(m_writeMutex);
            // Closing happens under the write mutex, so a sendRaw on another thread never writes
            // while the port is closing.
            m_pty.close();
            return;
        }
        const long n = m_pty.read(buffer.data(), buffer.size(), std::chrono::milliseconds(20));
        if (n <= 0)
            continue;  // time-out, or the tool has the port closed
        m_received += static_cast<std::uint64_t>(n);
        // Reading also waits out the wire time, so replies cannot outrun the bytes they answer.
        pace(static_cast<std::size_t>(n));
        std::vector<UpgradeTracker::Write> writes;
        {
            std::lock_guard lock(m_mutex);
            writes = m_tracker.receive(std::string_view(buffer.data(), static_cast<std::size_t>(n)));
        }
        m_changed.notify_all();
        for (const auto& w : writes) {
            // A late reply waits in small steps so that shutdown is not held up.
            const auto until = std::chrono::steady_clock::now() + w.delay;
            while (!m_stop && std::chrono::steady_clock::now() < until)
                std::this_thread::sleep_for(std::min<std::chrono::nanoseconds>(
                    until - std::chrono::steady_clock::now(), std::chrono::milliseconds(10)));
            if (m_stop)
                return;
            pace(w.bytes.size());
            writeAll(w.bytes);
        }
    }
}

} // namespace sim
