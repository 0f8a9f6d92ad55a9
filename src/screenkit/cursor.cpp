#include "screenkit/cursor.h"

#include "console/console.h"

namespace screenkit {

void SetCursorShape(std::uint8_t start, std::uint8_t end) {
  console::SetCursorScanLines(start, end);
}

void ShowCursor() { SetCursorShape(6, 7); }

void HideCursor() { SetCursorShape(14, 0); }

}  // namespace screenkit
