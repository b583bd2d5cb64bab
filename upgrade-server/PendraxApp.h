#pragma once
// The program's start: options, the network check, the main window.
#include "UpgradeServer.h"
#include "notify/Notifier.h"

#include <QStringList>

#include <functional>
#include <optional>

namespace pendrax {

inline constexpr const char* kTextSocketInitFailed = "Windows 소켓 초기화에 실패하였습니다.";

struct StartOptions {
    ServerOptions server;
    std::optional<quint16> fixedPort;  // --port N: listen on N without asking
};

// Reads the command line before any window: --flash-dir DIR (the firmware
// directory; default $HOME/KVT_FLASH_FILE/), --port N. --help and --version are
// answered and end the program. A problem is told on stderr with the usage line
// at once, so that a user at a terminal hears of it before any box, and returned.
std::optional<QString> readStartOptions(const QStringList& arguments, StartOptions& start);

// A refused command line is shown in a box as well: started from a desktop
// there is no terminal. The status to end with.
int showRefusal(const QString& problem, common::Notifier& notifier);

// Runs the main window to its end and returns the exit code.
int runPendrax(const StartOptions& start, common::Notifier& notifier, const std::function<bool()>& networkCheck);

} // namespace pendrax
