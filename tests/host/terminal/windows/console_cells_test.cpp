#include "host/terminal/windows/console_cells.h"

#include <gtest/gtest.h>

namespace host::terminal::windows {
namespace {

TEST(ConsoleCellOf, GivesTheGlyphAsUnicodeAndTheAttributeByteAsTheWord) {
  struct Case {
    Cell cell;
    WCHAR character;
    WORD attribute;
  } const cases[] = {
      {{'A', 0x07}, L'A', 0x07},
      {{0xC9, 0x1E}, L'\u2554', FOREGROUND_RED | FOREGROUND_GREEN | FOREGROUND_INTENSITY | BACKGROUND_BLUE},
      {{0xB2, 0x28}, L'\u2593', FOREGROUND_INTENSITY | BACKGROUND_GREEN},
      {{0x01, 0x70}, L'\u263A', BACKGROUND_RED | BACKGROUND_GREEN | BACKGROUND_BLUE},
      // The PC's blink bit is the console's bright background.
      {{'9', 0xC0}, L'9', BACKGROUND_RED | BACKGROUND_INTENSITY},
      {{0x00, 0x00}, L' ', 0},
  };
  for (const Case& c : cases) {
    const CHAR_INFO info = ConsoleCellOf(c.cell);
    EXPECT_EQ(info.Char.UnicodeChar, c.character) << int(c.cell.character);
    EXPECT_EQ(info.Attributes, c.attribute) << int(c.cell.attribute);
  }
}

TEST(ConsoleCursorOf, FillsTheCellFromTheStartLineDown) {
  struct Case {
    CursorShape shape;
    DWORD size;
    BOOL visible;
  } const cases[] = {
      {{6, 7}, 25, TRUE},     // the normal underline
      {{0, 7}, 100, TRUE},    // the block
      {{4, 7}, 50, TRUE},
      {{32, 0}, 12, FALSE},   // hidden: start after end
      {{8, 9}, 12, FALSE},    // hidden: past the cell
  };
  for (const Case& c : cases) {
    const CONSOLE_CURSOR_INFO info = ConsoleCursorOf(c.shape);
    EXPECT_EQ(info.dwSize, c.size) << int(c.shape.start) << "-" << int(c.shape.end);
    EXPECT_EQ(info.bVisible, c.visible) << int(c.shape.start) << "-" << int(c.shape.end);
  }
}

}  // namespace
}  // namespace host::terminal::windows
