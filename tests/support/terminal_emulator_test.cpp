// The emulator is the yardstick of every terminal test, so its reading of
// colours, cursor and scrolling is checked against sequences whose effect
// on a terminal is known.

#include "terminal_emulator.h"

#include <gtest/gtest.h>

namespace testsupport {
namespace {

TEST(TerminalEmulator, ReadsSixteenAndTrueColourAsTheSameVgaAttribute) {
  TerminalEmulator terminal;
  // Red on blue, bright yellow on brown, then the same in 24-bit colour.
  terminal.Feed("\x1b[31;44mA\x1b[93;43mB\x1b[5;38;2;170;0;0;48;2;0;0;170mC");
  EXPECT_EQ(terminal.AttributeAt(1, 1), 0x14);
  EXPECT_EQ(terminal.AttributeAt(2, 1), 0x6E);
  EXPECT_EQ(terminal.AttributeAt(3, 1), 0x94);
  EXPECT_EQ(terminal.RowText(1).substr(0, 4), "ABC ");
}

TEST(TerminalEmulator, GivesNoAttributeForTheTerminalsDefaultColours) {
  TerminalEmulator terminal;
  terminal.Feed("\x1b[31mA\x1b[0mB\x1b[101mC");
  EXPECT_EQ(terminal.AttributeAt(1, 1), std::nullopt);  // default background
  EXPECT_EQ(terminal.AttributeAt(2, 1), std::nullopt);
  EXPECT_EQ(terminal.AttributeAt(3, 1), std::nullopt);  // bright background
  EXPECT_TRUE(terminal.CellAt(2, 1).defaultForeground);
  EXPECT_EQ(terminal.DumpAttributes().substr(0, 6), "??????");
}

TEST(TerminalEmulator, SeesALineFeedOnTheBottomRowAsAScroll) {
  TerminalEmulator terminal;
  terminal.Feed("\x1b[25;1Hx");
  EXPECT_FALSE(terminal.Scrolled());
  terminal.Feed("\n");
  EXPECT_TRUE(terminal.Scrolled());
  EXPECT_EQ(terminal.LinesPushedToScrollback(), 1);
  terminal.ForgetScrolling();
  EXPECT_FALSE(terminal.Scrolled());
}

TEST(TerminalEmulator, FollowsTheCursorsPlaceVisibilityAndShape) {
  TerminalEmulator terminal;
  terminal.Feed("\x1b[5;10H\x1b[?25l\x1b[4 q");
  EXPECT_EQ(terminal.CursorColumn(), 10);
  EXPECT_EQ(terminal.CursorRow(), 5);
  EXPECT_FALSE(terminal.CursorVisible());
  EXPECT_EQ(terminal.CursorShape(), EmulatedCursorShape::Underline);
  EXPECT_FALSE(terminal.CursorBlinks());
  terminal.Feed("\x1b[?25h\x1b[0 q\a");
  EXPECT_TRUE(terminal.CursorVisible());
  EXPECT_EQ(terminal.CursorShape(), EmulatedCursorShape::Block);
  EXPECT_EQ(terminal.Bells(), 1);
}

TEST(TerminalEmulator, DumpsAScreenAsItsRowsAndAttributes) {
  TerminalEmulator terminal(3, 2);
  terminal.Feed("\x1b[37;40m\xe2\x98\xba" "b\x1b[1;44;97mc");
  EXPECT_EQ(terminal.Dump(), "\xe2\x98\xba" "bc\n   \n\n07071F\n??????\n");
}

}  // namespace
}  // namespace testsupport
