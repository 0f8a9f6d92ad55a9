#include "host/runtime/stops.h"

#include <csignal>
#include <cstdio>
#include <string>

#include "host/runtime/installed.h"
#include "host/runtime/operator_log.h"

namespace host::runtime {
namespace {

// The exception a stop unwinds with. It is not a std::exception, so that
// no handler meant for failures catches it on the way.
struct Unwinding {
  int exitCode;
};

// A screen write that fails while the fatal line is shown makes a second
// fatal stop; that one only logs its own line and ends.
class ShowingFatalLine {
 public:
  ShowingFatalLine() { showing = true; }
  ~ShowingFatalLine() { showing = false; }
  ShowingFatalLine(const ShowingFatalLine&) = delete;
  ShowingFatalLine& operator=(const ShowingFatalLine&) = delete;
  static bool Now() { return showing; }

 private:
  static inline bool showing = false;
};

// Read by the signal handlers too.
volatile std::sig_atomic_t jobInPlace = 0;

}  // namespace

std::string FatalLine(int errorNumber, std::string_view place) {
  char number[16];
  std::snprintf(number, sizeof number, "%03d", errorNumber);
  std::string line = "Runtime error ";
  line += number;
  line += " at ";
  line += place;
  line += '.';
  return line;
}

void NoteJobInPlace(bool inPlace) { jobInPlace = inPlace ? 1 : 0; }

bool JobInPlace() noexcept { return jobInPlace != 0; }

void Stop(int exitCode) {
  if (jobInPlace) exitCode = ExitJobDone;
  if (StopScreen* screen = Installed<StopScreen>::Current()) screen->GiveBack();
  WriteHeldLines();
  throw Unwinding{exitCode};
}

int RunUntilStop(const std::function<int()>& run) {
  try {
    return run();
  } catch (const Unwinding& stop) {
    return stop.exitCode;
  }
}

void FatalStop(int errorNumber, std::string_view place, std::string_view why) {
  const std::string line = FatalLine(errorNumber, place);
  StopScreen* screen = Installed<StopScreen>::Current();
  if (screen != nullptr && !ShowingFatalLine::Now()) {
    const ShowingFatalLine showing;
    screen->ShowFatalLine(line);
  }
  LogForOperator(line + " (" + std::string(why) + ")");
  Stop(errorNumber);
}

}  // namespace host::runtime
