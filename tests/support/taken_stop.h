#pragma once
// Takes the program's stops in a test: the stop throws TakenStop with
// its exit code instead of ending the process, and the test catches it.

#include <functional>

#include "host/runtime/stops.h"

namespace testsupport {

struct TakenStop {
  int exitCode;
};

// The exit code of the stop that the call ends in; -1 if it returns.
inline int ExitCodeOf(const std::function<void()>& call) {
  host::runtime::SetStopHandler([](int exitCode) { throw TakenStop{exitCode}; });
  int exitCode = -1;
  try {
    call();
  } catch (const TakenStop& stop) {
    exitCode = stop.exitCode;
  }
  host::runtime::SetStopHandler(nullptr);
  return exitCode;
}

}  // namespace testsupport
