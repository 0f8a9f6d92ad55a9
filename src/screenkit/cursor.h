#pragma once
// The shape of the text cursor, in video BIOS scan lines.

#include <cstdint>

namespace screenkit {

void SetCursorShape(std::uint8_t start, std::uint8_t end);
// Scan lines 6 to 7: the normal underline cursor.
void ShowCursor();
// Start line 14 after end line 0: no visible cursor.
void HideCursor();

}  // namespace screenkit
