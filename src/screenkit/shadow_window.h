#pragma once
// The drawing steps under the animated windows of windows.h. Only the
// window module and its tests use them.

#include <cstdint>

namespace screenkit {

// Clears the shadow rectangle (one row down, two columns to the right,
// or to the left when rightSide is zero) in the shadow background, then
// the window in the window background, both with the same foreground.
// The shadow is not clipped: when the console refuses its rectangle, the
// clear falls on the window that was in force before the call. Leaves
// the window and its colours in force.
void DrawShadowWindow(std::uint8_t windowBackground, std::uint8_t shadowBackground,
                      std::uint8_t foreground, std::uint8_t x1, std::uint8_t y1,
                      std::uint8_t x2, std::uint8_t y2, std::uint8_t shadow,
                      std::uint8_t rightSide);

// Signed comparisons over all 32 bits; equal values give that value.
std::int32_t SmallerOf(std::int32_t a, std::int32_t b);
std::int32_t LargerOf(std::int32_t a, std::int32_t b);

}  // namespace screenkit
