#include "screenkit/cursor.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "console/console.h"
#include "host/terminal/renderer.h"
#include "support/console_on.h"
#include "support/memory_console.h"
#ifdef VEXTINT_TERMINAL_EMULATOR
#include "support/terminal_emulator.h"
#endif

namespace {

using Shape = host::terminal::CursorShape;

std::vector<Shape> ShapesOf(const testsupport::MemoryConsole& twin) {
  std::vector<Shape> shapes;
  for (const auto& change : twin.CursorLog()) shapes.push_back(change.shape);
  return shapes;
}

TEST(Cursor, HideAndShowSetTheirScanLinesOnTheDeviceAtOnce) {
  testsupport::MemoryConsole twin;
  const testsupport::ConsoleOn started(twin);
  screenkit::HideCursor();
  // The shape must reach the device without waiting for the next pause,
  // or a stop right after it would leave the wrong cursor behind.
  ASSERT_EQ(twin.Presentations(), 0);
  EXPECT_EQ(ShapesOf(twin), (std::vector<Shape>{{6, 7}, {14, 0}}));
  screenkit::ShowCursor();
  EXPECT_EQ(ShapesOf(twin), (std::vector<Shape>{{6, 7}, {14, 0}, {6, 7}}));
  EXPECT_EQ(console::Screen().cursorShape, (Shape{6, 7}));
}

TEST(Cursor, SetCursorShapePassesStartAndEndInThatOrder) {
  testsupport::MemoryConsole twin;
  const testsupport::ConsoleOn started(twin);
  screenkit::SetCursorShape(0, 13);
  EXPECT_EQ(console::Screen().cursorShape, (Shape{0, 13}));
  // Clearing and writing keep the shape.
  console::ClearWindow();
  console::WriteText("x");
  EXPECT_EQ(ShapesOf(twin), (std::vector<Shape>{{6, 7}, {0, 13}}));
}

#ifdef VEXTINT_TERMINAL_EMULATOR
// What the sysop sees: the console's screen rendered for a real terminal
// emulator after each change of shape. (The emulator has no Windows
// build; the console's cursor there is console_cells_test's.)
TEST(Cursor, ShapesReachARealTerminalAsHiddenAndVisibleCursors) {
  using Look = testsupport::EmulatedCursorShape;
  testsupport::MemoryConsole twin;
  const testsupport::ConsoleOn started(twin);
  testsupport::TerminalEmulator terminal;
  host::terminal::ShownTerminal shown;
  terminal.Feed(host::terminal::EnterSequence(host::terminal::ScreenRows));
  const auto render = [&] {
    std::string bytes;
    host::terminal::RenderScreen(shown, console::Screen(), host::terminal::ColourMode::Sixteen, bytes);
    terminal.Feed(bytes);
  };
  struct Step {
    const char* call;
    void (*apply)();
    std::optional<Look> look;  // none: no visible cursor
  };
  const Step steps[] = {
      {"HideCursor", [] { screenkit::HideCursor(); }, std::nullopt},
      {"ShowCursor", [] { screenkit::ShowCursor(); }, Look::Underline},
      {"a tall shape", [] { screenkit::SetCursorShape(0, 7); }, Look::Block},
      {"HideCursor after a block", [] { screenkit::HideCursor(); }, std::nullopt},
      {"a start past the cell", [] { screenkit::SetCursorShape(8, 9); }, std::nullopt},
      {"ShowCursor after a block", [] { screenkit::ShowCursor(); }, Look::Underline},
  };
  for (const Step& step : steps) {
    step.apply();
    render();
    EXPECT_EQ(terminal.CursorVisible(), step.look.has_value()) << step.call;
    if (step.look) {
      EXPECT_EQ(terminal.CursorShape(), *step.look) << step.call;
    }
  }
}
#endif

}  // namespace
