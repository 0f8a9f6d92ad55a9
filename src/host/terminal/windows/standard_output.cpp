#include "host/terminal/standard_output.h"

#include <windows.h>

#include <cstdio>

#include "host/terminal/cp437.h"

namespace host::terminal {
namespace {

HANDLE StandardOutput() { return GetStdHandle(STD_OUTPUT_HANDLE); }

}  // namespace

bool StandardOutputIsTerminal() {
  DWORD mode = 0;
  return GetConsoleMode(StandardOutput(), &mode) != 0;
}

// The console's attribute word is the PC attribute byte, as on the
// screen; the console shows a blinking cell on a bright background.
void WriteColouredLine(const std::vector<Cell>& cells) {
  const HANDLE output = StandardOutput();
  CONSOLE_SCREEN_BUFFER_INFO before{};
  const bool known = GetConsoleScreenBufferInfo(output, &before) != 0;
  std::fflush(stdout);
  DWORD written = 0;
  for (const Cell& cell : cells) {
    SetConsoleTextAttribute(output, cell.attribute);
    const wchar_t glyph = static_cast<wchar_t>(Cp437Glyph(cell.character));
    WriteConsoleW(output, &glyph, 1, &written, nullptr);
  }
  if (known) SetConsoleTextAttribute(output, before.wAttributes);
  WriteConsoleW(output, L"\r\n", 2, &written, nullptr);
}

}  // namespace host::terminal
