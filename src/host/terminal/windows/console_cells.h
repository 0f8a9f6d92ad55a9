#pragma once
// The cell picture as the Windows console takes it. Its cells are the PC
// screen's: a character and an attribute word whose low byte is the PC
// attribute byte, bit for bit (bit 7, the PC's blink, is the console's
// bright background). Pure, so that a test can check what a console would
// be sent without one.

#include <windows.h>

#include "host/terminal/cells.h"

namespace host::terminal::windows {

// The console cell of a screen cell: the code page 437 glyph as its
// Unicode character, the attribute byte as the attribute word.
CHAR_INFO ConsoleCellOf(Cell cell);

// The console's cursor for the scan lines: hidden where no line of the
// cell would show, else its height as the share of the cell's eight lines
// from the start line down to the cell's bottom, as the console draws
// every cursor from the bottom up.
CONSOLE_CURSOR_INFO ConsoleCursorOf(CursorShape shape);

}  // namespace host::terminal::windows
