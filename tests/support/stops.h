#pragma once
// Takes the program's stops in a test: for as long as a StopsEndedBy
// lives, a stop gives the screen back as ever and then calls the test's
// function instead of ending the process.

#include <functional>

#include "host/runtime/installed.h"
#include "host/runtime/stops.h"

namespace testsupport {

class StopsEndedBy final : public host::runtime::StopHandler {
 public:
  // `end` must not return: it throws, or ends the process itself.
  explicit StopsEndedBy(void (*end)(int exitCode)) : end_(end) {}
  void EndWith(int exitCode) override { end_(exitCode); }

 private:
  void (*end_)(int exitCode);
  host::runtime::Installed<host::runtime::StopHandler> installed_{*this};
};

// What ExitCodeOf throws from a stop.
struct TakenStop {
  int exitCode;
};

[[noreturn]] inline void ThrowTakenStop(int exitCode) { throw TakenStop{exitCode}; }

// The exit code of the stop that the call ends in; -1 if it returns.
inline int ExitCodeOf(const std::function<void()>& call) {
  const StopsEndedBy taken(ThrowTakenStop);
  try {
    call();
  } catch (const TakenStop& stop) {
    return stop.exitCode;
  }
  return -1;
}

}  // namespace testsupport
