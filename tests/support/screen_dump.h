#pragma once
// Screens as text, the form of the golden files and of a test's failure
// output.

#include <string>

#include "host/terminal/cells.h"

namespace testsupport {

// The screen as a golden file reads: 25 rows of text (UTF-8, code page
// 437 glyphs), a blank line, then 25 rows of attributes, two hex digits a
// cell. Every row ends with a line break.
std::string DumpScreen(const host::terminal::ScreenImage& screen);
// Only the text rows, from first to last inclusive, each ended by '\n'.
std::string DumpText(const host::terminal::ScreenImage& screen, int firstRow = 1, int lastRow = host::terminal::ScreenRows);
// Only the attribute rows, from first to last inclusive, each ended by '\n'.
std::string DumpAttributes(const host::terminal::ScreenImage& screen, int firstRow = 1,
                           int lastRow = host::terminal::ScreenRows);

}  // namespace testsupport
