#include "host/runtime/operator_log.h"

#include <io.h>
#include <windows.h>

#include <cstdint>
#include <string>

#include "host/runtime/windows/host_code_page.h"

namespace host::runtime {
namespace {

constexpr int StandardErrorFd = 2;

}  // namespace

// The screen is on the console whenever the program has one, and a handle
// is that console when GetConsoleMode succeeds on it. Anywhere else (a
// file, a pipe, the NUL device) standard error is a log.
bool StandardErrorIsTheScreen() {
  const std::intptr_t handle = _get_osfhandle(StandardErrorFd);
  DWORD mode = 0;
  return handle != -1 && GetConsoleMode(reinterpret_cast<HANDLE>(handle), &mode) != 0;
}

void WriteToStandardError(std::string_view text) {
  [[maybe_unused]] const int written = _write(StandardErrorFd, text.data(), static_cast<unsigned>(text.size()));
}

// The console shows characters, not bytes: the host's names are in code
// page 437 whatever the console's own code page is, and each LF becomes
// CR LF so that the next line starts at the left edge.
void WriteToTheScreen(std::string_view text) {
  std::wstring lines;
  for (wchar_t c : windows::FromHostCodePage(text)) lines += c == L'\n' ? std::wstring(L"\r\n") : std::wstring(1, c);
  DWORD written = 0;
  const HANDLE console = reinterpret_cast<HANDLE>(_get_osfhandle(StandardErrorFd));
  WriteConsoleW(console, lines.data(), static_cast<DWORD>(lines.size()), &written, nullptr);
}

}  // namespace host::runtime
