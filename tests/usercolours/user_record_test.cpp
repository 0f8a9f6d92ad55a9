/*
 * Checks the colour bytes of a user record and the swatches drawn from such colours. The first
 * test works on bytes alone; the others use a fixture that draws into an in-memory console, then
 * read its text and attributes back row by row. They depend on two pieces of shared state, the
 * console's own attribute and usercolours::CurrentAttribute. ApplyAttribute carries the second
 * into the first, so CurrentAttribute must be set before the call.
 */
#include "usercolours/user_record.h"

#include <gtest/gtest.h>

#include <string>

#include "console/console.h"
#include "support/console_on.h"
#include "support/memory_console.h"
#include "support/screen_dump.h"
#include "support/screen_picture.h"

namespace {

using testsupport::AttributeRows;
using testsupport::Rows;
using usercolours::AttributeByte;
using usercolours::ColourSet;
using usercolours::UserRecord;

// Puts any attribute in force through the console's own operations.
void ForceAttribute(AttributeByte attribute) {
  // Bit 7 travels as 0x10 in the foreground argument: 0x8F becomes SetForeground(0x1F), then
  // SetBackground(0x08).
  const bool blink = (attribute & 0x80) != 0;
  console::SetForeground(static_cast<std::uint8_t>((attribute & 0x0F) | (blink ? 0x10 : 0)));
  console::SetBackground(static_cast<std::uint8_t>(attribute >> 4));
}

TEST(UserRecord, ColourSetsAreTheTenBytesAt549And559AndNothingElse) {
  UserRecord record;
  // Steps of 7 modulo 256 repeat only after 256 bytes, so a read from a neighbouring slot shows:
  // byte 549 holds 6, byte 559 holds 76.
  for (std::size_t i = 0; i < record.bytes.size(); ++i)
    record.bytes[i] = static_cast<std::uint8_t>(i * 7 + 3);
  const UserRecord original = record;
  for (std::size_t slot = 0; slot < 10; ++slot) {
    EXPECT_EQ(usercolours::MonochromeColours(record)[slot], record.bytes[549 + slot]);
    EXPECT_EQ(usercolours::AnsiColours(record)[slot], record.bytes[559 + slot]);
  }
  // The fill left values from 6 to 139 in these twenty bytes, so values from 0xA0 up expose a
  // setter that wrote nothing, and the separate A and B ranges expose swapped sets.
  const ColourSet mono{0xA0, 0xA1, 0xA2, 0xA3, 0xA4, 0xA5, 0xA6, 0xA7, 0xA8, 0xA9};
  const ColourSet ansi{0xB0, 0xB1, 0xB2, 0xB3, 0xB4, 0xB5, 0xB6, 0xB7, 0xB8, 0xB9};
  usercolours::SetMonochromeColours(record, mono);
  usercolours::SetAnsiColours(record, ansi);
  // Walks the whole record, because a setter that ran past its ten bytes would still pass a check
  // of those bytes alone.
  for (std::size_t i = 0; i < record.bytes.size(); ++i) {
    if (i >= 549 && i < 559) {
      EXPECT_EQ(record.bytes[i], mono[i - 549]) << "byte " << i;
    } else if (i >= 559 && i < 569) {
      EXPECT_EQ(record.bytes[i], ansi[i - 559]) << "byte " << i;
    } else {
      EXPECT_EQ(record.bytes[i], original.bytes[i]) << "byte " << i;
    }
  }
}

class ColourScreenTest : public ::testing::Test {
 protected:
  // Rows 1-24 hold dots in black on light grey (0x70), a colour no
  // swatch leaves behind, so that every cell touched by mistake shows.
  void SetUp() override {
    ForceAttribute(0x70);
    for (int row = 1; row <= 24; ++row) console::WriteText(console::RepeatCharacter('.', 80));
  }
  static std::string Text(int row) { return testsupport::DumpText(console::Screen(), row, row); }
  static std::string Attributes(int row) {
    return AttributeRows(console::Screen(), row, row,
                         {{0x70, '.'},
                          {0x07, '-'},
                          {0x0F, 'W'},
                          {0x00, 'k'},
                          {0x8F, 'F'},
                          {0x1E, 'Y'},
                          {0xFF, 'B'}});
  }
  testsupport::MemoryConsole twin_;
  // Declared after twin_, so it is built once twin_ exists and destroyed before it.
  testsupport::ConsoleOn console_{twin_};
};

TEST_F(ColourScreenTest, ApplyAttributePutsExactlyTheAttributeInForceWhateverWasBefore) {
  ForceAttribute(0x70);
  usercolours::CurrentAttribute = 0x8F;
  usercolours::ApplyAttribute();
  console::SetWindow(1, 1, 80, 24);
  console::WriteText("x");
  EXPECT_EQ(Attributes(1), Rows({"F" + std::string(79, '.')}));

  for (int before = 0; before < 256; ++before) {
    for (int wanted = 0; wanted < 256; ++wanted) {
      ForceAttribute(static_cast<AttributeByte>(before));
      // Confirms the starting attribute first, so that a failure below belongs to ApplyAttribute
      // and not to the helper. ASSERT stops at the first bad pair of the 65,536.
      ASSERT_EQ(console::TextAttribute(), before);
      usercolours::CurrentAttribute = static_cast<AttributeByte>(wanted);
      usercolours::ApplyAttribute();
      ASSERT_EQ(console::TextAttribute(), wanted) << "over " << before;
    }
  }
}

TEST_F(ColourScreenTest, ShowSwatchWritesTheDigitInItsColoursThenTwoGreyBlanks) {
  struct Case {
    AttributeByte attribute;
    char letter;  // its legend letter
  };
  // Black on black (an invisible digit), blinking white on black, yellow
  // on blue, blinking white on light grey.
  for (const Case& c : {Case{0x00, 'k'}, Case{0x8F, 'F'}, Case{0x1E, 'Y'}, Case{0xFF, 'B'}}) {
    // Puts 0x70 back in force: the previous case ended at 0x07, which would otherwise meet the
    // TextAttribute check below by itself.
    SetUp();
    console::SetWindow(4, 1, 80, 24);
    usercolours::ShowSwatch(c.attribute, 7);
    SCOPED_TRACE(testing::Message() << "attribute " << int(c.attribute));
    // The window starts at column 4, so 3 dots, 3 swatch cells and 74 dots make up the 80 columns,
    // and the cursor stops at screen column 7.
    EXPECT_EQ(Text(1), Rows({"...7  " + std::string(74, '.')}));
    EXPECT_EQ(Attributes(1), Rows({std::string("...") + c.letter + "--" + std::string(74, '.')}));
    EXPECT_EQ(console::TextAttribute(), 0x07);
    EXPECT_EQ(usercolours::CurrentAttribute, 0x07);
    EXPECT_EQ(console::CursorColumn(), 7);
    EXPECT_EQ(console::CursorRow(), 1);
  }
}

TEST_F(ColourScreenTest, SwatchRowIs63ColumnsWithTheDigitsUnderTheirHeadings) {
  console::SetWindow(1, 8, 80, 15);
  ForceAttribute(0x0F);
  usercolours::ShowColourDisplay(
      ColourSet{}, ColourSet{0x1E, 0x8F, 0xFF, 0x00, 0x1E, 0x8F, 0xFF, 0x00, 0x1E, 0x8F});
  // clang-format off
  EXPECT_EQ(Text(8) + Text(9), Rows({
      "Black And White                  ANSI...........................................",
      "0  1  2  3  4  5  6  7  8  9     0  1  2  3  4  5  6  7  8  9  .................",
  }));
  // Ten swatches of 3 cells, a gap of 3 and ten more make 63 columns, so the second set and its
  // heading start at column 34. The headings keep the 0x0F forced above, while the gap is 0x07.
  EXPECT_EQ(Attributes(8) + Attributes(9), Rows({
      "WWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWW...........................................",
      "k--k--k--k--k--k--k--k--k--k-----Y--F--B--k--Y--F--B--k--Y--F--.................",
  }));
  // clang-format on
  EXPECT_EQ(console::CursorColumn(), 1);
  EXPECT_EQ(console::CursorRow(), 10);

  // The same row as the cells of a line of its own, for the check.
  const std::vector<host::terminal::Cell> cells = usercolours::SwatchRowCells(
      ColourSet{}, ColourSet{0x1E, 0x8F, 0xFF, 0x00, 0x1E, 0x8F, 0xFF, 0x00, 0x1E, 0x8F});
  // Must hold before the loop, which indexes up to cells[62].
  ASSERT_EQ(cells.size(), 63u);
  for (int column = 1; column <= 63; ++column)
    EXPECT_EQ(cells[static_cast<std::size_t>(column - 1)], console::Screen().At(column, 9)) << "column " << column;
}

}  // namespace
