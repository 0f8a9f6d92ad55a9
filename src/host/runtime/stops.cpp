#include "host/runtime/stops.h"

#include <cstdio>
#include <cstdlib>
#include <string>

namespace host::runtime {
namespace {

RuntimeOutput runtimeOutput = nullptr;
StopCleanup stopCleanup = nullptr;
StopHandler stopHandler = nullptr;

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

}  // namespace

void SetRuntimeOutput(RuntimeOutput output) { runtimeOutput = output; }
void SetStopCleanup(StopCleanup cleanup) { stopCleanup = cleanup; }
void SetStopHandler(StopHandler handler) { stopHandler = handler; }

void Stop(int exitCode) {
  if (stopCleanup != nullptr) stopCleanup();
  if (stopHandler != nullptr) stopHandler(exitCode);
  std::fflush(nullptr);
  std::exit(exitCode);
}

void FatalStop(int errorNumber, std::string_view place) {
  const std::string line = FatalLine(errorNumber, place);
  // A failing screen write would land here again; the output is taken
  // away before use so that the second failure can only stop.
  RuntimeOutput output = runtimeOutput;
  runtimeOutput = nullptr;
  if (output != nullptr) output(line);
  LogForOperator(line);
  Stop(errorNumber);
}

}  // namespace host::runtime
