/*
 * Runs tasks on one worker thread that stands in for the UI thread. post queues a task under the
 * mutex and wakes the loop, which runs the tasks one at a time in queue order, outside the lock.
 * invokeBlocking runs a task directly when already on that thread. Otherwise it queues the task
 * inside a shared PendingCall and waits for it, or for the stop flag. The destructor sets the quit
 * flag and joins, and the loop drains the queue first.
 */
#include "testing/TaskThreadInvoker.h"

#include <chrono>
#include <memory>

namespace {

// One blocking hand-over, shared by the waiter and the queued task so that
// either may go first.
class PendingCall {
public:
    explicit PendingCall(std::function<void()> task) : m_task(std::move(task)) {}

    void run()
    {
        // The task runs without the lock held, so the waiter's polling is not blocked meanwhile.
        m_task();
        std::lock_guard lock(m_mutex);
        m_done = true;
        m_cv.notify_all();
    }

    // True when run() finished; false once stop is seen (checked every few ms).
    bool wait(const std::atomic<bool>& stop)
    {
        std::unique_lock lock(m_mutex);
        while (!m_done) {
            // Stop is polled on each 2 ms wake because nothing notifies the condition variable
            // when it is set. A queued task may still run after a false return.
            if (stop.load(std::memory_order_acquire))
                return false;
            m_cv.wait_for(lock, std::chrono::milliseconds(2));
        }
        return true;
    }

private:
    std::function<void()> m_task;
    std::mutex m_mutex;
    std::condition_variable m_cv;
    bool m_done = false;
};

} // namespace

// m_thread is the last member, so the mutex, condition variable, queue and flag exist before
// loop() starts.
TaskThreadInvoker::TaskThreadInvoker() : m_thread([this] { loop(); }) {}

TaskThreadInvoker::~TaskThreadInvoker()
{
    {
        std::lock_guard lock(m_mutex);
        m_quit = true;
    }
    m_cv.notify_all();
    m_thread.join();
}

void TaskThreadInvoker::loop()
{
    for (;;) {
        std::function<void()> task;
        {
            std::unique_lock lock(m_mutex);
            m_cv.wait(lock, [&] { return m_quit || !m_tasks.empty(); });
            // Returns only when quit is set and the queue is empty, so tasks posted before
            // destruction still run.
            if (m_tasks.empty())
                return;
            task = std::move(m_tasks.front());
            m_tasks.pop_front();
        }
        // Run outside the lock, so a task may itself post more tasks.
        task();
    }
}

void TaskThreadInvoker::post(std::function<void()> task)
{
    {
        std::lock_guard lock(m_mutex);
        m_tasks.push_back(std::move(task));
    }
    m_cv.notify_all();
}

bool TaskThreadInvoker::invokeBlocking(std::function<void()> task, const std::atomic<bool>& stop)
{
    // Running directly on the worker thread avoids queuing behind itself and waiting forever on
    // its own loop.
    if (onUiThread()) {
        task();
        return true;
    }
    // Shared ownership keeps the call alive for the queued lambda even if the waiter returns early
    // on stop.
    auto call = std::make_shared<PendingCall>(std::move(task));
    post([call] { call->run(); });
    return call->wait(stop);
}

void TaskThreadInvoker::runAndWait(std::function<void()> task)
{
    // This flag is never set, so the wait lasts until the task has run.
    const std::atomic<bool> never{false};
    invokeBlocking(std::move(task), never);
}
