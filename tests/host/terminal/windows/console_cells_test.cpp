#include "host/terminal/windows/console_cells.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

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
      {{0x00, 0x00}, L' ', 0},
  };
  for (const Case& c : cases) {
    for (const BlinkPhase phase : {BlinkPhase::On, BlinkPhase::Off}) {
      const CHAR_INFO info = ConsoleCellOf(c.cell, phase);
      EXPECT_EQ(info.Char.UnicodeChar, c.character) << int(c.cell.character);
      EXPECT_EQ(info.Attributes, c.attribute) << int(c.cell.attribute);
    }
  }
}

// A blinking cell as a VGA shows it: never the bright background that the
// console takes bit 7 for, on which a digit of that colour would not be
// seen (0xFF, white on white), and in the Off phase its foreground in the
// background's colour.
TEST(ConsoleCellOf, ShowsABlinkingCellOnItsBackgroundWithoutIntensityInEitherPhase) {
  struct Case {
    std::uint8_t attribute;
    WORD on;
    WORD off;
  } const cases[] = {
      {0xFF, 0x7F, 0x77},
      {0x88, 0x08, 0x00},
      {0xC9, 0x49, 0x44},
      {0x8C, 0x0C, 0x00},
  };
  for (const Case& c : cases) {
    const Cell cell{'3', c.attribute};
    EXPECT_EQ(ConsoleCellOf(cell, BlinkPhase::On).Attributes, c.on) << int(c.attribute);
    EXPECT_EQ(ConsoleCellOf(cell, BlinkPhase::Off).Attributes, c.off) << int(c.attribute);
    EXPECT_EQ(ConsoleCellOf(cell, BlinkPhase::Off).Char.UnicodeChar, L'3');
  }
}

TEST(BlinkingSpans, GivesEachRowFromItsFirstToItsLastBlinkingCell) {
  ScreenImage screen;
  EXPECT_TRUE(BlinkingSpans(screen).empty());
  screen.At(4, 19).attribute = 0x8C;
  screen.At(28, 19).attribute = 0xFF;
  screen.At(10, 19).attribute = 0x7F;  // steady between them
  screen.At(80, 25).attribute = 0x80;
  screen.At(1, 2).attribute = 0x0F;
  EXPECT_EQ(BlinkingSpans(screen), (std::vector<ChangedSpan>{{19, 4, 28}, {25, 80, 80}}));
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
