#pragma once
// What the flashing thread reports to the main form. The form's implementation
// posts each call to its own thread with copies of the values, so a report
// never blocks the worker and never waits for the form.
#include <string>

namespace omsley {

// One log line: StepText + " - " + Status, or StepText alone when Status is empty.
struct TProgressInfo {
    std::string StepText;
    std::string Status;
};

struct TVersionInfo {
    std::string Version;
    std::string Date;
    std::string Time;
};

struct TReceiverVersions {
    TVersionInfo Bootloader;
    TVersionInfo Firmware;
};

// Result codes of an operation (WriteResult).
enum WriteResultCode : int {
    kResultNoVersion = 0,
    kResultSuccess = 1,
    kResultConnecting = 2,
    kResultInit = 3,
    kResultErase = 4,
    kResultProgramming = 5,
};

class ProgressSink {
public:
    virtual ~ProgressSink() = default;
    virtual void addLog(const TProgressInfo& info) = 0;
    // After a versions inquiry; the worker then waits for its next command.
    virtual void showVersions(int writeResult, const TReceiverVersions& versions) = 0;
    // When the worker ends without having been asked to stop.
    virtual void finalReport(int writeResult, const TReceiverVersions& versions) = 0;
};

} // namespace omsley
