#include "host/runtime/stops.h"

#include <cstdio>
#include <cstdlib>
#include <string>

#include "host/runtime/installed.h"

namespace host::runtime {
namespace {

[[noreturn]] void EndProcess(int exitCode) {
  std::fflush(nullptr);
  std::exit(exitCode);
}

// The stop handler in force when no other is installed: the run time's own.
class EndOfProcess final : public StopHandler {
 public:
  void EndWith(int exitCode) override { EndProcess(exitCode); }
};

StopHandler& StopHandlerInForce() {
  static EndOfProcess endOfProcess;
  StopHandler* installed = Installed<StopHandler>::Current();
  return installed != nullptr ? *installed : endOfProcess;
}

// A failing screen write stops again while the fatal line is shown: that
// second stop only logs its own line and ends.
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

bool jobInPlace = false;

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

void NoteJobInPlace(bool inPlace) { jobInPlace = inPlace; }

void Stop(int exitCode) {
  if (jobInPlace) exitCode = ExitJobDone;
  if (StopScreen* screen = Installed<StopScreen>::Current()) screen->GiveBack();
  StopHandlerInForce().EndWith(exitCode);
  // A handler that returns breaks its contract; the process ends all the same.
  EndProcess(exitCode);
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
