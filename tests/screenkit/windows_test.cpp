#include "screenkit/windows.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <limits>
#include <string>
#include <vector>

#include "console/console.h"
#include "screenkit/shadow_window.h"
#include "support/screen_frames.h"
#include "support/screen_picture.h"

namespace {

using testsupport::ExpectGoldenScreen;
using testsupport::Picture;

const std::filesystem::path GoldenDir = std::filesystem::path(__FILE__).parent_path() / "golden";

// Attributes of the pictures: white on red, white on black (the shadow,
// whose foreground is the window's), black on black (the backdrop).
constexpr std::uint8_t RedPanel = 0x4F;
constexpr std::uint8_t BlackShadow = 0x0F;
constexpr std::uint8_t Backdrop = 0x00;

std::string Dump(const host::terminal::ScreenImage& screen) { return testsupport::DumpScreen(screen); }

class WindowsTest : public testsupport::RecordedConsoleTest {
 protected:
  static void ExpectWindow(const console::Window& window, std::uint8_t attribute) {
    EXPECT_EQ(console::CurrentWindow(), window);
    EXPECT_EQ(console::TextAttribute(), attribute);
    EXPECT_EQ(console::CursorColumn(), window.x1);
    EXPECT_EQ(console::CursorRow(), window.y1);
  }
  std::vector<std::uint32_t> PausesOf(std::size_t count, std::uint32_t ms) const {
    return std::vector<std::uint32_t>(count, ms);
  }
};

// ---- OpenPanel

TEST_F(WindowsTest, OpenPanelClearsTheRectangleAndLeavesItsWindowAndColours) {
  screenkit::OpenPanel(4, 15, 3, 2, 76, 22);
  EXPECT_EQ(Dump(console::Screen()), Picture().Fill(3, 2, 76, 22, RedPanel).Dump());
  ExpectWindow({3, 2, 76, 22}, RedPanel);
}

TEST_F(WindowsTest, OpenPanelTakesColoursAsTheConsoleFoldsThem) {
  struct Case {
    std::uint8_t background, foreground, attribute;
  };
  // A foreground of 16 or more blinks; a background uses its low 3 bits.
  for (const Case& c : {Case{1, 31, 0x9F}, Case{9, 15, 0x1F}, Case{0, 16, 0x80}}) {
    screenkit::OpenPanel(c.background, c.foreground, 1, 1, 80, 25);
    EXPECT_EQ(Dump(console::Screen()), Picture().Fill(1, 1, 80, 25, c.attribute).Dump())
        << "OpenPanel(" << int(c.background) << ", " << int(c.foreground) << ", ...)";
  }
}

// ---- DrawShadowWindow

TEST_F(WindowsTest, ShadowWindowClearsTheShadowFirstThenTheWindowOverIt) {
  struct Case {
    const char* name;
    std::uint8_t shadow, rightSide;
    Picture shadowAlone;
  };
  const Case cases[] = {
      {"right", 1, 1, Picture().Fill(5, 3, 78, 23, BlackShadow)},
      {"left", 1, 0, Picture().Fill(1, 3, 74, 23, BlackShadow)},
      {"none", 0, 1, Picture()},
  };
  for (const Case& c : cases) {
    console::InitConsole();
    const std::size_t before = Changes().size();
    screenkit::DrawShadowWindow(4, 0, 15, 3, 2, 76, 22, c.shadow, c.rightSide);
    Picture whole = c.shadowAlone;
    EXPECT_EQ(Dump(console::Screen()), whole.Fill(3, 2, 76, 22, RedPanel).Dump()) << c.name;
    if (c.shadow != 0) {
      EXPECT_EQ(Dump(Changes().at(before)), c.shadowAlone.Dump()) << c.name << ": shadow first";
    }
    ExpectWindow({3, 2, 76, 22}, RedPanel);
  }
}

// A shadow off the screen is refused, and its clear falls on the window in
// force before the call, here row 1, in the shadow's colours.
TEST_F(WindowsTest, RefusedShadowClearsTheWindowInForceBefore) {
  struct Case {
    std::uint8_t x1, y1, x2, y2, rightSide;
  };
  const Case cases[] = {
      {10, 5, 79, 10, 1},  // right shadow past column 80
      {2, 5, 60, 10, 0},   // left shadow on column 0
      {1, 5, 60, 10, 0},   // left shadow wrapping below column 0
      {10, 20, 60, 25, 1}, // shadow below row 25
      {1, 1, 80, 25, 1},   // the whole screen
  };
  for (const Case& c : cases) {
    console::InitConsole();
    console::SetWindow(1, 1, 80, 1);
    const std::size_t before = Changes().size();
    screenkit::DrawShadowWindow(4, 0, 15, c.x1, c.y1, c.x2, c.y2, 1, c.rightSide);
    const std::string where = "(" + std::to_string(c.x1) + ", " + std::to_string(c.y1) + ")-(" +
                              std::to_string(c.x2) + ", " + std::to_string(c.y2) + ")";
    Picture picture;
    picture.Fill(1, 1, 80, 1, BlackShadow);
    EXPECT_EQ(Dump(Changes().at(before)), picture.Dump()) << where;
    EXPECT_EQ(Dump(console::Screen()), picture.Fill(c.x1, c.y1, c.x2, c.y2, RedPanel).Dump())
        << where;
    ExpectWindow({c.x1, c.y1, c.x2, c.y2}, RedPanel);
  }
}

// ---- SmallerOf, LargerOf

TEST(SmallerOfLargerOf, CompareAsSigned32BitValues) {
  struct Case {
    std::int32_t a, b, smaller, larger;
  };
  constexpr std::int32_t Min = std::numeric_limits<std::int32_t>::min();
  constexpr std::int32_t Max = std::numeric_limits<std::int32_t>::max();
  for (const Case& c : {Case{-1, 1, -1, 1}, Case{1, -1, -1, 1}, Case{65535, 65536, 65535, 65536},
                        Case{5, 5, 5, 5}, Case{Max, Min, Min, Max}}) {
    EXPECT_EQ(screenkit::SmallerOf(c.a, c.b), c.smaller) << c.a << ", " << c.b;
    EXPECT_EQ(screenkit::LargerOf(c.a, c.b), c.larger) << c.a << ", " << c.b;
  }
}

// ---- ExplodeWindow

TEST_F(WindowsTest, ExplodeWithoutAnimationDrawsTheShadowedWindowAtOnce) {
  screenkit::ExplodeWindow(4, 0, 15, 3, 2, 76, 22, 1, 1, 0, 50);
  EXPECT_EQ(Dump(console::Screen()),
            Picture().Fill(5, 3, 78, 23, BlackShadow).Fill(3, 2, 76, 22, RedPanel).Dump());
  EXPECT_TRUE(twin_.Pauses().empty());
  ExpectWindow({3, 2, 76, 22}, RedPanel);
}

// Frame k of the box (3,2)-(76,22) growing from its centre (39,12): the
// rows are complete at frame 11, the columns at 19 but for the right edge,
// which steps to 77 and is brought back to 76 for frame 20.
Picture ExplodeFrame(int k) {
  if (k == 20) return Picture().Fill(5, 3, 78, 23, BlackShadow).Fill(3, 2, 76, 22, RedPanel);
  if (k <= 11) return Picture().Fill(41 - 2 * k, 13 - k, 37 + 2 * k, 11 + k, RedPanel);
  return Picture().Fill(41 - 2 * k, 2, 37 + 2 * k, 22, RedPanel);
}

TEST_F(WindowsTest, ExplodeGrowsFromTheCentreAndShadowsOnlyTheLastFrame) {
  screenkit::ExplodeWindow(4, 0, 15, 3, 2, 76, 22, 1, 1, 1, 50);
  EXPECT_EQ(twin_.Pauses(), PausesOf(20, 50));
  ASSERT_EQ(Frames().size(), 20u);
  for (int k = 1; k <= 20; ++k)
    EXPECT_EQ(Dump(Frames()[k - 1]), ExplodeFrame(k).Dump()) << "frame " << k;
  for (int k : {1, 11, 19, 20}) {
    ExpectGoldenScreen(GoldenDir / ("explode_frame" + std::to_string(k) + ".txt"),
                       Frames()[k - 1]);
  }
  ExpectWindow({3, 2, 76, 22}, RedPanel);
}

TEST_F(WindowsTest, ExplodeWithoutShadowNeverDrawsOne) {
  screenkit::ExplodeWindow(4, 0, 15, 3, 2, 76, 22, 0, 1, 1, 50);
  ASSERT_EQ(Frames().size(), 20u);
  EXPECT_EQ(Dump(Frames().back()), Picture().Fill(3, 2, 76, 22, RedPanel).Dump());
}

TEST_F(WindowsTest, ExplodeOfOneCellIsOneFrameWithItsShadow) {
  screenkit::ExplodeWindow(4, 0, 15, 40, 12, 40, 12, 1, 1, 1, 50);
  EXPECT_EQ(twin_.Pauses(), PausesOf(1, 50));
  EXPECT_EQ(Dump(console::Screen()),
            Picture().Fill(42, 13, 42, 13, BlackShadow).Fill(40, 12, 40, 12, RedPanel).Dump());
  ExpectWindow({40, 12, 40, 12}, RedPanel);
}

// ---- ImplodeWindow

// Frame k of the whole screen shrinking towards (40,13) over black: the
// rows meet at frame 13, the columns cross after frame 20, and frame 21
// paints frame 20's window black, leaving its shadow.
Picture ImplodeFrame(int k) {
  Picture picture;
  picture.Fill(1, 1, 80, 25, Backdrop);
  if (k == 1) return picture.Fill(1, 1, 80, 25, RedPanel);
  if (k == 21) return picture.Fill(41, 14, 44, 14, BlackShadow);
  const int top = k <= 13 ? k : 13;
  const int bottom = k <= 13 ? 26 - k : 13;
  return picture.Fill(2 * k + 1, top + 1, 84 - 2 * k, bottom + 1, BlackShadow)
      .Fill(2 * k - 1, top, 82 - 2 * k, bottom, RedPanel);
}

TEST_F(WindowsTest, ImplodeOfTheWholeScreenRunsTwentyOneFramesAndClearsIt) {
  screenkit::ImplodeWindow(4, 0, 15, 0, 1, 1, 80, 25, 1, 1, 1, 30);
  EXPECT_EQ(twin_.Pauses(), PausesOf(21, 30));
  ASSERT_EQ(Frames().size(), 21u);
  for (int k = 1; k <= 21; ++k)
    EXPECT_EQ(Dump(Frames()[k - 1]), ImplodeFrame(k).Dump()) << "frame " << k;
  for (int k : {1, 13, 20, 21}) {
    ExpectGoldenScreen(GoldenDir / ("implode_frame" + std::to_string(k) + ".txt"),
                       Frames()[k - 1]);
  }
  ExpectGoldenScreen(GoldenDir / "implode_closed.txt", console::Screen());
  EXPECT_EQ(Dump(console::Screen()), Picture().Fill(1, 1, 80, 25, Backdrop).Dump());
  ExpectWindow({1, 1, 80, 25}, Backdrop);
}

// The columns cross: the final edges 41 and 40, put in order and moved to
// the right-hand shadow's place.
TEST_F(WindowsTest, ImplodeWithoutClearScreenClosesOnTheCentrePanel) {
  screenkit::ImplodeWindow(4, 0, 15, 0, 1, 1, 80, 25, 1, 1, 0, 30);
  EXPECT_EQ(Dump(console::Screen()), Picture()
                                         .Fill(1, 1, 80, 25, Backdrop)
                                         .Fill(41, 14, 44, 14, BlackShadow)
                                         .Fill(42, 14, 43, 14, Backdrop)
                                         .Dump());
  ExpectWindow({42, 14, 43, 14}, Backdrop);
}

// Both column edges land on 40, a real cell: the final frame clears only it
// and its shadow cell, and the frame before stays around them.
TEST_F(WindowsTest, ImplodeEndingOnOneCellLeavesThePreviousFrame) {
  screenkit::ImplodeWindow(4, 0, 15, 0, 4, 5, 76, 21, 1, 1, 0, 30);
  EXPECT_EQ(twin_.Pauses(), PausesOf(19, 30));
  EXPECT_EQ(Dump(console::Screen()), Picture()
                                         .Fill(6, 6, 78, 22, Backdrop)
                                         .Fill(4, 5, 76, 21, Backdrop)
                                         .Fill(40, 14, 44, 14, BlackShadow)
                                         .Fill(38, 13, 42, 13, RedPanel)
                                         .Fill(40, 13, 40, 13, Backdrop)
                                         .Fill(42, 14, 42, 14, Backdrop)
                                         .Dump());
  ExpectWindow({42, 14, 42, 14}, Backdrop);
}

TEST_F(WindowsTest, ImplodeOfOneCellDrawsOnlyTheFinalFrame) {
  for (std::uint8_t finalShadow : {0, 1}) {
    console::InitConsole();
    const std::size_t framesBefore = Frames().size();
    screenkit::ImplodeWindow(4, 0, 15, 0, 40, 13, 40, 13, finalShadow, 1, 1, 30);
    ASSERT_EQ(Frames().size(), framesBefore + 1);
    Picture finalFrame;
    finalFrame.Fill(40, 13, 40, 13, Backdrop);
    if (finalShadow != 0) finalFrame.Fill(42, 14, 42, 14, Backdrop);
    EXPECT_EQ(Dump(Frames().back()), finalFrame.Dump()) << "final shadow " << int(finalShadow);
    EXPECT_EQ(Dump(console::Screen()), Picture().Fill(1, 1, 80, 25, Backdrop).Dump());
  }
}

// Shadows on the left for every frame; the closing panel still stands to
// the right of the final edges 41 and 39.
TEST_F(WindowsTest, ImplodeWithLeftShadowsStillClosesToTheRight) {
  screenkit::ImplodeWindow(4, 0, 15, 0, 21, 5, 59, 21, 1, 0, 0, 30);
  EXPECT_EQ(twin_.Pauses(), PausesOf(11, 30));
  ASSERT_FALSE(Frames().empty());
  EXPECT_EQ(Dump(Frames().front()),
            Picture().Fill(19, 6, 57, 22, BlackShadow).Fill(21, 5, 59, 21, RedPanel).Dump());
  EXPECT_EQ(Dump(console::Screen()), Picture()
                                         .Fill(19, 6, 57, 22, Backdrop)
                                         .Fill(21, 5, 59, 21, Backdrop)
                                         .Fill(37, 14, 39, 14, BlackShadow)
                                         .Dump());
  ExpectWindow({41, 14, 43, 14}, Backdrop);
}

}  // namespace
