#pragma once
// The flashing thread's insides, shared by the loader sequence and the version
// read-back. Private to the two units that implement them.
#include "core/LoaderConstants.h"
#include "core/SystemWriteThrU.h"
#include "core/Texts.h"

#include <array>
#include <atomic>
#include <optional>

namespace omsley {

struct TSystemWriteThr::Impl {
    Impl(TNavReceiver& c, std::string p, FlashImages i, bool r, ProgressSink& s, LoaderTimings t)
        : client(c), port(c.Port()), comPort(std::move(p)), images(std::move(i)), russian(r), sink(s), timing(t)
    {
    }

    using Clock = std::chrono::steady_clock;

    TNavReceiver& client;
    TPortIO& port;
    const std::string comPort;
    const FlashImages images;
    const bool russian;
    ProgressSink& sink;
    const LoaderTimings timing;

    std::thread worker;
    mutable std::mutex mutex;  // command, flags and the wait below
    std::condition_variable cv;
    int command = 0;
    bool commandPending = false;
    bool stopRequested = false;
    Clock::time_point stoppedAt;
    bool portLost = false;  // the device went away: everything ends at once
    bool leftWork = false;  // only the closing steps are left
    bool finished = false;
    common::Event* waitingOn = nullptr;  // the event the worker waits on now; a stop sets it
    std::atomic<int> writeResult{0};

    // Reply handoff from the port's reader.
    common::Event replyEvent{common::Event::Reset::Auto};
    std::mutex replyLock;  // everything down to collecting
    std::uint8_t replyByte = 0;
    bool replied = false;  // the reply (a byte, or a whole block) awaited now has come
    std::array<std::uint8_t, loader::ReadBlockSize> block{};
    std::size_t blockCount = 0;
    bool collecting = false;

    // Worker thread only.
    std::uint64_t exchange = 0;  // the port's ticket for the bytes the step sent last
    std::array<std::uint8_t, 2 * loader::ReadBlockSize> window{};
    bool loaderActive = false;
    // The loader awaits image bytes (from the erase command until programming
    // has ended); it drops them, and takes commands again, after a silence.
    bool inImageStream = false;
    // A reply the loader still owes when a stop cut its wait short, and until when.
    std::optional<Clock::time_point> owedUntil;
    TProgressInfo progress;
    TReceiverVersions versions;

    const std::string& T(TextId id) const { return text(id, russian); }

    bool Stopping() const
    {
        std::lock_guard lock(mutex);
        return stopRequested;
    }
    bool PortLost() const
    {
        std::lock_guard lock(mutex);
        return portLost;
    }
    // Marks the stop and wakes whatever the worker waits on.
    void RequestStop()
    {
        {
            std::lock_guard lock(mutex);
            if (!stopRequested)
                stoppedAt = Clock::now();
            stopRequested = true;
            if (waitingOn)
                waitingOn->set();
        }
        cv.notify_all();
    }
    // The port's hang-up (lost) or a cut write; wakes whatever the worker waits on.
    void NoteLinkFault(bool lost)
    {
        {
            std::lock_guard lock(mutex);
            if (lost)
                portLost = true;
            if (waitingOn)
                waitingOn->set();
        }
        cv.notify_all();
    }
    // The bytes the step sent last were cut, not sent.
    bool WriteCut() { return port.WriteCutSince(exchange); }

    // A pause that a stop or a lost port cuts short; false then.
    bool Pause(int ms)
    {
        std::unique_lock lock(mutex);
        return !cv.wait_for(lock, std::chrono::milliseconds(ms), [&] { return stopRequested || portLost; });
    }
    // Waits for the event; false on a time-out, and whenever a stop, a lost port
    // or a cut write came first or meanwhile.
    bool WaitFor(common::Event& event, int ms)
    {
        {
            std::lock_guard lock(mutex);
            if (Interruption())
                return false;
            waitingOn = &event;
        }
        const bool came = event.wait(std::chrono::milliseconds(ms));
        std::lock_guard lock(mutex);
        waitingOn = nullptr;
        return came && !Interruption();
    }
    bool Interruption() { return stopRequested || portLost || WriteCut(); }  // mutex held
    bool Interrupted()
    {
        std::lock_guard lock(mutex);
        return Interruption();
    }
    // After a wait that gave nothing: quiet after a stop; the lost port or the
    // cut write in the step's status; else timeoutStatus (none when empty).
    // Returns the step's result: its own code, or ResultPortLost.
    int StepFailed(int code, const std::string& timeoutStatus);

    void ReportStep(const std::string& step, const std::string& status)
    {
        if (!step.empty())
            progress.StepText = "  " + step;
        progress.Status = status;
        sink.AddLog(progress);
    }
    void ReportStatus(const std::string& status) { ReportStep({}, status); }
    std::string ErrorByte(std::uint8_t b) const;  // "Error (" XX "h)"
    void ReportLine(const std::string& line, const std::string& status)
    {
        progress.StepText = line;
        progress.Status = status;
        sink.AddLog(progress);
    }

    // ---- port handlers (reader thread) ----
    void InstallPromptAnswer();
    void TakeReplyByte(std::span<const std::uint8_t> chunk);
    void CollectBlock(std::span<const std::uint8_t> chunk);

    // ---- replies ----
    void ArmReply();
    // The reply byte; nothing on a time-out or a stop (a stop leaves the reply owed).
    std::optional<std::uint8_t> WaitReply(int ms);
    // After a stop: takes a reply still owed (up to its own time-out, and a few
    // seconds after the stop at most) and lets a loader that awaits image bytes
    // drop them, so that it hears the next command.
    void SettleLoader();
    void WaitOwedReply(Clock::time_point until);
    void Send(const std::vector<std::uint8_t>& bytes) { exchange = port.Send(bytes); }
    void SendCommand(std::uint8_t code, std::uint32_t argument) { Send(LoaderCommand(code, argument)); }

    // ---- the sequence ----
    void Execute();
    void WatchPort();
    void ProcessCommands();
    int TakeCommand();
    bool WaitForCommand();
    int OpenSession();
    int EnterBootloader();
    int UploadResident();
    int EraseFlash();
    int ProgramFlash();
    void StartSystem();

    // ---- version read-back ----
    bool ReadBlock(std::uint32_t address);
    bool BlockErased();
    bool ReadIntoWindow(std::uint32_t address);
    int SearchBack(std::uint32_t area, std::int64_t offset, const std::string& marker);
    int ReadBootloaderVersion();
    int ReadFirmwareVersion();
    int ReadVersions();
};

} // namespace omsley
