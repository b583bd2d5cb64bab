#pragma once
// Every text of the updater that exists in English and in Russian, in one
// table keyed by id. The language is chosen once at start-up (RussianUI).
#include <string>

namespace omsley {

enum class TextId {
    // Main form
    PortLab, ResetLab, ResetAuto, ResetManual, RateLab, ProtLab, SysFileLab, ProgBut, VerCheckBut,
    WaitPlease, SaveAs, AboutButton,
    PortEmpty, ProtocolEmpty, RateEmpty, ResidentReadError, SystemFilePathEmpty, SystemFileReadError,
    CouldNotOpenPrefix,   // + port + "!"
    ReceiverNotAnswer,
    WarningCaption, StopQuestion,
    ExecutionStarted,     // + TimeStamp
    ConnectingPrefix,     // "  " + Protocol + " connecting" / "  Подключение по протоколу " + Protocol
    ConnectingSuffix,
    StatusDone, StatusNotAnswer, StatusPortLost,
    FirmwareEmptyPrefix, FirmwareEmptySuffix,   // "File \"" path "\" is empty!"
    FirmwareVersion, BootloaderVersion, NoData,
    // Data module
    SettingsNotSaved,
    SettingsLineBreakPrefix, SettingsLineBreakSuffix,   // + key + ...: a value the file cannot hold
    FileNotFoundPrefix, FileNotFoundSuffix,   // "File \"" path "\" not found!"
    CantOpenPrefix, CantOpenSuffix,           // "Can`t open \"" path "\" !"
    CantReadPrefix, CantReadSuffix,           // read error (English text is the open error's)
    ResultError, ResultSuccess, ResultConnecting, ResultInit, ResultErase, ResultProgramming, ResultPortLost,
    ResultUnknown,
    // Flashing thread and version read-back
    StepConnecting, ErrNoRestartAck, ErrCouldNotOpen, SecondsSuffix, ErrNotAnswer, ErrPortLost, ErrNotSent,
    StepInitialization,
    StatusWaiting, StatusError, StepErasing, ErrHexPrefix, StepProgramming, StatusCrcChecking,
    RepeatedExecution, StepSystemRestarting, ExecutionFinished, ErrorAt,
    StepBootloaderInquiry, StepFirmwareInquiry, StatusNoData,
    // About form
    AboutCaption, VerLab, LangLab, OkButton,
    Count_
};

// The text in the language asked for (UTF-8).
const std::string& text(TextId id, bool russian);

} // namespace omsley
