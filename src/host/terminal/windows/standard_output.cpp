#include "host/terminal/standard_output.h"

#include <windows.h>

#include <cstdio>

#include "host/terminal/cp437.h"
#include "host/terminal/windows/console_cells.h"

namespace host::terminal {
namespace {

HANDLE StandardOutput() { return GetStdHandle(STD_OUTPUT_HANDLE); }

}  // namespace

bool StandardOutputIsTerminal() {
  DWORD mode = 0;
  return GetConsoleMode(StandardOutput(), &mode) != 0;
}

// The cells as the screen shows them, a blinking one in its phase with the
// foreground on: the console would take the blink bit for a bright
// background, on which a digit of that bright colour cannot be seen.
void WriteColouredLine(const std::vector<Cell>& cells) {
  const HANDLE output = StandardOutput();
  CONSOLE_SCREEN_BUFFER_INFO before{};
  const bool known = GetConsoleScreenBufferInfo(output, &before) != 0;
  std::fflush(stdout);
  DWORD written = 0;
  for (const Cell& cell : cells) {
    const CHAR_INFO shown = windows::ConsoleCellOf(cell, windows::BlinkPhase::On);
    SetConsoleTextAttribute(output, shown.Attributes);
    WriteConsoleW(output, &shown.Char.UnicodeChar, 1, &written, nullptr);
  }
  if (known) SetConsoleTextAttribute(output, before.wAttributes);
  WriteConsoleW(output, L"\r\n", 2, &written, nullptr);
}

}  // namespace host::terminal
