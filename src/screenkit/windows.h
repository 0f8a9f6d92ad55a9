#pragma once
// Coloured panels, windows with a drop shadow, and their animated forms.
// Arguments: colours (background first), the rectangle, flags, a delay.

#include <cstdint>

namespace screenkit {

// Sets the window, its colours, and clears it.
void OpenPanel(std::uint8_t background, std::uint8_t foreground, std::uint8_t x1,
               std::uint8_t y1, std::uint8_t x2, std::uint8_t y2);

// Grows the window from its centre to its full size, pausing delay
// milliseconds after each frame.
void ExplodeWindow(std::uint8_t windowBackground, std::uint8_t shadowBackground,
                   std::uint8_t foreground, std::uint8_t x1, std::uint8_t y1, std::uint8_t x2,
                   std::uint8_t y2, std::uint8_t shadow, std::uint8_t rightSide,
                   std::uint8_t animate, std::uint8_t delay);

// Shrinks the window towards its centre over the backdrop colour, then
// clears the whole screen or a small panel at the centre.
void ImplodeWindow(std::uint8_t windowBackground, std::uint8_t shadowBackground,
                   std::uint8_t foreground, std::uint8_t backdrop, std::uint8_t x1,
                   std::uint8_t y1, std::uint8_t x2, std::uint8_t y2, std::uint8_t finalShadow,
                   std::uint8_t rightSide, std::uint8_t clearScreen, std::uint8_t delay);

}  // namespace screenkit
