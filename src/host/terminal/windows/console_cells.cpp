#include "host/terminal/windows/console_cells.h"

#include <cstdint>

#include "host/terminal/cp437.h"
#include "host/terminal/renderer.h"

namespace host::terminal::windows {
namespace {

constexpr int CellScanLines = 8;
constexpr std::uint8_t BlinkBit = 0x80;
constexpr std::uint8_t BackgroundBits = 0x70;

bool Blinks(Cell cell) { return (cell.attribute & BlinkBit) != 0; }

WORD ConsoleAttributeOf(Cell cell, BlinkPhase phase) {
  if (!Blinks(cell)) return cell.attribute;
  const int background = cell.attribute & BackgroundBits;
  if (phase == BlinkPhase::Off) return static_cast<WORD>(background | background >> 4);
  return static_cast<WORD>(cell.attribute & ~BlinkBit);
}

}  // namespace

CHAR_INFO ConsoleCellOf(Cell cell, BlinkPhase phase) {
  CHAR_INFO info{};
  // Every glyph of the code page is in Unicode's first plane: one UTF-16 unit.
  info.Char.UnicodeChar = static_cast<WCHAR>(Cp437Glyph(cell.character));
  info.Attributes = ConsoleAttributeOf(cell, phase);
  return info;
}

std::vector<ChangedSpan> BlinkingSpans(const ScreenImage& screen) {
  std::vector<ChangedSpan> spans;
  for (int row = 1; row <= ScreenRows; ++row) {
    int first = 0;
    int last = 0;
    for (int column = 1; column <= ScreenColumns; ++column) {
      if (!Blinks(screen.At(column, row))) continue;
      if (first == 0) first = column;
      last = column;
    }
    if (first != 0) spans.push_back({row, first, last});
  }
  return spans;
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
