#include "FlashWorker.h"

namespace omsley {

class StandInFlashWorkers::Worker : public FlashWorker {
public:
    Worker(StandInFlashWorkers& owner, std::size_t index) : m_owner(owner), m_index(index) {}

    void SetWriteCommand(int command) override
    {
        ProgressSink* sink = nullptr;
        {
            std::lock_guard lock(m_owner.m_mutex);
            m_owner.m_made[m_index].commands.push_back(command);
            sink = m_owner.m_made[m_index].sink;
        }
        sink->AddLog({"  Flashing stand-in: command " + std::to_string(command), ""});
    }

    void Stop() override
    {
        std::lock_guard lock(m_owner.m_mutex);
        m_owner.m_made[m_index].stopped = true;
    }

private:
    StandInFlashWorkers& m_owner;
    std::size_t m_index;
};

namespace {

class ThreadWorker : public FlashWorker {
public:
    ThreadWorker(TNavReceiver& client, const std::string& comPort, FlashImages images, bool russianUI,
                 ProgressSink& sink, LoaderTimings timings)
        : m_thread(client, comPort, std::move(images), russianUI, sink, timings)
    {
    }
    void SetWriteCommand(int command) override { m_thread.SetWriteCommand(command); }
    void Stop() override { m_thread.Stop(); }

private:
    TSystemWriteThr m_thread;
};

} // namespace

FlashWorkerFactory flashingThreads(LoaderTimings timings)
{
    return [timings](TNavReceiver& client, const std::string& comPort, FlashImages images, bool russianUI,
                     ProgressSink& sink) -> std::unique_ptr<FlashWorker> {
        return std::make_unique<ThreadWorker>(client, comPort, std::move(images), russianUI, sink, timings);
    };
}

FlashWorkerFactory StandInFlashWorkers::factory()
{
    return [this](TNavReceiver& client, const std::string& comPort, FlashImages images, bool russianUI,
                  ProgressSink& sink) -> std::unique_ptr<FlashWorker> {
        std::lock_guard lock(m_mutex);
        m_made.push_back(Made{comPort, std::move(images), russianUI, client.Port().IsOpen(), {}, false, &sink});
        return std::make_unique<Worker>(*this, m_made.size() - 1);
    };
}

std::vector<StandInFlashWorkers::Made> StandInFlashWorkers::made() const
{
    std::lock_guard lock(m_mutex);
    return m_made;
}

std::size_t StandInFlashWorkers::count() const
{
    std::lock_guard lock(m_mutex);
    return m_made.size();
}

ProgressSink* StandInFlashWorkers::lastSink() const
{
    std::lock_guard lock(m_mutex);
    return m_made.empty() ? nullptr : m_made.back().sink;
}

} // namespace omsley
