#pragma once
// A headless stand-in for the UI thread: one std::thread running a task queue.
// Tests use it where the program has Qt's event loop.
#include "core/UiInvoker.h"

#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>

class TaskThreadInvoker : public UiInvoker {
public:
    TaskThreadInvoker();
    ~TaskThreadInvoker() override;  // runs what is queued, then joins

    bool invokeBlocking(std::function<void()> task, const std::atomic<bool>& stop) override;
    void post(std::function<void()> task) override;

    // Runs task on the UI thread and waits for it with no way out (for test set-up).
    void runAndWait(std::function<void()> task);
    bool onUiThread() const { return std::this_thread::get_id() == m_thread.get_id(); }

private:
    void loop();

    std::mutex m_mutex;
    std::condition_variable m_cv;
    std::deque<std::function<void()>> m_tasks;
    bool m_quit = false;
    std::thread m_thread;
};
