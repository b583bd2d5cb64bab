/*
 * Keeps a flag under a mutex with a condition variable. set raises the flag and wakes one waiter
 * for auto reset or all waiters for manual reset. A wait blocks until the flag is up, and an
 * auto-reset event lowers it again under the same lock, so each set releases one waiter. reset
 * lowers the flag directly.
 */
#pragma once
// An auto- or manual-reset event with a timed wait.
#include <chrono>
#include <condition_variable>
#include <mutex>

namespace common {

class Event {
public:
    enum class Reset { Auto, Manual };
    explicit Event(Reset reset = Reset::Auto, bool signalled = false)
        : m_manual(reset == Reset::Manual), m_signalled(signalled) {}

    void set()
    {
        {
            std::lock_guard lock(m_mutex);
            m_signalled = true;
        }
        // Notifying after the lock is released loses no wake-up, since each waiter rechecks the
        // flag under the lock.
        if (m_manual)
            m_cv.notify_all();
        else
            m_cv.notify_one();
    }

    void reset()
    {
        std::lock_guard lock(m_mutex);
        m_signalled = false;
    }

    // True when signalled within the timeout; an auto-reset event is then cleared.
    template <class Rep, class Period>
    bool wait(std::chrono::duration<Rep, Period> timeout)
    {
        std::unique_lock lock(m_mutex);
        if (!m_cv.wait_for(lock, timeout, [&] { return m_signalled; }))
            return false;
        if (!m_manual)
            m_signalled = false;
        return true;
    }

    void wait()
    {
        std::unique_lock lock(m_mutex);
        m_cv.wait(lock, [&] { return m_signalled; });
        if (!m_manual)
            m_signalled = false;
    }

    bool isSet() const
    {
        std::lock_guard lock(m_mutex);
        return m_signalled;
    }

private:
    const bool m_manual;
    bool m_signalled;
    mutable std::mutex m_mutex;
    std::condition_variable m_cv;
};

} // namespace common
