#pragma once
// The closing screen's own steps. Only closing_screen.cpp and its tests
// use them.

#include <cstdint>

namespace screens {

// Note the order, foreground first. Rows 1-24 in the shade character,
// written as 24 full rows so that the bottom-right cell is never written
// and nothing scrolls; row 25 black on black. Leaves the window on row 25
// in black on black.
void FillScreen(std::uint8_t foreground, std::uint8_t background);

// Seeds the random generator in every case, then returns seconds, or a
// random 1 to 90 when seconds is 0.
std::uint8_t ClosingTimeout(std::uint8_t seconds);

}  // namespace screens
