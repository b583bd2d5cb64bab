#pragma once
// What the main form needs of the flashing thread, so that the form can be
// driven by the real thread or by a stand-in that records what it is asked.
#include "core/NavReceiverExU.h"
#include "core/SystemWriteThrU.h"

#include <chrono>
#include <functional>
#include <memory>
#include <string>

namespace omsley {

class FlashWorker {
public:
    // Ends the worker, waiting for it as long as it takes.
    virtual ~FlashWorker() = default;
    // The first call starts the worker; a later one wakes it after a versions inquiry.
    virtual void SetWriteCommand(int command) = 0;
    // Asks the worker to stop and waits at most limit for it: true when it has
    // ended. Else it finishes on its own; no report follows either way.
    virtual bool Stop(std::chrono::milliseconds limit) = 0;
    // The worker has ended (a stopped one included).
    virtual bool Finished() const = 0;
};

// The client outlives the worker: the form keeps both until the worker has ended.
using FlashWorkerFactory = std::function<std::unique_ptr<FlashWorker>(
    TNavReceiver& client, const std::string& comPort, FlashImages images, bool russianUI, ProgressSink& sink)>;

// The flashing thread as the form's worker.
FlashWorkerFactory flashingThreads(LoaderTimings timings = {});

} // namespace omsley
