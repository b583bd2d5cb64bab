#include "core/TaskThreadInvoker.h"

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
    if (onUiThread()) {
        task();
        return true;
    }
    auto call = std::make_shared<PendingCall>(std::move(task));
    post([call] { call->run(); });
    return call->wait(stop);
}

void TaskThreadInvoker::runAndWait(std::function<void()> task)
{
    const std::atomic<bool> never{false};
    invokeBlocking(std::move(task), never);
}
