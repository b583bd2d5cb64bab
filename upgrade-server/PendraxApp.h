#pragma once
// The program's start: options, the network check, the main window.
#include "notify/Notifier.h"

#include <QStringList>

#include <functional>

namespace pendrax {

inline constexpr const char* kTextSocketInitFailed = "Windows 소켓 초기화에 실패하였습니다.";

// Options: --flash-dir DIR (the firmware directory; default $HOME/KVT_FLASH_FILE/),
// --port N (listen on N without asking). Runs the main window to its end and
// returns the exit code; an option it cannot use is shown through the notifier,
// told on stderr with the usage line, and ends the run with status 2.
int runPendrax(const QStringList& arguments, common::Notifier& notifier,
               const std::function<bool()>& networkCheck);

} // namespace pendrax
