#pragma once
// The signals by which another process asks this one to end: kill's
// default, the session's hang-up, the terminal's quit. Unlike a fault's,
// they may wait for a step that must not be cut in two
// (DeferredStopSignals), and once the job is in place they end the run as
// a done one.

#include <signal.h>

#include <array>

namespace host::runtime::posix {

inline constexpr std::array<int, 3> StopSignals = {SIGTERM, SIGHUP, SIGQUIT};

bool IsStopSignal(int signal) noexcept;

}  // namespace host::runtime::posix
