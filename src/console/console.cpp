#include "console/console.h"

#include <algorithm>

#include "host/runtime/installed.h"
#include "host/runtime/stops.h"

namespace console {
namespace {

constexpr std::uint8_t Bell = 7;
constexpr std::uint8_t CarriageReturn = 13;
constexpr std::uint8_t LineFeed = 10;
constexpr std::uint8_t BlinkBit = 0x80;

using detail::state;

using InstalledDevice = host::runtime::Installed<host::terminal::ConsoleDevice>;

host::terminal::ConsoleDevice& Device() { return *InstalledDevice::Current(); }

void PutCharacter(std::uint8_t character) {
  host::terminal::ScreenImage& screen = state.screen;
  switch (character) {
    case Bell:
      Device().Beep();
      return;
    case CarriageReturn:
      screen.cursorColumn = state.window.x1;
      return;
    case LineFeed:
      detail::LineDown();
      return;
    default:
      screen.At(screen.cursorColumn, screen.cursorRow) = host::terminal::Cell{character, state.attribute};
      if (++screen.cursorColumn > state.window.x2) {
        screen.cursorColumn = state.window.x1;
        detail::LineDown();
      }
  }
}

void PutCharacters(std::string_view text) {
  for (char c : text) PutCharacter(static_cast<std::uint8_t>(c));
}

// Draws any text. A text that ends before the window's right column goes
// into the row as in WriteIntoRow, up to its first control character; the
// rest of it, and a text that would pass the right column, go one
// character at a time.
void DrawText(std::string_view text) {
  host::terminal::ScreenImage& screen = state.screen;
  const int room = state.window.x2 - screen.cursorColumn;
  if (static_cast<int>(text.size()) > room) return PutCharacters(text);
  host::terminal::Cell* cells = &screen.At(screen.cursorColumn, screen.cursorRow);
  const std::size_t done = detail::DrawIntoRow(cells, text, state.attribute);
  screen.cursorColumn += static_cast<int>(done);
  if (done < text.size()) PutCharacters(text.substr(done));
}

void PutText(std::string_view text) {
  ++state.changes;
  DrawText(text);
  Device().ScreenChanged(state.screen);
}

// The break (Ctrl-C): noticed at a write or a key check, it shows
// "^C" and stops the program there, leaving every file as it stands.
void CheckBreak() {
  if (!Device().BreakRequested()) return;
  PutText("^C\r\n");
  host::runtime::Stop(host::runtime::ExitBreak);
}

bool CheckDue() { return --state.writesUntilCheck <= 0; }

// A write at which a check is due asks the device about a break before it
// draws, and tells it of the change after; the other writes only draw.
void CheckedWrite(std::string_view text, bool endLine) {
  state.writesUntilCheck = std::max(Device().WritesPerCheck(), 1);
  CheckBreak();
  DrawText(text);
  if (endLine) detail::EndLine();
  Device().ScreenChanged(state.screen);
}

// One character at a time, each in its cell's attribute.
void DrawCells(std::span<const host::terminal::Cell> cells) {
  for (const host::terminal::Cell& cell : cells) {
    state.attribute = cell.attribute;
    PutCharacter(cell.character);
  }
}

// After a wait, in which a break is most likely to come, the next write
// asks at once.
void CheckAtNextWrite() { state.writesUntilCheck = 1; }

// A clear or a new cursor shape is reported at once only to a device that
// hears of every change; one asked less often sees it at its next check
// or presentation. So nothing is sent between a pause and the next write.
void NoteChangeBesideWrites() {
  if (Device().WritesPerCheck() == 1) Device().ScreenChanged(state.screen);
}

// The console as the stops use it: the fatal line goes at the cursor, and
// GiveBack presents the last screen and restores the terminal.
class ConsoleStopScreen final : public host::runtime::StopScreen {
 public:
  void ShowFatalLine(std::string_view line) override {
    if (InstalledDevice::Current() == nullptr) return;
    PutText(line);
    PutText("\r\n");
  }
  void GiveBack() override {
    host::terminal::ConsoleDevice* device = InstalledDevice::Current();
    if (device == nullptr) return;
    device->Present(state.screen);
    device->Restore();
  }
};

}  // namespace

namespace detail {

ConsoleState state;

void ScrollWindowUp() {
  const Window& w = state.window;
  for (int row = w.y1; row < w.y2; ++row)
    for (int column = w.x1; column <= w.x2; ++column)
      state.screen.At(column, row) = state.screen.At(column, row + 1);
  for (int column = w.x1; column <= w.x2; ++column)
    state.screen.At(column, w.y2) = host::terminal::Cell{' ', state.attribute};
}

void WriteBeyondRow(std::string_view text, bool endLine) {
  if (CheckDue()) return CheckedWrite(text, endLine);
  DrawText(text);
  if (endLine) EndLine();
}

void CheckBeforePut() {
  state.writesUntilCheck = std::max(Device().WritesPerCheck(), 1);
  CheckBreak();
}

void TellOfPut() { Device().ScreenChanged(state.screen); }

void WriteCellsBeyondRow(std::span<const host::terminal::Cell> cells) {
  const bool due = CheckDue();
  if (due) {
    state.writesUntilCheck = std::max(Device().WritesPerCheck(), 1);
    CheckBreak();
  }
  if (!DrawCellsIntoRow(cells)) DrawCells(cells);
  if (due) Device().ScreenChanged(state.screen);
}

}  // namespace detail

void InitConsole() {
  ++state.changes;
  static ConsoleStopScreen stopScreen;
  static const host::runtime::Installed<host::runtime::StopScreen> shownAtStops(stopScreen);
  // The program starts on a blank screen: what the terminal showed before
  // is left to its scrollback.
  state.screen = host::terminal::ScreenImage{};
  state.window = Window{};
  state.attribute = state.screen.At(1, 1).attribute & ~BlinkBit;
  state.writesUntilCheck = 1;
  Device().ScreenChanged(state.screen);
}

void SetWindow(std::uint8_t x1, std::uint8_t y1, std::uint8_t x2, std::uint8_t y2) {
  ++state.changes;
  if (x1 < 1 || x1 > x2 || x2 > host::terminal::ScreenColumns) return;
  if (y1 < 1 || y1 > y2 || y2 > host::terminal::ScreenRows) return;
  state.window = Window{x1, y1, x2, y2};
  state.screen.cursorColumn = x1;
  state.screen.cursorRow = y1;
}

void ClearWindow() {
  ++state.changes;
  const Window& w = state.window;
  for (int row = w.y1; row <= w.y2; ++row)
    for (int column = w.x1; column <= w.x2; ++column)
      state.screen.At(column, row) = host::terminal::Cell{' ', state.attribute};
  state.screen.cursorColumn = w.x1;
  state.screen.cursorRow = w.y1;
  NoteChangeBesideWrites();
}

void SetForeground(std::uint8_t colour) {
  ++state.changes;
  const std::uint8_t blink = (colour & 0xF0) != 0 ? BlinkBit : 0;
  state.attribute = static_cast<std::uint8_t>((state.attribute & 0x70) | (colour & 0x0F) | blink);
}

void SetBackground(std::uint8_t colour) {
  ++state.changes;
  state.attribute = static_cast<std::uint8_t>((state.attribute & 0x8F) | ((colour & 7) << 4));
}

void EndFrame() { Device().FrameEnded(state.screen); }

void EndFrameBeforeWait() { Device().WaitComing(state.screen); }

void ShowScreen() { Device().Present(state.screen); }

void PauseMs(std::uint32_t milliseconds) {
  Device().Present(state.screen);
  Device().PauseMs(milliseconds);
  CheckAtNextWrite();
}

bool KeyWaiting() {
  Device().Present(state.screen);
  CheckBreak();
  return Device().KeyWaiting();
}

std::uint8_t ReadKeyCode() {
  Device().Present(state.screen);
  CheckBreak();
  const std::uint8_t code = Device().ReadKeyCode();
  CheckBreak();
  return code;
}

void SeedRandom() { state.randomState = Device().TimeOfDayMs(); }

std::uint16_t RandomBelow(std::uint16_t n) {
  // A 64-bit linear congruential step; the high 32 bits are the good ones.
  state.randomState = state.randomState * 6364136223846793005ULL + 1442695040888963407ULL;
  const std::uint64_t high = state.randomState >> 32;
  return static_cast<std::uint16_t>((high * n) >> 32);
}

void SetCursorScanLines(std::uint8_t start, std::uint8_t end) {
  ++state.changes;
  state.screen.cursorShape = host::terminal::CursorShape{start, end};
  NoteChangeBesideWrites();
}

Window CurrentWindow() { return state.window; }
int CursorColumn() { return state.screen.cursorColumn; }
int CursorRow() { return state.screen.cursorRow; }
std::uint8_t TextAttribute() { return state.attribute; }
const host::terminal::ScreenImage& Screen() { return state.screen; }

}  // namespace console
