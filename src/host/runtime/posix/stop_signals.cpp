#include "host/runtime/posix/stop_signals.h"

#include <algorithm>

#include "host/runtime/stops.h"

namespace host::runtime {
namespace posix {
namespace {

int deferrals = 0;
// The mask before the first deferral, which the last one puts back: a
// signal that was blocked when the program started stays so.
sigset_t maskBefore;

sigset_t StopSignalSet() {
  sigset_t set;
  sigemptyset(&set);
  for (const int signal : StopSignals) sigaddset(&set, signal);
  return set;
}

}  // namespace

bool IsStopSignal(int signal) noexcept {
  return std::find(StopSignals.begin(), StopSignals.end(), signal) != StopSignals.end();
}

}  // namespace posix

DeferredStopSignals::DeferredStopSignals() {
  if (posix::deferrals++ > 0) return;
  const sigset_t set = posix::StopSignalSet();
  sigprocmask(SIG_BLOCK, &set, &posix::maskBefore);
}

DeferredStopSignals::~DeferredStopSignals() {
  if (--posix::deferrals > 0) return;
  sigprocmask(SIG_SETMASK, &posix::maskBefore, nullptr);
}

}  // namespace host::runtime
