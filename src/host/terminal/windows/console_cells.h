#pragma once
// The cell picture as the Windows console takes it. Its cells are the PC
// screen's: a character and an attribute word whose low byte is the PC
// attribute byte, except for the blink bit. The console has no blinking and takes
// bit 7 for a bright background, on which a digit of that bright colour
// cannot be seen; so a blinking cell is shown as a VGA shows it, on its
// background without intensity, and the console device turns its
// foreground off and on. Pure, so that a test can check what a console
// would be sent without one.

#include <windows.h>

#include <vector>

#include "host/terminal/cells.h"
#include "host/terminal/changed_spans.h"

namespace host::terminal::windows {

// The two halves of a VGA's blink: the foreground shown, or in the colour
// of the background.
enum class BlinkPhase { On, Off };

// The console cell of a screen cell: the code page 437 glyph as its
// Unicode character, the attribute byte as the attribute word; for a
// blinking cell, as it looks in the given phase of the blink.
CHAR_INFO ConsoleCellOf(Cell cell, BlinkPhase phase);

// Each row's blinking cells, as the span from its first to its last.
std::vector<ChangedSpan> BlinkingSpans(const ScreenImage& screen);

// The console's cursor for the scan lines: hidden where no line of the
// cell would show, else its height as the share of the cell's eight lines
// from the start line down to the cell's bottom, as the console draws
// every cursor from the bottom up.
CONSOLE_CURSOR_INFO ConsoleCursorOf(CursorShape shape);

}  // namespace host::terminal::windows
