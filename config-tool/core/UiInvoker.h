#pragma once
// The hand-over from worker threads to the UI thread, without Qt.
// A Qt implementation: invokeBlocking runs the task inline when called on the
// UI thread, else makes a shared PendingCall, posts [call] { call->run(); }
// with QMetaObject::invokeMethod(qApp, ..., Qt::QueuedConnection) and returns
// call->wait(stop) (never Qt::BlockingQueuedConnection: it cannot be
// cancelled, and DISCONNECT would deadlock on it). post is the same queued
// call without the wait. The receive
// thread runs each line's handling through invokeBlocking (it waits, like a
// sent window message, and bytes keep collecting in the ring meanwhile); the
// watch thread only ever posts. The Qt implementation lives with the dialogs;
// InlineInvoker and TaskThreadInvoker (TaskThreadInvoker.h) serve tests,
// benchmarks and fuzzing.
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>

class UiInvoker {
public:
    virtual ~UiInvoker() = default;

    // Runs task on the UI thread and waits until it has finished. Returns true
    // when it ran to its end; false as soon as stop becomes true while waiting
    // (the task may then still run later, or never: tasks guard themselves
    // with a connection token). Called on the UI thread itself, it runs the
    // task at once and returns true.
    virtual bool invokeBlocking(std::function<void()> task, const std::atomic<bool>& stop) = 0;

    // Queues task for the UI thread and returns at once. Any thread.
    virtual void post(std::function<void()> task) = 0;
};

// The waitable state of one blocking hand-over: the UI side calls run(), the
// waiting thread wait(). Shared-owned so that a run() after the waiter gave up
// touches nothing that is gone.
class PendingCall {
public:
    explicit PendingCall(std::function<void()> task) : m_task(std::move(task)) {}

    void run()
    {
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

// Runs everything on the calling thread: for single-threaded benchmarks and fuzzing.
class InlineInvoker : public UiInvoker {
public:
    bool invokeBlocking(std::function<void()> task, const std::atomic<bool>&) override
    {
        task();
        return true;
    }
    void post(std::function<void()> task) override { task(); }
};
