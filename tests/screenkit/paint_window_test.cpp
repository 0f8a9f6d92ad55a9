#include "screenkit/paint_window.h"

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

// Rows 1-24 hold dots in light grey on black, so that any cell a call
// touches by mistake shows; the cursor is left at (1, 25).
class PaintWindowTest : public ::testing::Test {
 protected:
  void SetUp() override {
    for (int row = 1; row <= 24; ++row) console::WriteText(console::RepeatCharacter('.', 80));
  }
  static std::string Text(int first, int last) {
    return testsupport::DumpText(console::Screen(), first, last);
  }
  static std::string Attributes(int first, int last) {
    return AttributeRows(console::Screen(), first, last,
                         {{0x07, '.'}, {0x1F, 'B'}, {0x4F, 'R'}, {0x2E, 'G'}, {0x9F, 'F'}});
  }
  testsupport::MemoryConsole twin_;
  testsupport::ConsoleOn console_{twin_};
};

TEST_F(PaintWindowTest, WithoutClearChangesNoCellButSetsWindowAndColours) {
  const host::terminal::ScreenImage before = console::Screen();
  ASSERT_EQ(console::CursorRow(), 25);
  screenkit::PaintWindow(1, 15, 1, 1, 80, 7, 0);
  EXPECT_TRUE(console::Screen().cells == before.cells);
  EXPECT_EQ(console::CurrentWindow(), (console::Window{1, 1, 80, 7}));
  EXPECT_EQ(console::CursorColumn(), 1);
  EXPECT_EQ(console::CursorRow(), 1);

  console::WriteText("Hi");
  EXPECT_EQ(Text(1, 1), Rows({"Hi" + std::string(78, '.')}));
  EXPECT_EQ(Attributes(1, 1), Rows({"BB" + std::string(78, '.')}));
}

TEST_F(PaintWindowTest, WithClearBlanksExactlyTheRectangle) {
  screenkit::PaintWindow(4, 15, 3, 2, 76, 22, 1);
  const std::string dots(80, '.');
  const std::string panelText = ".." + std::string(74, ' ') + "....";
  const std::string panelAttributes = ".." + std::string(74, 'R') + "....";
  EXPECT_EQ(Text(1, 3), Rows({dots, panelText, panelText}));
  EXPECT_EQ(Text(21, 23), Rows({panelText, panelText, dots}));
  EXPECT_EQ(Attributes(1, 3), Rows({dots, panelAttributes, panelAttributes}));
  EXPECT_EQ(Attributes(21, 23), Rows({panelAttributes, panelAttributes, dots}));
  EXPECT_EQ(console::CurrentWindow(), (console::Window{3, 2, 76, 22}));
  EXPECT_EQ(console::CursorColumn(), 3);
  EXPECT_EQ(console::CursorRow(), 2);
}

// The colours are set before the window, so a refused rectangle still
// changes them, and the clear lands on the window that was in force.
TEST_F(PaintWindowTest, RefusedRectangleClearsTheWindowInForceInTheNewColours) {
  console::SetWindow(10, 10, 20, 11);
  screenkit::PaintWindow(2, 14, 0, 1, 10, 5, 1);
  EXPECT_EQ(console::CurrentWindow(), (console::Window{10, 10, 20, 11}));
  const std::string band = std::string(9, '.') + std::string(11, ' ') + std::string(60, '.');
  const std::string bandAttributes =
      std::string(9, '.') + std::string(11, 'G') + std::string(60, '.');
  EXPECT_EQ(Text(9, 12), Rows({std::string(80, '.'), band, band, std::string(80, '.')}));
  EXPECT_EQ(Attributes(9, 12), Rows({std::string(80, '.'), bandAttributes, bandAttributes,
                                     std::string(80, '.')}));
}

TEST_F(PaintWindowTest, FoldsAForegroundOf31IntoBlinkingWhiteAndABackgroundOf9IntoBlue) {
  screenkit::PaintWindow(9, 31, 1, 1, 80, 25, 1);
  for (const host::terminal::Cell& cell : console::Screen().cells)
    ASSERT_EQ(cell, (host::terminal::Cell{' ', 0x9F}));
}

}  // namespace
