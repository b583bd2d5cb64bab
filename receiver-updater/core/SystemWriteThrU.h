#pragma once
// TSystemWriteThr: brings the receiver into its bootloader, uploads the resident
// loader, erases and programs the flash, reads the versions back and starts the
// new system. One worker std::thread, owned here and joined by Stop or the
// destructor. Progress leaves through ProgressSink as calls carrying values.
#include "core/NavReceiverExU.h"

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace omsley {

struct TProgressInfo {
    std::string StepText;
    std::string Status;
};
struct TVersionInfo {
    std::string Version, Date, Time;
};
struct TReceiverVersions {
    TVersionInfo Bootloader, Firmware;
};

enum : int { CmdReadVersions = 1, CmdProgram = 2 };
// Result codes (texts: the data module's result table).
enum : int {
    ResultNoVersion = 0, ResultSuccess = 1, ResultBootloader = 2,
    ResultResident = 3, ResultErase = 4, ResultProgram = 5,
    ResultPortLost = 6  // the device went away: the run ended at once
};

// Called on the worker thread. Implementations must not block (post to the UI
// thread) and must not call Stop or destroy the worker from inside.
class ProgressSink {
public:
    virtual ~ProgressSink() = default;
    virtual void AddLog(const TProgressInfo& info) = 0;
    // After a versions inquiry; the worker then waits for the next command.
    virtual void ShowVersions(int writeResult, const TReceiverVersions& versions) = 0;
    // When the worker ends without having been stopped.
    virtual void FinalReport(int writeResult, const TReceiverVersions& versions) = 0;
};

// Every wait and pause of the sequence, in ms; tests shrink them.
struct LoaderTimings {
    int beforeRestart = 500;
    int restartAck = 1'500;
    int beforeCountdown = 10;
    int countdownTick = 1'000;  // ten ticks
    int beforeUpload = 300;
    int loaderReady = 5'000;
    int afterReady = 300;
    int eraseReply = 30'000;
    int blockReply = 1'500;
    int sumReply = 1'500;
    int beforeRetry = 1'500;
    int readReply = 500;
    int beforeStart = 200;
    // After a stop, the longest wait for a reply the loader still owes (its
    // step's own time-out otherwise), so that the port is given up soon.
    int owedAfterStop = 3'000;
};

// What the worker sends: the system image (8-byte header + file) with its sum,
// and the resident loader.
struct FlashImages {
    std::vector<std::uint8_t> SystemImage;
    std::uint32_t ImageSum = 0;
    std::vector<std::uint8_t> ResidentImage;
};

class TSystemWriteThr {
public:
    // The client must outlive this object. comPort is the port setting (a path,
    // or "COMn" from an old settings file).
    TSystemWriteThr(TNavReceiver& client, std::string comPort, FlashImages images, bool russianUI,
                    ProgressSink& sink, LoaderTimings timings = {});
    ~TSystemWriteThr();  // Stop()
    TSystemWriteThr(const TSystemWriteThr&) = delete;
    TSystemWriteThr& operator=(const TSystemWriteThr&) = delete;

    // The first call starts the worker; later ones hand a waiting worker its next
    // command (never lost, whenever it comes).
    void SetWriteCommand(int command);
    // Asks the worker to end, wakes its waits and joins it. With the loader
    // running it still starts the system and closes the port; no final report.
    // Must not be called from a ProgressSink call.
    void Stop();
    // The same, but waits at most limit, and only until the worker has left its
    // work: true when it has ended. Else it goes on alone with its closing steps
    // (the receiver out of the loader, the port closed); the client, the sink
    // and this object must then live on until Finished().
    bool Stop(std::chrono::milliseconds limit);
    // The worker has returned (its final report, if any, was made).
    bool Finished() const;
    int WriteResult() const;

    // Pieces of the loader protocol, pure, for tests.
    static std::vector<std::uint8_t> LoaderCommand(std::uint8_t command, std::uint32_t argument);
    static std::vector<std::uint8_t> ResidentUpload(const std::vector<std::uint8_t>& image);
    // Block k of the image (1024 bytes, 0xFF-filled) followed by its byte sum.
    static std::vector<std::uint8_t> ProgramBlock(const std::vector<std::uint8_t>& image, std::size_t k);

private:
    struct Impl;
    std::unique_ptr<Impl> m_impl;
};

} // namespace omsley
