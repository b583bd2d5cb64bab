#pragma once
// A write past a file-size limit fails with EFBIG instead of killing the
// program in the middle of a save.
#include <csignal>

namespace common::platform {
inline void ignoreFileSizeSignal() { std::signal(SIGXFSZ, SIG_IGN); }
} // namespace common::platform
