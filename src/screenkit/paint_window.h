#pragma once

#include <cstdint>

namespace screenkit {

// Sets the colours and the window; clears it only when clear is non-zero.
void PaintWindow(std::uint8_t background, std::uint8_t foreground, std::uint8_t x1,
                 std::uint8_t y1, std::uint8_t x2, std::uint8_t y2, std::uint8_t clear);

}  // namespace screenkit
