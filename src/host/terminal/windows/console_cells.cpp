#include "host/terminal/windows/console_cells.h"

#include "host/terminal/cp437.h"
#include "host/terminal/renderer.h"

namespace host::terminal::windows {
namespace {

constexpr int CellScanLines = 8;

}  // namespace

std::vector<ChangedSpan> ChangedSpans(const ScreenImage* shown, const ScreenImage& screen) {
  std::vector<ChangedSpan> spans;
  for (int row = 1; row <= ScreenRows; ++row) {
    if (shown == nullptr) {
      spans.push_back({row, 1, ScreenColumns});
      continue;
    }
    int first = 0, last = 0;
    for (int column = 1; column <= ScreenColumns; ++column) {
      if (shown->At(column, row) == screen.At(column, row)) continue;
      if (first == 0) first = column;
      last = column;
    }
    if (first != 0) spans.push_back({row, first, last});
  }
  return spans;
}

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
