#include "screens/banner.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "console/console.h"
#include "support/screen_frames.h"
#include "support/screen_picture.h"

namespace {

using testsupport::ExpectGoldenScreen;
using testsupport::Picture;

const std::filesystem::path GoldenDir = std::filesystem::path(__FILE__).parent_path() / "golden";

// The row's code page 437 bytes, columns first to last.
std::string RowBytes(int row, int first = 1, int last = host::terminal::ScreenColumns) {
  std::string bytes;
  for (int column = first; column <= last; ++column)
    bytes += static_cast<char>(console::Screen().At(column, row).character);
  return bytes;
}

std::string Blanks(int count) { return std::string(count, ' '); }

console::PString Text(const std::string& text) { return console::PString(std::string_view(text)); }

// Row 5's fixed texts around the date.
const std::string Credit = "A Quorix Software production   ";
const std::string Notice = "   (c) 1993 - Freeware";

class BannerTest : public testsupport::RecordedConsoleTest {
 protected:
  static void ShowNormalBanner() {
    screens::ShowBanner("Globally Changes All User Colors", "VEXTINT", "2.6e", "17 July 93", "1.0");
  }
};

TEST_F(BannerTest, NormalPathDrawsTheBoxOverABlackScreen) {
  ShowNormalBanner();
  ExpectGoldenScreen(GoldenDir / "banner.txt", console::Screen());
  EXPECT_EQ(RowBytes(2), "\xBA" + Blanks(7) + "VEXTINT.EXE(c) Version 1.0" + Blanks(45) + "\xBA");
  EXPECT_EQ(RowBytes(4), "\xBA" + Blanks(15) + "Globally Changes All User Colors for V.E.X. v2.6e" +
                             Blanks(14) + "\xBA");
  EXPECT_EQ(RowBytes(5), "\xBA" + Blanks(8) + Credit + "17 July 93" + Notice + Blanks(7) + "\xBA");
  // The box is white on blue on rows 1-6, and the rest of the screen black.
  EXPECT_EQ(testsupport::DumpAttributes(console::Screen()),
            testsupport::DumpAttributes(
                Picture().Fill(1, 1, 80, 25, 0x0F).Fill(1, 1, 80, 6, 0x1F).Image()));
}

// The driver writes its usage lines under the box in the colours the
// banner leaves.
TEST_F(BannerTest, UsagePathLeavesTheUsageLinesWhiteOnBlackUnderTheBox) {
  screens::ShowBanner("Program Status for VEXTINT", "VEXTINT", "2.6e", "17 July 93", "1.0");
  console::SetWindow(1, 8, 80, 23);
  console::WriteLine("The first parameter passed to this program must be the path to the ");
  console::WriteLine("STATUS.DAT file.");
  console::WriteLine("");
  console::WriteLine("Please read the documentation for correct usage of this program.");
  ExpectGoldenScreen(GoldenDir / "banner_usage.txt", console::Screen());
  EXPECT_EQ(RowBytes(4), "\xBA" + Blanks(18) + "Program Status for VEXTINT for V.E.X. v2.6e" +
                             Blanks(17) + "\xBA");
  EXPECT_EQ(console::Screen().At(1, 8).attribute, 0x0F);
}

TEST_F(BannerTest, HoldsOneSecondWhateverIsTypedAndLeavesRow25WhiteOnBlack) {
  twin_.QueueKey('x', 0);
  twin_.QueueKey(27, 10);
  ShowNormalBanner();
  EXPECT_EQ(twin_.Pauses(), std::vector<std::uint32_t>{1000});
  EXPECT_EQ(twin_.NowMs(), 1000u);
  EXPECT_EQ(twin_.KeysLeft(), 2u);
  EXPECT_EQ(console::CurrentWindow(), (console::Window{1, 25, 80, 25}));
  EXPECT_EQ(console::TextAttribute(), 0x0F);
  EXPECT_EQ(console::CursorColumn(), 1);
  EXPECT_EQ(console::CursorRow(), 25);
}

TEST_F(BannerTest, NameIsUpperCasedAndRightAlignedInFifteenColumns) {
  struct Case {
    const char* name;
    std::string shown;  // columns 8-22 of row 2
  };
  const Case cases[] = {
      {"vextint", " VEXTINT.EXE(c)"},
      {"abcdefgh", "ABCDEFGH.EXE(c)"},
      {"", Blanks(8) + ".EXE(c)"},
      {"x\x82y-1", "   X\x82Y-1.EXE(c)"},  // only a to z change case
  };
  for (const Case& c : cases) {
    console::InitConsole();
    screens::ShowBanner("Globally Changes All User Colors", c.name, "2.6e", "17 July 93", "1.0");
    EXPECT_EQ(RowBytes(2, 8, 22), c.shown) << "name \"" << c.name << "\"";
    EXPECT_EQ(RowBytes(2, 80, 80), "\xBA") << "name \"" << c.name << "\"";
  }
}

TEST_F(BannerTest, CentredRowsFillTheBoxForTheirLongestFittingText) {
  struct Case {
    std::string description;
    std::string row4;
  };
  const std::string sixty(60, 'd');
  const Case cases[] = {
      {sixty + "d", "\xBA" + sixty + "d for V.E.X. v2.6e\xBA"},  // 78 characters
      {sixty, "\xBA " + sixty + " for V.E.X. v2.6e\xBA"},        // 77 characters
  };
  for (const Case& c : cases) {
    console::InitConsole();
    screens::ShowBanner(Text(c.description), "VEXTINT", "2.6e", "17 July 93", "1.0");
    EXPECT_EQ(RowBytes(4), c.row4);
  }
}

TEST_F(BannerTest, ShortDateIsPaddedToNineAndCentredEvenly) {
  screens::ShowBanner("Globally Changes All User Colors", "VEXTINT", "2.6e", "17/07/93", "1.0");
  EXPECT_EQ(RowBytes(5), "\xBA" + Blanks(8) + Credit + "17/07/93 " + Notice + Blanks(8) + "\xBA");
}

// Nothing is cut: one character too many pushes every later box line one
// column on, and the last border character lands on row 7, which is then
// cleared.
TEST_F(BannerTest, OverlongPieceShiftsTheLaterLines) {
  screens::ShowBanner("Globally Changes All User Colors", "VEXTINT", "2.6e", "17 July 93",
                      Text(std::string(29, 'v')));
  EXPECT_EQ(RowBytes(2, 80, 80), " ");
  EXPECT_EQ(RowBytes(3, 1, 2), "\xBA\xC7");
  EXPECT_EQ(RowBytes(6, 1, 3), "\xBA\xC8\xCD");
  EXPECT_EQ(RowBytes(7), Blanks(80));
  EXPECT_EQ(RowBytes(1), "\xC9" + std::string(78, '\xCD') + "\xBB");
}

// Writing past the end of row 7 scrolls the box window: the top border is
// gone and the rows under the window stay blank.
TEST_F(BannerTest, WritingPastRowSevenScrollsTheBox) {
  screens::ShowBanner(Text(std::string(150, 'd')), "VEXTINT", "2.6e", "17 July 93", "1.0");
  EXPECT_EQ(RowBytes(1, 1, 7), "\xBA" + Blanks(6));
  EXPECT_EQ(RowBytes(8), Blanks(80));
  EXPECT_EQ(console::Screen().At(1, 8).attribute, 0x0F);
}

}  // namespace
