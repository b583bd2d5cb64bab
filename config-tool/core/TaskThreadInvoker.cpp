/*
 * Stands in a single worker thread for the UI thread. post appends tasks to a queue that the loop
 * runs in order. invokeBlocking wraps a task in a PendingCall, shared with the queued lambda, and
 * waits on it, giving up when stop becomes true. A task abandoned while still queued never runs;
 * one already running finishes, though its waiter has returned false.
 */
#include "core/TaskThreadInvoker.h"

#include <chrono>
#include <memory>

namespace {

// One blocking hand-over, shared by the waiter and the queued task so that
// either may go first.
struct PendingCall {
    std::function<void()> task;
    std::mutex mutex;
    std::condition_variable finished;
    // Queued to Running to Done, or Queued to Abandoned when the waiter gives up first; Abandoned
    // makes run skip the task.
    enum class State { Queued, Running, Done, Abandoned } state = State::Queued;

    void run()
    {
        {
            std::lock_guard lock(mutex);
            if (state == State::Abandoned)
                return;
            state = State::Running;
        }
        task();
        {
            std::lock_guard lock(mutex);
            state = State::Done;
        }
        finished.notify_all();
    }

    bool wait(const std::atomic<bool>& stop)
    {
        std::unique_lock lock(mutex);
        while (state != State::Done) {
            if (stop.load(std::memory_order_acquire)) {
                // A call already Running is left to finish; only a queued one is cancelled.
                if (state == State::Queued)
                    state = State::Abandoned;
                return false;
            }
            // Polls every 2 ms, since a change of stop sends no notification to this wait.
            finished.wait_for(lock, std::chrono::milliseconds(2));
        }
        return true;
    }
};

} // namespace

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
            // On quit the loop still runs every queued task and returns only once the queue is
            // empty.
            if (m_tasks.empty())
                return;
            task = std::move(m_tasks.front());
            m_tasks.pop_front();
        }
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
    if (stop.load(std::memory_order_acquire))
        return false;
    // Running in place avoids waiting on the one thread that would have to run the task.
    if (onUiThread()) {
        task();
        return true;
    }
    auto call = std::make_shared<PendingCall>();
    call->task = std::move(task);
    post([call] { call->run(); });
    return call->wait(stop);
}

void TaskThreadInvoker::runAndWait(std::function<void()> task)
{
    const std::atomic<bool> never{false};
    invokeBlocking(std::move(task), never);
}
