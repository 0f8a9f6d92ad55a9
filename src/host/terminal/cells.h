#pragma once
// The picture of the 80x25 text screen that the console draws into and
// that a console device shows. Shared by the console and every device.

#include <array>
#include <cstdint>

namespace host::terminal {

inline constexpr int ScreenColumns = 80;
inline constexpr int ScreenRows = 25;

// One character cell: a code page 437 character byte and a PC text
// attribute byte (bits 0-2 foreground, 3 intensity, 4-6 background, 7 blink).
struct Cell {
  std::uint8_t character = ' ';
  std::uint8_t attribute = 0x07;
  bool operator==(const Cell&) const = default;
};

// Start and end scan line of the text cursor, as the video BIOS takes
// them. A start line after the end line, or past the cell's eight lines,
// hides the cursor.
struct CursorShape {
  std::uint8_t start = 6;
  std::uint8_t end = 7;
  bool operator==(const CursorShape&) const = default;
};

// The whole screen. Cells are row-major; column and row are 1-based.
// The cursor always stands inside the screen.
struct ScreenImage {
  std::array<Cell, ScreenColumns * ScreenRows> cells{};
  int cursorColumn = 1;
  int cursorRow = 1;
  CursorShape cursorShape{};

  Cell& At(int column, int row) { return cells[(row - 1) * ScreenColumns + (column - 1)]; }
  const Cell& At(int column, int row) const {
    return cells[(row - 1) * ScreenColumns + (column - 1)];
  }
  bool operator==(const ScreenImage&) const = default;
};

}  // namespace host::terminal
