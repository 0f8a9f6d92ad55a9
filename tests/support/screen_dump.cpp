#include "support/screen_dump.h"

#include <cstdint>

#include "host/terminal/cp437.h"

namespace testsupport {

std::string DumpText(const host::terminal::ScreenImage& screen, int firstRow, int lastRow) {
  std::string text;
  for (int row = firstRow; row <= lastRow; ++row) {
    for (int column = 1; column <= host::terminal::ScreenColumns; ++column)
      host::terminal::AppendCp437AsUtf8(text, screen.At(column, row).character);
    text += '\n';
  }
  return text;
}

std::string DumpAttributes(const host::terminal::ScreenImage& screen, int firstRow, int lastRow) {
  static const char Hex[] = "0123456789ABCDEF";
  std::string text;
  for (int row = firstRow; row <= lastRow; ++row) {
    for (int column = 1; column <= host::terminal::ScreenColumns; ++column) {
      const std::uint8_t attribute = screen.At(column, row).attribute;
      text += Hex[attribute >> 4];
      text += Hex[attribute & 15];
    }
    text += '\n';
  }
  return text;
}

std::string DumpScreen(const host::terminal::ScreenImage& screen) {
  return DumpText(screen) + "\n" + DumpAttributes(screen);
}

}  // namespace testsupport
