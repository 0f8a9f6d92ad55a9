#include "host/terminal/changed_spans.h"

#include <gtest/gtest.h>

#include <vector>

namespace host::terminal {
namespace {

TEST(ChangedSpans, CoverEveryRowWholeWhenNothingIsShownYet) {
  const std::vector<ChangedSpan> spans = ChangedSpans(nullptr, ScreenImage{});
  ASSERT_EQ(spans.size(), 25u);
  EXPECT_EQ(spans.front(), (ChangedSpan{1, 1, 80}));
  EXPECT_EQ(spans.back(), (ChangedSpan{25, 1, 80}));
}

TEST(ChangedSpans, RunFromTheFirstToTheLastChangedCellOfEachChangedRow) {
  const ScreenImage shown{};
  ScreenImage screen = shown;
  screen.At(18, 8).character = '5';
  screen.At(1, 13).attribute = 0x48;
  screen.At(61, 13).character = '9';
  screen.At(80, 25).attribute = 0x0F;
  // The cursor is no cell: moving it changes no span.
  screen.cursorColumn = 40;
  EXPECT_EQ(ChangedSpans(&shown, screen),
            (std::vector<ChangedSpan>{{8, 18, 18}, {13, 1, 61}, {25, 80, 80}}));
  EXPECT_TRUE(ChangedSpans(&screen, screen).empty());
}

TEST(ChangedSpans, MakeOneRegionFromTheFirstRowToTheLastAndTheLeftmostColumnToTheRightmost) {
  EXPECT_EQ(RegionOf({{8, 18, 23}, {13, 1, 61}}), (ChangedRegion{8, 13, 1, 61}));
  EXPECT_EQ(RegionOf({{2, 40, 41}}), (ChangedRegion{2, 2, 40, 41}));
  EXPECT_EQ(RegionOf(ChangedSpans(nullptr, ScreenImage{})), ChangedRegion{});
  EXPECT_EQ(RegionOf({}), std::nullopt);
}

}  // namespace
}  // namespace host::terminal
