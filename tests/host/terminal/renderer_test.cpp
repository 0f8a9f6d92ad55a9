// What the renderer sends is read back through a real terminal emulator:
// the terminal must show exactly the console's buffer, and the bytes
// must be only what the change needs.

#include "host/terminal/renderer.h"

#include <gtest/gtest.h>

#include <ostream>
#include <random>
#include <string>

#include "console/console.h"
#include "host/terminal/cp437.h"
#include "support/console_on.h"
#include "support/console_script.h"
#include "support/memory_console.h"
#include "support/screen_dump.h"
#include "support/terminal_emulator.h"

namespace host::terminal {

// Where a test is named or listed.
void PrintTo(ColourMode mode, std::ostream* out) {
  *out << (mode == ColourMode::Sixteen ? "Sixteen" : "TrueColour");
}

namespace {

using testsupport::DumpScreen;
using testsupport::MemoryConsole;
using testsupport::EmulatedCursorShape;
using testsupport::TerminalEmulator;

// The console on its twin, and a terminal that is sent what the
// renderer makes of the console's screen.
class RenderedConsole {
 public:
  explicit RenderedConsole(ColourMode mode, int columns = ScreenColumns, int rows = ScreenRows)
      : mode_(mode), terminal_(columns, rows) {
    shown_.columns = columns;
    shown_.rows = rows;
    terminal_.Feed(EnterSequence(rows));
    terminal_.ForgetScrolling();
  }

  // Renders the console's screen, feeds it to the terminal, and gives the bytes.
  std::string Show() {
    std::string out;
    RenderScreen(shown_, console::Screen(), mode_, out);
    terminal_.Feed(out);
    return out;
  }

  TerminalEmulator& Terminal() { return terminal_; }
  ShownTerminal& Shown() { return shown_; }

 private:
  ColourMode mode_;
  MemoryConsole twin_;
  testsupport::ConsoleOn console_{twin_};
  TerminalEmulator terminal_;
  ShownTerminal shown_;
};

class RendererInBothModes : public testing::TestWithParam<ColourMode> {};

INSTANTIATE_TEST_SUITE_P(ColourModes, RendererInBothModes,
                         testing::Values(ColourMode::Sixteen, ColourMode::TrueColour),
                         [](const auto& mode) { return testing::PrintToString(mode.param); });

// Foreground, blink and background of the attribute through the console's own setters.
void UseAttribute(std::uint8_t attribute) {
  console::SetForeground(static_cast<std::uint8_t>((attribute & 0x0F) | ((attribute & 0x80) != 0 ? 0x10 : 0)));
  console::SetBackground(static_cast<std::uint8_t>(attribute >> 4));
}

std::string RandomBytes(std::mt19937& random, std::size_t length) {
  std::string bytes(length, '\0');
  for (char& byte : bytes) byte = static_cast<char>(random() & 0xFF);
  return bytes;
}

void ExpectTerminalShowsTheConsole(TerminalEmulator& terminal) {
  const ScreenImage& screen = console::Screen();
  if (!terminal.ShowsCells(screen)) {
    ASSERT_EQ(terminal.Dump(), DumpScreen(screen));
  }
  const bool visible = CursorLookOf(screen.cursorShape) != CursorLook::Hidden;
  ASSERT_EQ(terminal.CursorVisible(), visible);
  if (visible) {
    ASSERT_EQ(terminal.CursorColumn(), screen.cursorColumn);
    ASSERT_EQ(terminal.CursorRow(), screen.cursorRow);
  }
  ASSERT_FALSE(terminal.Scrolled());
}

TEST_P(RendererInBothModes, TerminalShowsTheBufferAfterEveryRandomOperation) {
  std::mt19937 random(20240517);
  for (int sequence = 0; sequence < 2000; ++sequence) {
    RenderedConsole rendered(GetParam());
    const std::string bytes = RandomBytes(random, 400);
    testsupport::ConsoleScript script(bytes);
    std::string trace;
    while (!script.Done()) {
      trace += script.RunNext() + "\n";
      rendered.Show();
      SCOPED_TRACE("sequence " + std::to_string(sequence) + ":\n" + trace);
      ExpectTerminalShowsTheConsole(rendered.Terminal());
      if (HasFatalFailure()) return;
    }
  }
}

TEST_P(RendererInBothModes, NeverBoldAndNeverTheTerminalsDefaultColours) {
  RenderedConsole rendered(GetParam());
  for (int attribute = 0; attribute < 256; ++attribute) {
    UseAttribute(static_cast<std::uint8_t>(attribute));
    console::WriteText("x");
  }
  rendered.Show();
  for (int attribute = 0; attribute < 256; ++attribute) {
    const int column = 1 + attribute % 80;
    const int row = 1 + attribute / 80;
    SCOPED_TRACE(attribute);
    const testsupport::EmulatedCell cell = rendered.Terminal().CellAt(column, row);
    EXPECT_FALSE(cell.bold);
    EXPECT_FALSE(cell.defaultForeground || cell.defaultBackground);
    EXPECT_EQ(rendered.Terminal().AttributeAt(column, row), attribute);
  }
}

// A line away from any screen of ours, as the check writes it: the cells
// where the terminal's cursor stands, in their colours, and the
// terminal's own colours after them.
TEST_P(RendererInBothModes, RendersALineWhereTheCursorStandsAndGivesTheTerminalsColoursBack) {
  TerminalEmulator terminal;
  terminal.Feed("ab");
  std::vector<Cell> cells;
  for (int i = 0; i < 70; ++i)
    cells.push_back({static_cast<std::uint8_t>('A' + i % 26), static_cast<std::uint8_t>(i * 37 % 256)});
  terminal.Feed(RenderLine(cells, GetParam()));
  terminal.Feed("z");
  for (int i = 0; i < 70; ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(terminal.CellText(3 + i, 1), std::string(1, static_cast<char>('A' + i % 26)));
    EXPECT_EQ(terminal.AttributeAt(3 + i, 1), cells[static_cast<std::size_t>(i)].attribute);
  }
  const testsupport::EmulatedCell after = terminal.CellAt(73, 1);
  EXPECT_EQ(terminal.CellText(73, 1), "z");
  EXPECT_TRUE(after.defaultForeground && after.defaultBackground && !after.blink && !after.bold);
  EXPECT_EQ(terminal.CursorRow(), 1);
}

TEST(Renderer, ShowsAllOfCodePage437AsItsUnicodeGlyphs) {
  RenderedConsole rendered(ColourMode::Sixteen);
  ScreenImage& screen = const_cast<ScreenImage&>(console::Screen());
  for (int code = 0; code < 256; ++code) screen.cells[static_cast<std::size_t>(code)].character = static_cast<std::uint8_t>(code);
  rendered.Show();
  for (int code = 0; code < 256; ++code) {
    SCOPED_TRACE(code);
    EXPECT_EQ(rendered.Terminal().CellAt(1 + code % 80, 1 + code / 80).codePoint,
              Cp437Glyph(static_cast<std::uint8_t>(code)));
  }
}

TEST(Renderer, SendsNothingForAnUnchangedScreen) {
  RenderedConsole rendered(ColourMode::TrueColour);
  console::WriteText("Changing Record: 12");
  EXPECT_FALSE(rendered.Show().empty());
  EXPECT_EQ(rendered.Show(), "");
  console::SetWindow(1, 1, 80, 25);  // the cursor moves: only that is sent
  EXPECT_EQ(rendered.Show(), "\x1b[1;1H");
}

// After a first full paint in light grey on black, one change.
struct ChangeCase {
  const char* name;
  ColourMode mode;
  std::uint8_t attribute;
  const char* expected;
};

void PrintTo(const ChangeCase& c, std::ostream* out) { *out << c.name; }

class RendererSendsOnlyTheChange : public testing::TestWithParam<ChangeCase> {};

INSTANTIATE_TEST_SUITE_P(
    Cases, RendererSendsOnlyTheChange,
    testing::Values(
        // Adjacent cells with no move between them, the cursor left after them.
        ChangeCase{"SameColours", ColourMode::Sixteen, 0x07, "\x1b[5;10HAB"},
        // One SGR with only what changed; DOS yellow on blue is ANSI 93 on 44.
        ChangeCase{"Sixteen", ColourMode::Sixteen, 0x1E, "\x1b[5;10H\x1b[93;44mAB"},
        ChangeCase{"BlinkSixteen", ColourMode::Sixteen, 0xC3,
                   "\x1b[5;10H\x1b[5;36;41mAB"},
        ChangeCase{"TrueColour", ColourMode::TrueColour, 0x1E,
                   "\x1b[5;10H\x1b[38;2;255;255;85;48;2;0;0;170mAB"}),
    [](const auto& info) { return info.param.name; });

TEST_P(RendererSendsOnlyTheChange, AsOneMoveAndOneSgr) {
  RenderedConsole rendered(GetParam().mode);
  rendered.Show();
  console::SetWindow(10, 5, 80, 25);
  UseAttribute(GetParam().attribute);
  console::WriteText("AB");
  EXPECT_EQ(rendered.Show(), GetParam().expected);
}

TEST(Renderer, RewritesAShortGapRatherThanMovingOverIt) {
  RenderedConsole rendered(ColourMode::Sixteen);
  rendered.Show();
  console::SetWindow(10, 5, 80, 25);
  console::WriteText("A B");  // the blank between is unchanged
  EXPECT_EQ(rendered.Show(), "\x1b[5;10HA B");
  console::SetWindow(10, 6, 80, 25);
  console::WriteText("A");
  console::SetWindow(40, 6, 80, 25);
  console::WriteText("B");
  EXPECT_EQ(rendered.Show(), "\x1b[6;10HA\x1b[6;40HB");
}

TEST(Renderer, ShowsWhatFitsASmallerTerminalWithoutScrollingIt) {
  RenderedConsole rendered(ColourMode::Sixteen, 60, 20);
  console::SetForeground(14);
  for (int row = 1; row <= 25; ++row) console::WriteText(console::PString(std::string(80, static_cast<char>('A' + row))));
  rendered.Show();
  // The last row's bottom-right cell scrolled the screen once.
  EXPECT_EQ(rendered.Terminal().RowText(1), std::string(60, 'C'));
  EXPECT_EQ(rendered.Terminal().RowText(20), std::string(60, 'V'));
  EXPECT_EQ(rendered.Terminal().AttributeAt(60, 20), 0x0E);
  EXPECT_FALSE(rendered.Terminal().Scrolled());
  // The cursor, on row 25 after the scroll, stands as near as fits.
  EXPECT_EQ(rendered.Terminal().CursorRow(), 20);
}

TEST(CursorLookOf, FollowsTheVideoBiosScanLines) {
  struct Case {
    CursorShape shape;
    CursorLook look;
  };
  const Case cases[] = {
      {{6, 7}, CursorLook::Underline},  // the normal cursor
      {{7, 7}, CursorLook::Underline},
      {{5, 7}, CursorLook::Underline},
      {{4, 7}, CursorLook::Block},      // half a cell
      {{0, 7}, CursorLook::Block},
      {{14, 0}, CursorLook::Hidden},    // start after end
      {{8, 9}, CursorLook::Hidden},     // past the cell's eight lines
      {{0x20, 0x27}, CursorLook::Hidden},
      {{3, 3}, CursorLook::Block},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.shape.start) + "-" + std::to_string(c.shape.end));
    EXPECT_EQ(CursorLookOf(c.shape), c.look);
  }
}

TEST(Renderer, ShowsTheCursorShapeThroughTheTerminal) {
  RenderedConsole rendered(ColourMode::Sixteen);
  rendered.Show();
  EXPECT_TRUE(rendered.Terminal().CursorVisible());
  EXPECT_EQ(rendered.Terminal().CursorShape(), EmulatedCursorShape::Underline);
  console::SetCursorScanLines(14, 0);
  rendered.Show();
  EXPECT_FALSE(rendered.Terminal().CursorVisible());
  console::SetCursorScanLines(0, 7);
  rendered.Show();
  EXPECT_TRUE(rendered.Terminal().CursorVisible());
  EXPECT_EQ(rendered.Terminal().CursorShape(), EmulatedCursorShape::Block);
}

TEST(ColourModeFor, TakesTwentyFourBitColourOnlyWhereTheTerminalSaysSo) {
  EXPECT_EQ(ColourModeFor("truecolor"), ColourMode::TrueColour);
  EXPECT_EQ(ColourModeFor("24bit"), ColourMode::TrueColour);
  EXPECT_EQ(ColourModeFor(nullptr), ColourMode::Sixteen);
  EXPECT_EQ(ColourModeFor("yes"), ColourMode::Sixteen);
  EXPECT_EQ(ColourModeFor(""), ColourMode::Sixteen);
}

TEST(EnterSequence, PushesWhatTheTerminalShowedIntoItsScrollbackAndStartsBlank) {
  TerminalEmulator terminal;
  terminal.Feed("\x1b[44m$ ls\r\nUSER.LST\r\n$ vextint");
  terminal.Feed(EnterSequence(25));
  EXPECT_EQ(terminal.LinesPushedToScrollback(), 3);
  EXPECT_EQ(terminal.RowText(1), std::string(80, ' '));
  EXPECT_EQ(terminal.RowText(3), std::string(80, ' '));
  EXPECT_EQ(terminal.CursorRow(), 1);
  EXPECT_EQ(terminal.CursorColumn(), 1);
  // Autowrap off: a character in the last column does not wrap or scroll.
  terminal.ForgetScrolling();
  terminal.Feed("\x1b[25;80Hxy");
  EXPECT_FALSE(terminal.Scrolled());
  EXPECT_EQ(terminal.RowText(25).substr(79), "y");
}

TEST(LeaveSequence, ResetsColoursAndShowsTheDefaultCursorWhereTheProgramLeftIt) {
  TerminalEmulator terminal;
  terminal.Feed(EnterSequence(25) + "\x1b[5;31;46m\x1b[?25l\x1b[3 q");
  terminal.Feed(LeaveSequence(7, 12));
  terminal.Feed("$");
  EXPECT_EQ(terminal.CellText(7, 12), "$");
  EXPECT_TRUE(terminal.CellAt(7, 12).defaultForeground);
  EXPECT_TRUE(terminal.CellAt(7, 12).defaultBackground);
  EXPECT_FALSE(terminal.CellAt(7, 12).blink);
  EXPECT_TRUE(terminal.CursorVisible());
  EXPECT_EQ(terminal.CursorShape(), EmulatedCursorShape::Block);
  // Autowrap is back on: the last column wraps again.
  terminal.Feed("\x1b[1;80Hxy");
  EXPECT_EQ(terminal.CellText(1, 2), "y");
}

}  // namespace
}  // namespace host::terminal
