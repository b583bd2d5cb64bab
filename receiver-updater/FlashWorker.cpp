/*
 * Adapts the flashing thread to the FlashWorker interface and wraps its construction in a factory
 * that the main form calls.
 */
#include "FlashWorker.h"

namespace omsley {

namespace {

class ThreadWorker : public FlashWorker {
public:
    // Builds the thread object in place from every argument; each override below forwards straight
    // to it.
    ThreadWorker(TNavReceiver& client, const std::string& comPort, FlashImages images, bool russianUI,
                 ProgressSink& sink, LoaderTimings timings)
        : m_thread(client, comPort, std::move(images), russianUI, sink, timings)
    {
    }
    void SetWriteCommand(int command) override { m_thread.SetWriteCommand(command); }
    bool Stop(std::chrono::milliseconds limit) override { return m_thread.Stop(limit); }
    bool Finished() const override { return m_thread.Finished(); }

private:
    TSystemWriteThr m_thread;
};

} // namespace

FlashWorkerFactory flashingThreads(LoaderTimings timings)
{
    // timings is captured by value, so every worker made by this factory gets the same loader
    // timings.
    return [timings](TNavReceiver& client, const std::string& comPort, FlashImages images, bool russianUI,
                     ProgressSink& sink) -> std::unique_ptr<FlashWorker> {
        return std::make_unique<ThreadWorker>(client, comPort, std::move(images), russianUI, sink, timings);
    };
}

} // namespace omsley
