#pragma once
// What the main form needs of the flashing thread, so that the form can be
// driven by the real thread or by a stand-in that records what it is asked.
#include "core/NavReceiverExU.h"
#include "core/SystemWriteThrU.h"

#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace omsley {

class FlashWorker {
public:
    virtual ~FlashWorker() = default;
    // The first call starts the worker; a later one wakes it after a versions inquiry.
    virtual void SetWriteCommand(int command) = 0;
    // Asks the worker to stop, wakes and joins it; no report follows.
    virtual void Stop() = 0;
};

// The client outlives the worker: the form stops the worker before it frees the client.
using FlashWorkerFactory = std::function<std::unique_ptr<FlashWorker>(
    TNavReceiver& client, const std::string& comPort, FlashImages images, bool russianUI, ProgressSink& sink)>;

// The flashing thread as the form's worker.
FlashWorkerFactory flashingThreads(LoaderTimings timings = {});

// A stand-in worker: records every worker it made and each command it was given,
// reports the command as a log line, and otherwise does nothing.
class StandInFlashWorkers {
public:
    struct Made {
        std::string comPort;
        FlashImages images;
        bool russianUI = false;
        bool clientPortOpen = false;
        std::vector<int> commands;
        bool stopped = false;
        ProgressSink* sink = nullptr;
    };

    FlashWorkerFactory factory();

    std::vector<Made> made() const;
    std::size_t count() const;
    ProgressSink* lastSink() const;

private:
    class Worker;
    mutable std::mutex m_mutex;
    std::vector<Made> m_made;
};

} // namespace omsley
