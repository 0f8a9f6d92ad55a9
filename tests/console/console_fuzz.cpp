// Random console operations and texts, on the in-memory twin and through
// the renderer into a terminal emulator: nothing may crash, and the
// terminal must show exactly the console's buffer without ever scrolling.
// The same operations again on a twin told of every 64th write, as the
// terminal is, so that the console writes into the row itself: they must
// come to the same screen after every operation.

#include <cstdint>
#include <cstdlib>
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

#include "console/console.h"
#include "host/terminal/renderer.h"
#include "support/console_on.h"
#include "support/console_script.h"
#include "support/memory_console.h"
#include "support/screen_dump.h"
#include "support/terminal_emulator.h"

namespace {

void Fail(const char* what, const std::string& detail) {
  std::fprintf(stderr, "%s\n%s\n", what, detail.c_str());
  std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  // The first byte picks the colour mode and the terminal's size.
  const host::terminal::ColourMode mode = (data[0] & 1) != 0 ? host::terminal::ColourMode::TrueColour
                                                   : host::terminal::ColourMode::Sixteen;
  const bool small = (data[0] & 2) != 0;
  const int columns = small ? 40 + data[0] % 40 : host::terminal::ScreenColumns;
  const int rows = small ? 10 + data[0] % 15 : host::terminal::ScreenRows;

  testsupport::MemoryConsole twin;
  const testsupport::ConsoleOn started(twin);
  testsupport::TerminalEmulator terminal(columns, rows);
  host::terminal::ShownTerminal shown;
  shown.columns = columns;
  shown.rows = rows;
  terminal.Feed(host::terminal::EnterSequence(rows));
  terminal.ForgetScrolling();

  const std::string_view operations(reinterpret_cast<const char*>(data) + 1, size - 1);
  testsupport::ConsoleScript script(operations);
  std::vector<host::terminal::ScreenImage> screens;
  std::string out;
  while (!script.Done()) {
    script.RunNext();
    screens.push_back(console::Screen());
    out.clear();
    host::terminal::RenderScreen(shown, console::Screen(), mode, out);
    terminal.Feed(out);
    if (terminal.Scrolled()) Fail("the terminal scrolled", out);
    if (!terminal.ShowsCells(console::Screen()))
      Fail("the terminal shows something else", terminal.Dump() + "\n" + testsupport::DumpScreen(console::Screen()));
  }

  twin.SetWritesPerCheck(64);
  console::InitConsole();
  testsupport::ConsoleScript again(operations);
  for (const host::terminal::ScreenImage& screen : screens) {
    const std::string operation = again.RunNext();
    if (console::Screen() != screen)
      Fail(("told of every 64th write, " + operation + " draws something else").c_str(),
           testsupport::DumpScreen(screen) + "\n" + testsupport::DumpScreen(console::Screen()));
  }
  return 0;
}
