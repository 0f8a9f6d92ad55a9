#include "host/runtime/stops.h"

#include <io.h>
#include <windows.h>

#include <cstdint>
#include <string>

namespace host::runtime {
namespace {

constexpr int StandardErrorFd = 2;

// The screen is on the console whenever the program has one; a descriptor
// is on it when the console takes its mode. Any other place (a file, a
// pipe, the NUL device) is where someone reads a log.
bool IsTheScreensConsole(int fd) {
  const std::intptr_t handle = _get_osfhandle(fd);
  DWORD mode = 0;
  return handle != -1 && GetConsoleMode(reinterpret_cast<HANDLE>(handle), &mode) != 0;
}

}  // namespace

void LogForOperator(std::string_view line) {
  if (IsTheScreensConsole(StandardErrorFd)) return;
  std::string plain;
  for (char c : line)
    if (c != '\a') plain += c;
  plain += '\n';
  // Best effort: a batch log that cannot be written changes nothing.
  [[maybe_unused]] const int written =
      _write(StandardErrorFd, plain.data(), static_cast<unsigned>(plain.size()));
}

}  // namespace host::runtime
