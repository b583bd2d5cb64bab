#pragma once
// The message-box hook of the tests.
#include "notify/Notifier.h"

#include <condition_variable>
#include <deque>
#include <mutex>
#include <string>
#include <vector>

namespace common {

// Records every box and answers it without blocking: with the next queued
// answer, else with the box's default button. Safe to call from any thread.
class RecordingNotifier : public Notifier {
public:
    BoxResult show(const BoxRequest& request) override
    {
        std::lock_guard lock(m_mutex);
        m_boxes.push_back(request);
        BoxResult answer = request.defaultButton;
        if (!m_answers.empty()) {
            answer = m_answers.front();
            m_answers.pop_front();
        }
        m_changed.notify_all();
        return answer;
    }

    void queueAnswer(BoxResult answer)
    {
        std::lock_guard lock(m_mutex);
        m_answers.push_back(answer);
    }

    std::vector<BoxRequest> boxes() const
    {
        std::lock_guard lock(m_mutex);
        return m_boxes;
    }

    std::vector<std::string> texts() const
    {
        std::lock_guard lock(m_mutex);
        std::vector<std::string> out;
        for (const auto& b : m_boxes)
            out.push_back(b.text);
        return out;
    }

    std::size_t count() const
    {
        std::lock_guard lock(m_mutex);
        return m_boxes.size();
    }

    void clear()
    {
        std::lock_guard lock(m_mutex);
        m_boxes.clear();
    }

    // Waits until at least n boxes were shown; false on time-out.
    template <class Duration>
    bool waitForCount(std::size_t n, Duration timeout)
    {
        std::unique_lock lock(m_mutex);
        return m_changed.wait_for(lock, timeout, [&] { return m_boxes.size() >= n; });
    }

private:
    mutable std::mutex m_mutex;
    std::condition_variable m_changed;
    std::vector<BoxRequest> m_boxes;
    std::deque<BoxResult> m_answers;
};

} // namespace common
