#pragma once
// The message-box hook. Cores raise boxes through it and never touch a GUI;
// the dialogs install a Qt implementation, tests a recorder that answers at once.
#include <condition_variable>
#include <deque>
#include <mutex>
#include <string>
#include <vector>

namespace common {

enum class BoxIcon { None, Error, Warning, Information, Question };
enum class BoxButtons { Ok, OkCancel, YesNo, YesNoCancel };
enum class BoxResult { Ok, Cancel, Yes, No };

struct BoxRequest {
    std::string text;     // UTF-8; "\r" and "\n" are line breaks
    std::string caption;  // empty: the program's title
    BoxIcon icon = BoxIcon::None;
    BoxButtons buttons = BoxButtons::Ok;
    BoxResult defaultButton = BoxResult::Ok;
};

class Notifier {
public:
    virtual ~Notifier() = default;
    virtual BoxResult show(const BoxRequest& request) = 0;

    BoxResult message(const std::string& text, BoxIcon icon = BoxIcon::None)
    {
        return show(BoxRequest{text, {}, icon, BoxButtons::Ok, BoxResult::Ok});
    }
};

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
