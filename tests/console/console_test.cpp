// The console model on its in-memory twin: what each operation does to
// the cells, the cursor, the window and the attribute.

#include "console/console.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "host/runtime/stops.h"
#include "support/console_on.h"
#include "support/memory_console.h"
#include "support/screen_dump.h"
#include "support/screen_picture.h"
#include "support/stops.h"

namespace console {
namespace {

using testsupport::Rows;

class ConsoleTest : public testing::Test {
 protected:
  // The characters of a block of cells, one text line a row.
  static std::string Block(int x1, int y1, int x2, int y2) {
    std::string rows;
    for (int row = y1; row <= y2; ++row) {
      for (int column = x1; column <= x2; ++column)
        rows += static_cast<char>(Screen().At(column, row).character);
      rows += '\n';
    }
    return rows;
  }

  static std::string AttributeBlock(int x1, int y1, int x2, int y2) {
    static const char Hex[] = "0123456789ABCDEF";
    std::string rows;
    for (int row = y1; row <= y2; ++row) {
      for (int column = x1; column <= x2; ++column) {
        const std::uint8_t attribute = Screen().At(column, row).attribute;
        rows += Hex[attribute >> 4];
        rows += Hex[attribute & 15];
      }
      rows += '\n';
    }
    return rows;
  }

  static void ExpectCursorAt(int column, int row) {
    EXPECT_EQ(CursorColumn(), column);
    EXPECT_EQ(CursorRow(), row);
  }

  testsupport::MemoryConsole twin_;
  testsupport::ConsoleOn console_{twin_};
};

TEST_F(ConsoleTest, StartsOnABlankLightGreyScreenWithTheWholeScreenAsWindow) {
  EXPECT_EQ(CurrentWindow(), (Window{1, 1, 80, 25}));
  ExpectCursorAt(1, 1);
  EXPECT_EQ(TextAttribute(), 0x07);
  EXPECT_EQ(Screen(), host::terminal::ScreenImage{});
  EXPECT_EQ(Screen().cursorShape, (host::terminal::CursorShape{6, 7}));
}

// Window requests: the accepted ones move the cursor to their top-left,
// the refused ones change nothing.
TEST_F(ConsoleTest, TakesOnlyWindowsInsideTheScreenThatAreNotInverted) {
  struct Case {
    std::uint8_t x1, y1, x2, y2;
    bool accepted;
  };
  const Case cases[] = {
      {1, 1, 80, 25, true},  {80, 25, 80, 25, true}, {3, 4, 3, 4, true},
      {0, 1, 80, 25, false}, {1, 0, 80, 25, false},  {1, 1, 0, 25, false},
      {1, 1, 80, 0, false},  {1, 1, 81, 25, false},  {1, 1, 80, 26, false},
      {5, 1, 4, 25, false},  {1, 5, 80, 4, false},   {2, 2, 255, 255, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.x1) + "," + std::to_string(c.y1) + "," + std::to_string(c.x2) +
                 "," + std::to_string(c.y2));
    SetWindow(10, 10, 20, 20);
    WriteText("ab");
    SetWindow(c.x1, c.y1, c.x2, c.y2);
    if (c.accepted) {
      EXPECT_EQ(CurrentWindow(), (Window{c.x1, c.y1, c.x2, c.y2}));
      ExpectCursorAt(c.x1, c.y1);
    } else {
      EXPECT_EQ(CurrentWindow(), (Window{10, 10, 20, 20}));
      ExpectCursorAt(12, 10);
    }
  }
}

TEST_F(ConsoleTest, ARefusedWindowLeavesTheNextClearToTheWindowBefore) {
  SetForeground(15);
  SetBackground(4);
  ClearWindow();  // the whole screen white on red
  SetForeground(14);
  SetBackground(1);
  SetWindow(2, 2, 5, 3);
  SetWindow(3, 3, 6, 26);  // a shadow one row past the screen's edge
  ClearWindow();
  EXPECT_EQ(AttributeBlock(1, 1, 6, 4), Rows({"4F4F4F4F4F4F", "4F1E1E1E1E4F", "4F1E1E1E1E4F",
                                              "4F4F4F4F4F4F"}));
  ExpectCursorAt(2, 2);
}

TEST_F(ConsoleTest, WrapsAtTheWindowsRightColumnAndScrollsAtItsBottomRow) {
  SetWindow(3, 2, 6, 4);
  WriteText("abcdefghij");
  EXPECT_EQ(Block(2, 1, 7, 5), Rows({"      ", " abcd ", " efgh ", " ij   ", "      "}));
  ExpectCursorAt(5, 4);
  WriteText("klmnop");  // past the bottom row: the window moves up one row
  // "p" in the bottom-right cell has scrolled at once, a second time:
  // a blank row holds the cursor.
  EXPECT_EQ(Block(2, 1, 7, 5), Rows({"      ", " ijkl ", " mnop ", "      ", "      "}));
  ExpectCursorAt(3, 4);
}

TEST_F(ConsoleTest, ATextAsWideAsTheWindowLeavesTheCursorAtTheNextRowsStart) {
  SetWindow(10, 5, 19, 9);
  WriteText("0123456789");
  ExpectCursorAt(10, 6);
  WriteText("ABCDEFGHIJ");
  EXPECT_EQ(Block(10, 5, 19, 7), Rows({"0123456789", "ABCDEFGHIJ", "          "}));
}

TEST_F(ConsoleTest, WritingTheBottomRightCellScrollsTheWindowAtOnce) {
  SetWindow(1, 24, 80, 25);
  SetForeground(14);
  SetBackground(1);
  WriteText(PString(std::string(159, '=')));
  EXPECT_EQ(Screen().At(80, 25).character, ' ');
  WriteText("#");
  EXPECT_EQ(Block(78, 23, 80, 25), Rows({"   ", "==#", "   "}));
  EXPECT_EQ(AttributeBlock(80, 23, 80, 25), Rows({"07", "1E", "1E"}));
  ExpectCursorAt(1, 25);
}

TEST_F(ConsoleTest, ScrollingKeepsEverythingOutsideTheWindow) {
  WriteText(PString(std::string(80 * 3, '.')));
  SetWindow(2, 1, 4, 3);
  WriteLine("a");
  WriteLine("b");
  WriteLine("c");
  WriteText("d");
  SetBackground(2);
  WriteLine();
  EXPECT_EQ(Block(1, 1, 5, 4), Rows({".c...", ".d  .", ".   .", "     "}));
  // The row the scroll brings in is blank in the attribute of that moment.
  EXPECT_EQ(AttributeBlock(1, 2, 5, 3), Rows({"0707070707", "0727272707"}));
}

TEST_F(ConsoleTest, CarriageReturnAndLineFeedMoveTheCursorInsideTheWindow) {
  struct Case {
    const char* text;
    int column, row;
  };
  const Case cases[] = {
      {"abc\r", 5, 3},     // CR: the window's left column
      {"abc\n", 8, 4},     // LF: one row down, the same column
      {"abc\r\n", 5, 4},
      {"\n\n\n\n", 5, 6},  // LF on the bottom row scrolls and stays there
      {"\rab\rX", 6, 3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::PrintToString(std::string(c.text)));
    SetWindow(5, 3, 20, 6);
    ClearWindow();
    WriteText(c.text);
    ExpectCursorAt(c.column, c.row);
  }
  EXPECT_EQ(Block(5, 3, 7, 3), "Xb \n");  // CR and LF put nothing in a cell
}

TEST_F(ConsoleTest, ThreeBellsGiveThreeBeepsAndTakeNoColumn) {
  SetWindow(3, 3, 40, 10);
  WriteText("\a\a\aNo file");
  EXPECT_EQ(twin_.Beeps(), 3);
  EXPECT_EQ(Block(3, 3, 10, 3), "No file \n");
  ExpectCursorAt(10, 3);
}

TEST_F(ConsoleTest, WriteLineEndsTheTextWithALineBreak) {
  SetWindow(5, 5, 30, 10);
  WriteLine("one");
  WriteLine();
  WriteLine("two");
  EXPECT_EQ(Block(5, 5, 8, 8), Rows({"one ", "    ", "two ", "    "}));
  ExpectCursorAt(5, 8);
}

TEST_F(ConsoleTest, ClearWindowBlanksOnlyTheWindowInTheCurrentAttribute) {
  WriteText(PString(std::string(80 * 4, 'x')));
  SetWindow(2, 2, 3, 3);
  SetBackground(4);
  SetForeground(15);
  WriteText("ab");
  ClearWindow();
  EXPECT_EQ(Block(1, 1, 4, 4), Rows({"xxxx", "x  x", "x  x", "xxxx"}));
  EXPECT_EQ(AttributeBlock(1, 2, 4, 2), Rows({"074F4F07"}));
  ExpectCursorAt(2, 2);
}

// The attribute after each colour call, from the one before.
TEST_F(ConsoleTest, SetsTheColourBitsAsTheAttributeByteHoldsThem) {
  struct Case {
    bool foreground;
    std::uint8_t colour;
    std::uint8_t before, after;
  };
  const Case cases[] = {
      {true, 14, 0x47, 0x4E},    // bits 0-3; background kept
      {true, 0, 0x4F, 0x40},
      {true, 0x1E, 0x47, 0xCE},  // any of bits 4-7: colour & 15 with blink
      {true, 0x80 | 3, 0x10, 0x93},
      {true, 0xFF, 0x00, 0x8F},
      {true, 2, 0xC3, 0x42},     // 0-15 clears blink
      {false, 5, 0xC3, 0xD3},    // bits 4-6; foreground and blink kept
      {false, 9, 0x0E, 0x1E},    // colour & 7
      {false, 0xFF, 0x83, 0xF3},
      {false, 0, 0x7F, 0x0F},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.foreground ? "SetForeground " : "SetBackground ") +
                 std::to_string(c.colour) + " on " + std::to_string(c.before));
    SetForeground(static_cast<std::uint8_t>((c.before & 0x0F) | ((c.before & 0x80) ? 0x10 : 0)));
    SetBackground(c.before >> 4);
    ASSERT_EQ(TextAttribute(), c.before);
    if (c.foreground) {
      SetForeground(c.colour);
    } else {
      SetBackground(c.colour);
    }
    EXPECT_EQ(TextAttribute(), c.after);
  }
}

TEST_F(ConsoleTest, WritesEveryCharacterInTheAttributeOfItsMoment) {
  SetForeground(14);
  SetBackground(1);
  WriteText("a");
  SetForeground(15);
  SetBackground(4);
  WriteText("b");
  EXPECT_EQ(AttributeBlock(1, 1, 3, 1), "1E4F07\n");
}

TEST_F(ConsoleTest, PresentsTheScreenBeforeEveryPauseAndKeyCheck) {
  const auto presentedNow = [this] { return twin_.Presented() == Screen(); };
  WriteText("1");
  PauseMs(10);
  EXPECT_TRUE(presentedNow());
  WriteText("2");
  EXPECT_FALSE(KeyWaiting());
  EXPECT_TRUE(presentedNow());
  WriteText("3");
  twin_.QueueKey(27, 500);
  EXPECT_EQ(ReadKeyCode(), 27);
  EXPECT_TRUE(presentedNow());
  EXPECT_EQ(twin_.NowMs(), 500u);
}

TEST_F(ConsoleTest, ABreakShowsCaretCAndStopsAtTheNextWriteOrKeyCheck) {
  const std::vector<void (*)()> operations = {
      [] { WriteText("after"); },
      [] { WriteLine("after"); },
      [] { KeyWaiting(); },
      [] { ReadKeyCode(); },
  };
  for (std::size_t i = 0; i < operations.size(); ++i) {
    SCOPED_TRACE(i);
    testsupport::MemoryConsole twin;
    const testsupport::ConsoleOn started(twin);
    SetWindow(1, 3, 80, 25);
    WriteText("Changing Record: 7");
    twin.QueueBreak(100);
    PauseMs(100);
    EXPECT_EQ(testsupport::ExitCodeOf(operations[i]), host::runtime::ExitBreak);
    EXPECT_EQ(Block(1, 3, 20, 4), Rows({"Changing Record: 7^C", "                    "}));
    ExpectCursorAt(1, 4);
    EXPECT_EQ(twin.Presented(), Screen());  // the stop presents the last screen
  }
}

TEST_F(ConsoleTest, ShowsTheGlyphsOfTheCodesBelowTheBlankOtherThanBellReturnAndLineFeed) {
  SetWindow(1, 2, 80, 3);
  WriteText("a\x01\x06\x08\x09\x0B\x0C\x0E\x1B" "b");
  EXPECT_EQ(Block(1, 2, 11, 2), "a\x01\x06\x08\x09\x0B\x0C\x0E\x1B" "b \n");
  ExpectCursorAt(11, 2);
}

// Writing over what the screen already shows: only the cells that differ
// change, a text reaching the right column still wraps, and BEL, CR and
// LF act although the cells before them hold the text's characters
// already. Each case on a device told of every write, and on one told of
// every 64th, as the terminal is.
TEST_F(ConsoleTest, WritingOverWhatTheScreenShowsChangesWhatDiffersAndActsOnEveryControl) {
  struct Case {
    const char* name;
    std::string shown;        // written first, yellow on blue
    std::uint8_t foreground;  // the second write's, on blue
    std::string text;
    std::vector<std::string> rows;  // rows 2 and 3 of the window, 20 columns
    std::string attributes;         // row 2's: o yellow on blue, n white on blue, - the blank screen's
    int beeps;
    int column, row;
  };
  const Case cases[] = {
      {"the same text in the same colours", "Changing Record: 12", 14, "Changing Record: 12",
       {"Changing Record: 12 ", ""}, "ooooooooooooooooooo-", 0, 20, 2},
      {"the same characters in other colours", "Changing Record: 12", 15, "Changing Record: 12",
       {"Changing Record: 12 ", ""}, "nnnnnnnnnnnnnnnnnnn-", 0, 20, 2},
      {"a shorter text that differs at its end", "Changing Record: 12", 14, "Changing Record: 9",
       {"Changing Record: 92 ", ""}, "ooooooooooooooooooo-", 0, 19, 2},
      {"one cell differing in the middle", "Changing Record: 12", 15, "Changing Rxcord: 12",
       {"Changing Rxcord: 12 ", ""}, "nnnnnnnnnnnnnnnnnnn-", 0, 20, 2},
      {"BEL after a short text shown", "ab", 14, "ab\a", {"ab", ""}, "oo------------------", 1, 3, 2},
      {"CR LF after a short text shown", "abcd", 14, "ab\r\ncd", {"abcd", "cd"}, "oooo----------------", 0, 3, 3},
      {"BEL after a long text shown", "Old Colors: 0 1 2 3", 14, "Old Colors: \a0 1 2",
       {"Old Colors: 0 1 2 3 ", ""}, "ooooooooooooooooooo-", 1, 18, 2},
      {"a shown text that reaches the right column", "abcdefghijklmnopqrs", 14, "abcdefghijklmnopqrst",
       {"abcdefghijklmnopqrst", ""}, "oooooooooooooooooooo", 0, 1, 3},
  };
  const auto attributeRow = [] {
    std::string row;
    for (int column = 1; column <= 20; ++column) {
      const std::uint8_t attribute = Screen().At(column, 2).attribute;
      row += attribute == 0x1E ? 'o' : attribute == 0x1F ? 'n' : attribute == 0x07 ? '-' : '?';
    }
    return row;
  };
  for (const int writesPerCheck : {1, 64}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(c.name) + ", told of every " + std::to_string(writesPerCheck) + ". write");
      twin_.SetWritesPerCheck(writesPerCheck);
      InitConsole();
      SetWindow(1, 2, 20, 3);
      SetForeground(14);
      SetBackground(1);
      WriteText(PString(c.shown));
      SetWindow(1, 2, 20, 3);
      SetForeground(c.foreground);
      const int beepsBefore = twin_.Beeps();
      WriteText(PString(c.text));
      std::string rows;
      for (const std::string& row : c.rows) rows += row + std::string(20 - row.size(), ' ') + "\n";
      EXPECT_EQ(Block(1, 2, 20, 3), rows);
      EXPECT_EQ(attributeRow(), c.attributes);
      EXPECT_EQ(twin_.Beeps() - beepsBefore, c.beeps);
      ExpectCursorAt(c.column, c.row);
    }
  }
}

// A text that is all shown already still scrolls the window when it
// reaches the bottom-right cell.
TEST_F(ConsoleTest, AShownTextReachingTheBottomRightCellStillScrolls) {
  for (const int writesPerCheck : {1, 64}) {
    twin_.SetWritesPerCheck(writesPerCheck);
    InitConsole();
    SetWindow(1, 2, 10, 3);
    WriteText("0123456789abcdefghij");  // the "j" scrolls: row 2 now shows "abcdefghij"
    SetWindow(1, 2, 10, 2);
    WriteText("abcdefghij");
    EXPECT_EQ(Block(1, 2, 10, 3), Rows({"          ", "          "})) << writesPerCheck;
    ExpectCursorAt(1, 2);
  }
}

// Over whatever the screen shows, a text written whole leaves the screen,
// the cursor and the beeps as its characters written one at a time on a
// device told of every write. Texts and windows at random, most texts
// written over one that shares its start, near the screen's bottom so
// that windows scroll.
TEST_F(ConsoleTest, WritesATextWholeAsItsCharactersOneAtATime) {
  std::mt19937 random(20);
  const std::string alphabet = "ab \a\r\n\x01\xDB";
  const auto randomText = [&](std::size_t length) {
    std::string text;
    for (std::size_t i = 0; i < length; ++i) text += alphabet[random() % alphabet.size()];
    return text;
  };
  for (int round = 0; round < 400; ++round) {
    const std::string shown = randomText(random() % 40);
    std::string text = shown.substr(0, random() % (shown.size() + 1));
    for (unsigned changes = random() % 3; changes > 0 && !text.empty(); --changes)
      text[random() % text.size()] = alphabet[random() % alphabet.size()];
    text += randomText(random() % 6);
    const auto x1 = static_cast<std::uint8_t>(1 + random() % 40);
    const auto y1 = static_cast<std::uint8_t>(20 + random() % 6);
    const auto x2 = static_cast<std::uint8_t>(x1 + random() % 40);
    const auto y2 = static_cast<std::uint8_t>(y1 + random() % (26 - y1));
    const std::uint8_t shownColour = random() % 32, textColour = random() % 32;
    const auto written = [&](bool whole, int writesPerCheck) {
      twin_.SetWritesPerCheck(writesPerCheck);
      InitConsole();
      SetWindow(x1, y1, x2, y2);
      SetForeground(shownColour);
      WriteText(PString(shown));
      SetWindow(x1, y1, x2, y2);
      SetForeground(textColour);
      const int beepsBefore = twin_.Beeps();
      if (whole) {
        WriteText(PString(text));
      } else {
        for (char c : text) WriteText(PString(std::string_view(&c, 1)));
      }
      return testsupport::DumpScreen(Screen()) + "cursor " + std::to_string(CursorColumn()) + "," +
             std::to_string(CursorRow()) + ", beeps " + std::to_string(twin_.Beeps() - beepsBefore);
    };
    const std::string expected = written(false, 1);
    SCOPED_TRACE("round " + std::to_string(round));
    EXPECT_EQ(written(true, 1), expected);
    EXPECT_EQ(written(true, 64), expected);
  }
}

// A run of cells leaves the screen, the cursor, the beeps and the
// attribute in force as each of its characters written alone in its
// cell's attribute: control characters, runs that reach the right column
// and the bottom-right cell, over cells that hold the same characters.
TEST_F(ConsoleTest, WritesCellsAsEachCharacterAloneInItsOwnAttribute) {
  std::mt19937 random(29);
  const std::string alphabet = "ab \a\r\n\x01\xDB";
  for (int round = 0; round < 400; ++round) {
    std::vector<host::terminal::Cell> cells(random() % 30);
    for (host::terminal::Cell& cell : cells)
      cell = {static_cast<std::uint8_t>(alphabet[random() % alphabet.size()]), static_cast<std::uint8_t>(random())};
    const auto x1 = static_cast<std::uint8_t>(1 + random() % 40);
    const auto y1 = static_cast<std::uint8_t>(20 + random() % 6);
    const auto x2 = static_cast<std::uint8_t>(x1 + random() % 40);
    const auto y2 = static_cast<std::uint8_t>(y1 + random() % (26 - y1));
    const std::uint8_t before = random() % 32;
    const bool shownAlready = random() % 2 == 0;
    const auto written = [&](bool whole, int writesPerCheck) {
      twin_.SetWritesPerCheck(writesPerCheck);
      InitConsole();
      SetWindow(x1, y1, x2, y2);
      SetForeground(before);
      if (shownAlready) WriteCells(cells);
      SetWindow(x1, y1, x2, y2);
      SetForeground(before);
      const int beepsBefore = twin_.Beeps();
      if (whole) {
        WriteCells(cells);
      } else {
        for (const host::terminal::Cell& cell : cells) {
          SetForeground(static_cast<std::uint8_t>((cell.attribute & 0x0F) | ((cell.attribute & 0x80) >> 3)));
          SetBackground(static_cast<std::uint8_t>(cell.attribute >> 4));
          WriteText(PString(std::string_view(reinterpret_cast<const char*>(&cell.character), 1)));
        }
      }
      return testsupport::DumpScreen(Screen()) + "cursor " + std::to_string(CursorColumn()) + "," +
             std::to_string(CursorRow()) + ", beeps " + std::to_string(twin_.Beeps() - beepsBefore) +
             ", attribute " + std::to_string(TextAttribute());
    };
    const std::string expected = written(false, 1);
    SCOPED_TRACE("round " + std::to_string(round));
    EXPECT_EQ(written(true, 1), expected);
    EXPECT_EQ(written(true, 64), expected);
  }
}

// Cells put at a place change those cells alone: the cursor, the window
// and the attribute in force stay; a run with a control character, or one
// that would pass the row's end, puts nothing.
TEST_F(ConsoleTest, PutsCellsAtTheirPlaceAndNothingElseOrRefusesThemWhole) {
  SetWindow(5, 3, 40, 10);
  SetForeground(14);
  WriteText("ab");
  const std::vector<host::terminal::Cell> cells = {{'x', 0x1F}, {'y', 0x4E}};
  for (const int writesPerCheck : {1, 64}) {
    twin_.SetWritesPerCheck(writesPerCheck);
    EXPECT_TRUE(PutCells(79, 25, cells));
    EXPECT_EQ(Block(79, 25, 80, 25), "xy\n");
    EXPECT_EQ(AttributeBlock(79, 25, 80, 25), "1F4E\n");
    ExpectCursorAt(7, 3);
    EXPECT_EQ(CurrentWindow(), (Window{5, 3, 40, 10}));
    EXPECT_EQ(TextAttribute(), 0x0E);
  }
  const host::terminal::ScreenImage before = Screen();
  EXPECT_FALSE(PutCells(80, 25, cells));
  EXPECT_FALSE(PutCells(1, 26, cells));
  EXPECT_FALSE(PutCells(0, 1, cells));
  EXPECT_FALSE(PutCells(1, 1, std::vector<host::terminal::Cell>{{'a', 7}, {'\a', 7}}));
  EXPECT_EQ(Screen(), before);
  EXPECT_EQ(twin_.Beeps(), 0);
}

// Attributes put a stride apart change those cells' attributes alone: the
// characters, the cursor, the window and the attribute in force stay; a
// run that would pass the row's end, or a stride that is not forward,
// puts nothing.
TEST_F(ConsoleTest, PutsAttributesAStrideApartAndNothingElseOrRefusesThemWhole) {
  SetWindow(5, 3, 40, 10);
  SetForeground(14);
  WriteLine("ab");
  WriteText("0  1  2");
  const std::vector<std::uint8_t> attributes = {0x1F, 0x4E, 0x8C};
  for (const int writesPerCheck : {1, 64}) {
    twin_.SetWritesPerCheck(writesPerCheck);
    EXPECT_TRUE(PutAttributes(5, 4, 3, attributes));
    EXPECT_EQ(Block(5, 4, 11, 4), "0  1  2\n");
    EXPECT_EQ(AttributeBlock(5, 4, 11, 4), "1F0E0E4E0E0E8C\n");
    ExpectCursorAt(12, 4);
    EXPECT_EQ(CurrentWindow(), (Window{5, 3, 40, 10}));
    EXPECT_EQ(TextAttribute(), 0x0E);
  }
  EXPECT_TRUE(PutAttributes(74, 25, 3, attributes));
  EXPECT_EQ(AttributeBlock(74, 25, 80, 25).substr(12), "8C\n");
  const host::terminal::ScreenImage before = Screen();
  EXPECT_FALSE(PutAttributes(75, 25, 3, attributes));
  EXPECT_FALSE(PutAttributes(1, 26, 3, attributes));
  EXPECT_FALSE(PutAttributes(0, 1, 3, attributes));
  EXPECT_FALSE(PutAttributes(1, 1, 0, attributes));
  EXPECT_EQ(Screen(), before);
}

// Every operation that may change the console moves the change count, so
// that a caller that finds the count it kept knows that nothing changed.
TEST_F(ConsoleTest, EveryChangeMovesTheChangeCount) {
  const std::vector<std::pair<const char*, void (*)()>> operations = {
      {"InitConsole", [] { InitConsole(); }},
      {"SetWindow", [] { SetWindow(1, 1, 80, 25); }},
      {"ClearWindow", [] { ClearWindow(); }},
      {"SetForeground", [] { SetForeground(3); }},
      {"SetBackground", [] { SetBackground(3); }},
      {"WriteText", [] { WriteText("a"); }},
      {"WriteLine", [] { WriteLine(); }},
      {"WriteCells", [] { WriteCells(std::vector<host::terminal::Cell>{{'a', 7}}); }},
      {"PutCells", [] { PutCells(1, 1, std::vector<host::terminal::Cell>{{'a', 7}}); }},
      {"PutAttributes", [] { PutAttributes(1, 1, 1, std::vector<std::uint8_t>{0x1F}); }},
      {"SetCursorScanLines", [] { SetCursorScanLines(0, 7); }},
  };
  for (const auto& [name, operation] : operations) {
    const std::uint64_t before = ChangeCount();
    operation();
    EXPECT_NE(ChangeCount(), before) << name;
  }
}

// What the device is told when: a whole picture at the end of a frame,
// before a wait and when the screen is to be shown at once, each with the
// screen as it stands.
TEST(ConsoleFrames, TellTheDeviceOfAWholePictureEachInItsOwnWay) {
  class FrameLog final : public host::terminal::ConsoleDevice {
   public:
    std::vector<std::string> calls;
    void ScreenChanged(const host::terminal::ScreenImage&) override {}
    int WritesPerCheck() const override { return 64; }
    void FrameEnded(const host::terminal::ScreenImage& screen) override { Note("frame", screen); }
    void WaitComing(const host::terminal::ScreenImage& screen) override { Note("wait", screen); }
    void Present(const host::terminal::ScreenImage& screen) override { Note("present", screen); }
    void Beep() override {}
    void PauseMs(std::uint32_t) override {}
    bool KeyWaiting() override { return false; }
    std::uint8_t ReadKeyCode() override { return 0; }
    bool BreakRequested() override { return false; }
    std::uint32_t TimeOfDayMs() override { return 0; }
    void Restore() noexcept override {}

   private:
    void Note(const char* call, const host::terminal::ScreenImage& screen) {
      std::string row = testsupport::DumpText(screen, 1, 1);
      calls.push_back(std::string(call) + " " + row.substr(0, row.find_first_of(" \n")));
    }
  };
  FrameLog device;
  const testsupport::ConsoleOn started(device);
  device.calls.clear();
  WriteText("a");
  EndFrame();
  WriteText("b");
  EndFrameBeforeWait();
  WriteText("c");
  ShowScreen();
  WriteText("d");
  EXPECT_EQ(device.calls, (std::vector<std::string>{"frame a", "wait ab", "present abc"}));
}

// A device that is asked about a break and told of a change only at every
// fourth write, as the real terminal is at every 64th; the rest goes on to
// the twin.
class SeldomAskedDevice final : public host::terminal::ConsoleDevice {
 public:
  explicit SeldomAskedDevice(testsupport::MemoryConsole& twin) : twin_(twin) {}

  int breakQuestions = 0;
  std::vector<std::string> noticedRows;  // row 1 at each notice, blanks cut

  int WritesPerCheck() const override { return 4; }
  void ScreenChanged(const host::terminal::ScreenImage& screen) override {
    std::string row = testsupport::DumpText(screen, 1, 1);
    row.erase(row.find_last_not_of(" \n") + 1);
    noticedRows.push_back(row);
  }
  bool BreakRequested() override {
    ++breakQuestions;
    return twin_.BreakRequested();
  }
  void Present(const host::terminal::ScreenImage& screen) override { twin_.Present(screen); }
  void Beep() override {}
  void PauseMs(std::uint32_t milliseconds) override { twin_.PauseMs(milliseconds); }
  bool KeyWaiting() override { return false; }
  std::uint8_t ReadKeyCode() override { return 0; }
  std::uint32_t TimeOfDayMs() override { return 0; }
  void Restore() noexcept override {}

 private:
  testsupport::MemoryConsole& twin_;
};

TEST(SeldomAskedConsole, AsksAtTheFirstWriteAndEveryFourthAfterAndAtOnceAfterAPause) {
  testsupport::MemoryConsole twin;
  SeldomAskedDevice device(twin);
  const testsupport::ConsoleOn started(device);
  device.noticedRows.clear();
  for (const char* text : {"a", "b", "c", "d", "e", "f", "g", "h", "i", "j"}) WriteText(text);
  WriteLine("k");
  SetCursorScanLines(14, 0);
  SetWindow(1, 1, 80, 1);
  ClearWindow();
  EXPECT_EQ(device.noticedRows, (std::vector<std::string>{"a", "abcde", "abcdefghi"}));
  EXPECT_EQ(device.breakQuestions, 3);
  WriteText("x");
  EXPECT_EQ(device.noticedRows.size(), 3u);  // the clear and the cursor wait for the next check
  PauseMs(10);
  EXPECT_EQ(twin.Presented(), Screen());
  WriteText("y");
  EXPECT_EQ(device.noticedRows.back(), "xy");
  EXPECT_EQ(device.breakQuestions, 4);
}

TEST(SeldomAskedConsole, ABreakStopsAtTheNextWriteThatAsksAndAtOnceAfterAPause) {
  {
    testsupport::MemoryConsole twin;
    SeldomAskedDevice device(twin);
    const testsupport::ConsoleOn started(device);
    WriteText("a");
    twin.QueueBreak(0);
    auto writeOn = [] {
      for (const char* text : {"b", "c", "d", "e", "f"}) WriteText(text);
    };
    EXPECT_EQ(testsupport::ExitCodeOf(writeOn), host::runtime::ExitBreak);
    EXPECT_EQ(testsupport::DumpText(Screen(), 1, 1), Rows({"abcd^C" + std::string(74, ' ')}));
  }
  {
    testsupport::MemoryConsole twin;
    SeldomAskedDevice device(twin);
    const testsupport::ConsoleOn started(device);
    WriteText("a");
    twin.QueueBreak(10);
    PauseMs(10);
    EXPECT_EQ(testsupport::ExitCodeOf([] { WriteText("b"); }), host::runtime::ExitBreak);
    EXPECT_EQ(testsupport::DumpText(Screen(), 1, 1), Rows({"a^C" + std::string(77, ' ')}));
  }
}

TEST_F(ConsoleTest, TheFatalStopWritesItsLineAtTheCursor) {
  SetWindow(1, 8, 80, 24);
  WriteText("Changing Record: ");
  EXPECT_EQ(testsupport::ExitCodeOf([] { host::runtime::FatalStop(160, "console write", "the terminal: gone"); }), 160);
  EXPECT_EQ(Block(1, 8, 52, 9),
            Rows({"Changing Record: Runtime error 160 at console write.",
                  "                                                    "}));
}

TEST_F(ConsoleTest, GivesRandomNumbersBelowTheLimitFromTheTimeOfDay) {
  EXPECT_EQ(RandomBelow(0), 0);
  twin_.SetTimeOfDayMs(1234567);
  SeedRandom();
  std::vector<std::uint16_t> first;
  for (int i = 0; i < 200; ++i) first.push_back(RandomBelow(7));
  EXPECT_TRUE(std::all_of(first.begin(), first.end(), [](std::uint16_t n) { return n < 7; }));
  EXPECT_EQ(std::set<std::uint16_t>(first.begin(), first.end()).size(), 7u);
  SeedRandom();  // the same time of day: the same numbers
  for (int i = 0; i < 200; ++i) EXPECT_EQ(RandomBelow(7), first[static_cast<std::size_t>(i)]);
  twin_.SetTimeOfDayMs(7654321);
  SeedRandom();
  std::vector<std::uint16_t> other;
  for (int i = 0; i < 200; ++i) other.push_back(RandomBelow(7));
  EXPECT_NE(other, first);
}

}  // namespace
}  // namespace console
