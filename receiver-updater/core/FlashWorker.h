#pragma once
// What the main form needs of the flashing thread. The form owns the worker;
// the worker never frees itself and reports only through its ProgressSink.
#include "core/DMU.h"
#include "core/ProgressSink.h"

#include <functional>
#include <memory>

namespace omsley {

class TNavReceiver;

enum WriteCommandCode : int { kCommandVersions = 1, kCommandProgram = 2 };

// A copy of what the worker sends, taken when it is created, so that the form
// may reload the data module while a worker still exists.
struct FlashJob {
    Bytes SystemImage;
    std::uint32_t ImageSum = 0;
    Bytes ResidentImage;
    std::uint32_t ResidentSum = 0;
    std::string ComPort;
    bool RussianUI = false;
};

class FlashWorker {
public:
    virtual ~FlashWorker() = default;
    // Carries out the command: the first call starts the worker, a later one
    // wakes it while it waits after a versions inquiry.
    virtual void SetWriteCommand(int command) = 0;
    // Asks the worker to stop, wakes it and joins it. No final report follows;
    // the loader, when it was running, is still told to start the system.
    virtual void Stop() = 0;
};

// Creates a worker (not yet running). The worker shares the receiver client
// (which may be null in Manual mode before the port is opened by the worker).
using FlashWorkerFactory = std::function<std::unique_ptr<FlashWorker>(
    FlashJob job, std::shared_ptr<TNavReceiver> receiver, ProgressSink& sink)>;

} // namespace omsley
