#pragma once
// Takes the program's stops in a test by the road they take in a run: a
// stop restores the screen and the terminal, then unwinds to the run time's RunUntilStop,
// as it does to main, and every destructor on the way runs.

#include <functional>

#include "host/runtime/stops.h"

namespace testsupport {

// The exit code of the stop that the call ends in; -1 if it returns.
inline int ExitCodeOf(const std::function<void()>& call) {
  return host::runtime::RunUntilStop([&call] {
    call();
    return -1;
  });
}

}  // namespace testsupport
