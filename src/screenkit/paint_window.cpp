#include "screenkit/paint_window.h"

#include "console/console.h"

namespace screenkit {

void PaintWindow(std::uint8_t background, std::uint8_t foreground, std::uint8_t x1,
                 std::uint8_t y1, std::uint8_t x2, std::uint8_t y2, std::uint8_t clear) {
  console::SetForeground(foreground);
  console::SetBackground(background);
  console::SetWindow(x1, y1, x2, y2);
  if (clear != 0) console::ClearWindow();
}

}  // namespace screenkit
