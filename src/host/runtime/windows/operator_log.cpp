#include "host/runtime/operator_log.h"

#include <io.h>
#include <windows.h>

#include <cstdint>

namespace host::runtime {
namespace {

constexpr int StandardErrorFd = 2;

}  // namespace

// The screen is on the console whenever the program has one; a descriptor
// is on it when the console takes its mode. Any other place (a file, a
// pipe, the NUL device) is where someone reads a log.
bool StandardErrorIsTheScreen() {
  const std::intptr_t handle = _get_osfhandle(StandardErrorFd);
  DWORD mode = 0;
  return handle != -1 && GetConsoleMode(reinterpret_cast<HANDLE>(handle), &mode) != 0;
}

void WriteToStandardError(std::string_view text) {
  [[maybe_unused]] const int written = _write(StandardErrorFd, text.data(), static_cast<unsigned>(text.size()));
}

}  // namespace host::runtime
