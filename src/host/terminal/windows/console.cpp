// The console device on the Windows console: the program's 80x25 cells
// written straight into the console's own cells, the keys read as key
// events, Ctrl-C and Ctrl-Break as the break.

#include "host/terminal/terminal.h"

#include <windows.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "host/runtime/clock.h"
#include "host/runtime/windows/system_message.h"
#include "host/terminal/changed_spans.h"
#include "host/terminal/machine_console.h"
#include "host/terminal/windows/console_cells.h"
#include "host/terminal/windows/console_keys.h"

namespace host::terminal {
namespace {

// The break arrives on a thread of Windows's own; the handler only notes
// it and wakes a wait for a key.
std::atomic<bool> breakNoted = false;
HANDLE breakEvent = nullptr;

BOOL WINAPI OnControl(DWORD event) {
  if (event != CTRL_C_EVENT && event != CTRL_BREAK_EVENT) return FALSE;
  breakNoted = true;
  SetEvent(breakEvent);
  return TRUE;
}

}  // namespace

void CatchBreak() {
  breakNoted = false;
  if (breakEvent == nullptr) breakEvent = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  ResetEvent(breakEvent);
  SetConsoleCtrlHandler(OnControl, TRUE);
}

void ReleaseBreak() { SetConsoleCtrlHandler(OnControl, FALSE); }

bool BreakNoted() { return breakNoted; }

void WaitForBreak() { WaitForSingleObject(breakEvent, INFINITE); }

}  // namespace host::terminal

namespace host::terminal::windows {
namespace {

// A VGA turns a blinking cell's foreground off and on every 16 frames of
// its 70 Hz text mode.
constexpr std::uint64_t BlinkPhaseMs = 16 * 1000 / 70;
constexpr std::uint64_t Never = std::numeric_limits<std::uint64_t>::max();

BlinkPhase BlinkPhaseAt(std::uint64_t nowMs) {
  return nowMs / BlinkPhaseMs % 2 == 0 ? BlinkPhase::On : BlinkPhase::Off;
}

// The console's modes as the program found them, restored at the stop.
struct SavedConsole {
  DWORD inputMode = 0;
  DWORD outputMode = 0;
  WORD attributes = 0;
  CONSOLE_CURSOR_INFO cursor{};
};

class WindowsConsole final : public MachineConsole {
 public:
  WindowsConsole(HANDLE input, HANDLE output, const SavedConsole& saved);
  ~WindowsConsole() override;
  void Restore() noexcept override;

  void Present(const ScreenImage& screen) override;
  void SoundBell() override { SoundBellAtEnd(); }
  void SoundBellAtEnd() noexcept override;
  void PauseMs(std::uint32_t milliseconds) override;
  bool KeyWaiting() override;
  std::uint8_t ReadKeyCode() override;

 private:
  void MakeRoom();
  void WriteRegion(const ScreenImage& screen, const ChangedRegion& region, BlinkPhase phase);
  // Shows the blinking cells in the phase of the moment, and returns when
  // the phase changes next (Never when no cell blinks).
  std::uint64_t Blink(std::uint64_t nowMs);
  void ShowBlinking(BlinkPhase phase);
  std::uint8_t WaitForKeyCode();
  void ShowCursor(const ScreenImage& screen);
  [[noreturn]] void Fail();
  // Whether a key is waiting; the events before it that give the
  // program nothing are taken on the way.
  bool NextEventIsKey();

  HANDLE input_;
  HANDLE output_;
  SavedConsole saved_;
  // The console cell where the screen's top-left cell goes, and how much
  // of the screen the console's buffer has room for.
  COORD origin_{};
  int columns_ = ScreenColumns;
  int rows_ = ScreenRows;
  std::optional<ScreenImage> shown_;
  std::optional<std::uint8_t> pendingCode_;  // the second code of an extended key
  BlinkPhase blinkShown_ = BlinkPhase::On;
};

WindowsConsole::WindowsConsole(HANDLE input, HANDLE output, const SavedConsole& saved)
    : input_(input), output_(output), saved_(saved) {
  CatchBreak();
  // Ctrl-C stays the system's, which hands it to the handler; keys come
  // one at a time, unechoed. The line feeds that make room and the bell
  // need the output processed.
  SetConsoleMode(input_, ENABLE_PROCESSED_INPUT);
  SetConsoleMode(output_, ENABLE_PROCESSED_OUTPUT | ENABLE_WRAP_AT_EOL_OUTPUT);
  // Wine takes its terminal out of line mode only at the first look at
  // the input; until then a key typed would be echoed over the screen.
  INPUT_RECORD ignored;
  DWORD count = 0;
  PeekConsoleInputW(input_, &ignored, 1, &count);
  MakeRoom();
}

WindowsConsole::~WindowsConsole() {
  Restore();
  ReleaseBreak();
  CloseHandle(input_);
  CloseHandle(output_);
}

// What the console showed goes up into its scrollback, as many line feeds
// as its window has rows, and the screen takes the window's top left.
void WindowsConsole::MakeRoom() {
  CONSOLE_SCREEN_BUFFER_INFO info{};
  if (!GetConsoleScreenBufferInfo(output_, &info)) return;
  const int windowRows = info.srWindow.Bottom - info.srWindow.Top + 1;
  const std::wstring feeds(static_cast<std::size_t>(windowRows), L'\n');
  DWORD written = 0;
  WriteConsoleW(output_, feeds.data(), static_cast<DWORD>(feeds.size()), &written, nullptr);
  GetConsoleScreenBufferInfo(output_, &info);
  origin_ = COORD{info.srWindow.Left, info.srWindow.Top};
  columns_ = std::min<int>(ScreenColumns, info.dwSize.X - origin_.X);
  rows_ = std::min<int>(ScreenRows, info.dwSize.Y - origin_.Y);
}

// The frame in one write: the console shows it whole, never one of its
// rows before another.
void WindowsConsole::Present(const ScreenImage& screen) {
  if (Silent()) return;
  if (const auto region = RegionOf(ChangedSpans(shown_ ? &*shown_ : nullptr, screen)))
    WriteRegion(screen, *region, BlinkPhase::On);
  ShowCursor(screen);
  shown_ = screen;
  NotePresented();
}

// Only what fits the console's buffer is written; a smaller console
// shows what fits.
void WindowsConsole::WriteRegion(const ScreenImage& screen, const ChangedRegion& region, BlinkPhase phase) {
  const int last = std::min(region.lastColumn, columns_);
  const int bottom = std::min(region.bottom, rows_);
  if (region.top > bottom || region.firstColumn > last) return;
  std::vector<CHAR_INFO> cells;
  for (int row = region.top; row <= bottom; ++row)
    for (int column = region.firstColumn; column <= last; ++column)
      cells.push_back(ConsoleCellOf(screen.At(column, row), phase));
  const auto width = static_cast<SHORT>(last - region.firstColumn + 1);
  const auto height = static_cast<SHORT>(bottom - region.top + 1);
  const auto left = static_cast<SHORT>(origin_.X + region.firstColumn - 1);
  const auto top = static_cast<SHORT>(origin_.Y + region.top - 1);
  SMALL_RECT area{left, top, static_cast<SHORT>(left + width - 1), static_cast<SHORT>(top + height - 1)};
  if (!WriteConsoleOutputW(output_, cells.data(), COORD{width, height}, COORD{0, 0}, &area)) Fail();
}

// The console cannot blink, so its waits do: a blinking cell's foreground
// goes off and on at the VGA's pace, all such cells at once, and is on
// again when the wait is over, for whatever is drawn next.
void WindowsConsole::PauseMs(std::uint32_t milliseconds) {
  // A whole millisecond more, as the clock's own sleep rounds.
  const std::uint64_t deadline = runtime::MonotonicMs() + milliseconds + 1;
  for (std::uint64_t now = runtime::MonotonicMs(); now < deadline; now = runtime::MonotonicMs()) {
    SoundDueBells();
    runtime::SleepUntilMs(std::min({deadline, Blink(now), NextBellDueMs()}));
  }
  SoundDueBells();
  ShowBlinking(BlinkPhase::On);
}

std::uint64_t WindowsConsole::Blink(std::uint64_t nowMs) {
  if (Silent() || !shown_ || BlinkingSpans(*shown_).empty()) return Never;
  ShowBlinking(BlinkPhaseAt(nowMs));
  return (nowMs / BlinkPhaseMs + 1) * BlinkPhaseMs;
}

void WindowsConsole::ShowBlinking(BlinkPhase phase) {
  if (phase == blinkShown_ || Silent() || !shown_) return;
  for (const ChangedSpan& span : BlinkingSpans(*shown_))
    WriteRegion(*shown_, {span.row, span.row, span.firstColumn, span.lastColumn}, phase);
  blinkShown_ = phase;
}

void WindowsConsole::ShowCursor(const ScreenImage& screen) {
  const bool known = shown_.has_value();
  if (!known || shown_->cursorShape != screen.cursorShape) {
    const CONSOLE_CURSOR_INFO cursor = ConsoleCursorOf(screen.cursorShape);
    SetConsoleCursorInfo(output_, &cursor);
  }
  if (!known || shown_->cursorColumn != screen.cursorColumn || shown_->cursorRow != screen.cursorRow) {
    const COORD place{static_cast<SHORT>(origin_.X + screen.cursorColumn - 1),
                      static_cast<SHORT>(origin_.Y + screen.cursorRow - 1)};
    SetConsoleCursorPosition(output_, place);
  }
}

void WindowsConsole::Fail() { FailWrite("the console", runtime::windows::SystemMessage(GetLastError())); }

// The console's own bell, sounded as the user has set it; a write that
// fails here is ignored, as the terminal is being restored.
void WindowsConsole::SoundBellAtEnd() noexcept {
  if (WriteFailed()) return;
  DWORD written = 0;
  WriteConsoleW(output_, L"\a", 1, &written, nullptr);
}

bool WindowsConsole::NextEventIsKey() {
  for (;;) {
    INPUT_RECORD record{};
    DWORD count = 0;
    if (!PeekConsoleInputW(input_, &record, 1, &count) || count == 0) return false;
    if (record.EventType == KEY_EVENT && KeyCodesOf(record.Event.KeyEvent).count > 0) return true;
    ReadConsoleInputW(input_, &record, 1, &count);
  }
}

bool WindowsConsole::KeyWaiting() { return pendingCode_.has_value() || NextEventIsKey(); }

std::uint8_t WindowsConsole::ReadKeyCode() {
  if (pendingCode_) {
    const std::uint8_t code = *pendingCode_;
    pendingCode_.reset();
    return code;
  }
  const std::uint8_t code = WaitForKeyCode();
  ShowBlinking(BlinkPhase::On);
  return code;
}

std::uint8_t WindowsConsole::WaitForKeyCode() {
  const HANDLE waits[] = {input_, breakEvent};
  for (;;) {
    if (breakNoted) return 0;
    const std::uint64_t now = runtime::MonotonicMs();
    const std::uint64_t change = Blink(now);
    const DWORD timeout = change == Never ? INFINITE : static_cast<DWORD>(change - now);
    const DWORD woke = WaitForMultipleObjects(2, waits, FALSE, timeout);
    if (woke == WAIT_TIMEOUT) continue;
    // A break, or a console that went away: the console decides what follows.
    if (woke != WAIT_OBJECT_0) return 0;
    INPUT_RECORD record{};
    DWORD count = 0;
    if (!ReadConsoleInputW(input_, &record, 1, &count)) return 0;
    if (count == 0 || record.EventType != KEY_EVENT) continue;
    const KeyCodes key = KeyCodesOf(record.Event.KeyEvent);
    if (key.count == 0) continue;
    if (key.count == 2) pendingCode_ = key.codes[1];
    return key.codes[0];
  }
}

// The last screen stays; the cursor stands after it, as the console had
// it before, in the colours the console had.
void WindowsConsole::Restore() noexcept {
  if (!TakeRestore()) return;
  SoundWaitingBells();
  SetConsoleCursorInfo(output_, &saved_.cursor);
  SetConsoleTextAttribute(output_, saved_.attributes);
  SetConsoleMode(input_, saved_.inputMode);
  SetConsoleMode(output_, saved_.outputMode);
}

HANDLE OpenConsoleHandle(const wchar_t* name) {
  return CreateFileW(name, GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                     OPEN_EXISTING, 0, nullptr);
}

bool ReadConsoleState(HANDLE input, HANDLE output, SavedConsole& saved) {
  CONSOLE_SCREEN_BUFFER_INFO info{};
  if (!GetConsoleMode(input, &saved.inputMode) || !GetConsoleMode(output, &saved.outputMode)) return false;
  if (!GetConsoleScreenBufferInfo(output, &info) || !GetConsoleCursorInfo(output, &saved.cursor)) return false;
  saved.attributes = info.wAttributes;
  return true;
}

}  // namespace
}  // namespace host::terminal::windows

namespace host::terminal {

// The console of the process, whatever its standard handles are, as a DOS
// console ignores redirection; none (a service, a program started
// detached) makes the device headless.
std::unique_ptr<ConsoleDevice> OpenTerminalConsole() {
  const HANDLE input = windows::OpenConsoleHandle(L"CONIN$");
  const HANDLE output = windows::OpenConsoleHandle(L"CONOUT$");
  windows::SavedConsole saved;
  if (input != INVALID_HANDLE_VALUE && output != INVALID_HANDLE_VALUE &&
      windows::ReadConsoleState(input, output, saved))
    return std::make_unique<windows::WindowsConsole>(input, output, saved);
  if (input != INVALID_HANDLE_VALUE) CloseHandle(input);
  if (output != INVALID_HANDLE_VALUE) CloseHandle(output);
  return OpenHeadlessConsole();
}

}  // namespace host::terminal
