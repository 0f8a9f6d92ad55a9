#include "host/terminal/windows/console_cells.h"

#include "host/terminal/cp437.h"
#include "host/terminal/renderer.h"

namespace host::terminal::windows {
namespace {

constexpr int CellScanLines = 8;

}  // namespace

CHAR_INFO ConsoleCellOf(Cell cell) {
  CHAR_INFO info{};
  // Every glyph of the code page is in Unicode's first plane: one UTF-16 unit.
  info.Char.UnicodeChar = static_cast<WCHAR>(Cp437Glyph(cell.character));
  info.Attributes = cell.attribute;
  return info;
}

CONSOLE_CURSOR_INFO ConsoleCursorOf(CursorShape shape) {
  CONSOLE_CURSOR_INFO info{};
  if (CursorLookOf(shape) == CursorLook::Hidden) {
    info.dwSize = 100 / CellScanLines;
    info.bVisible = FALSE;
    return info;
  }
  info.dwSize = static_cast<DWORD>((CellScanLines - shape.start) * 100 / CellScanLines);
  info.bVisible = TRUE;
  return info;
}

}  // namespace host::terminal::windows
