#pragma once
// The upgrade tracker on a pseudo-terminal: the tool opens slavePath(); a thread
// reads the master, feeds UpgradeTracker and writes its replies (each reply with
// one write, unless a Split fault asks for two). Optionally paces the line at a
// baud rate: received bytes are taken no faster than the line would carry them,
// and a reply goes out only after its own wire time.
#include "platform/Pty.h"
#include "tracker/UpgradeTracker.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>

namespace sim {

class UpgradeTrackerPort {
public:
    // baud 0: no pacing. With a baud rate a byte takes 10 bits (8N1).
    explicit UpgradeTrackerPort(UpgradeTrackerOptions options = {}, unsigned baud = 0);
    ~UpgradeTrackerPort();
    UpgradeTrackerPort(const UpgradeTrackerPort&) = delete;
    UpgradeTrackerPort& operator=(const UpgradeTrackerPort&) = delete;

    const std::string& slavePath() const { return m_pty.slavePath(); }

    // Writes raw bytes to the tool (one write).
    void sendRaw(const std::string& bytes);
    // The tracker goes away (a USB adapter pulled): its end of the line closes
    // and it answers no more. Returns once it has.
    void hangUp();

    // Runs f on the tracker's state under its lock.
    template <class F>
    auto inspect(F&& f) const
    {
        std::lock_guard lock(m_mutex);
        return f(m_tracker);
    }
    // Waits until pred(tracker) holds; false on time-out.
    bool waitUntil(const std::function<bool(const UpgradeTracker&)>& pred, std::chrono::milliseconds timeout) const;

    // Bytes both ways so far.
    std::uint64_t bytesReceived() const { return m_received.load(); }
    std::uint64_t bytesSent() const { return m_sent.load(); }

private:
    void run();
    void pace(std::size_t bytes);
    void writeAll(const std::string& bytes);

    common::Pty m_pty;
    UpgradeTracker m_tracker;
    unsigned m_baud;
    std::chrono::steady_clock::time_point m_lineFree{};
    mutable std::mutex m_mutex;
    mutable std::condition_variable m_changed;
    std::mutex m_writeMutex;
    std::atomic<bool> m_stop{false};
    std::atomic<bool> m_hangUp{false};
    std::atomic<std::uint64_t> m_received{0};
    std::atomic<std::uint64_t> m_sent{0};
    std::thread m_thread;
};

} // namespace sim
