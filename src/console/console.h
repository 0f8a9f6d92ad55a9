#pragma once
// The 80x25 colour text console that every screen of the program writes
// to: a current window, a cursor inside it and a current attribute. The
// cell buffer is the single source of truth for what the screen shows;
// the device under it (the real terminal, or the in-memory twin of the
// tests) only ever shows that buffer.
//
// When the operator sees it. Every operation draws into the cells at
// once, and Screen() reads them back at once. The device shows the cells
// only where they hold a whole picture, so that no frame it sends shows
// half of one (a record's number over the colours of the record before):
// - at the end of a frame (EndFrame), when the device's pace asks for
//   one: while pictures keep coming, every hundredth of a second or so;
// - before an operation that a slow disk may hold up (EndFrameBeforeWait),
//   unless the device showed one there a moment ago;
// - at once before every pause, key check and key read, at a stop, and at
//   ShowScreen.
// So what a write draws is on the screen, as the operator sees it, by the
// time the program next waits: whatever keeps it waiting, the disk, the
// time or a key, finds a whole picture standing, the last one drawn, or
// on a disk that answers within a moment, one drawn a moment before.

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <span>
#include <string_view>

#include "console/pstring.h"
#include "host/terminal/cells.h"
#include "host/terminal/console_device.h"

namespace console {

// A rectangle of cells (x1, y1)-(x2, y2), 1-based and inclusive.
struct Window {
  std::uint8_t x1 = 1;
  std::uint8_t y1 = 1;
  std::uint8_t x2 = host::terminal::ScreenColumns;
  std::uint8_t y2 = host::terminal::ScreenRows;
  bool operator==(const Window&) const = default;
};

// First of all: starts the console on the device in force (an
// Installed<ConsoleDevice>, which must outlive the program's use of the
// console), on a blank screen (blanks in attribute 7, normal cursor). The
// window becomes the whole screen, the cursor goes to (1, 1) and the
// attribute is the one under the cursor (light grey on black, 7, on a
// fresh screen), blink cleared. From then on a stop shows its fatal line
// on the console and restores the terminal through its device.
void InitConsole();

// Accepted only if 1 <= x1 <= x2 <= 80 and 1 <= y1 <= y2 <= 25; the
// cursor then goes to the window's top-left. Otherwise nothing changes.
void SetWindow(std::uint8_t x1, std::uint8_t y1, std::uint8_t x2, std::uint8_t y2);
// Blanks the window in the current attribute; cursor to its top-left.
void ClearWindow();
// 0-15 sets bits 0-3 and clears blink; a colour with any of bits 4-7 set
// gives foreground colour & 15 with blink. The background is kept.
void SetForeground(std::uint8_t colour);
// Bits 4-6 become colour & 7; foreground and blink are kept.
void SetBackground(std::uint8_t colour);

// Write at the cursor in the current attribute. BEL beeps and takes no
// column, CR goes to the window's left column, LF one row down; the
// cursor wraps past the right column and the window scrolls up when the
// cursor passes its bottom row, so the bottom-right cell scrolls at once.
// Defined at the end of this header.
inline void WriteText(const PString& text);
// WriteText, then CR LF.
inline void WriteLine(const PString& text = PString());
// Writes each cell's character as WriteText writes it, in the cell's own
// attribute; the last cell's attribute is in force afterwards (with no
// cells, the attribute stays). Counts as one write for the checks of the
// device. Defined at the end of this header.
inline void WriteCells(std::span<const host::terminal::Cell> cells);

// The cells put into the screen from (column, row) on, within that row,
// and nothing else: the window, the cursor and the attribute in force
// stay. A write for the device's checks. Refused, with nothing put, where
// the cells would pass the row's end or one holds a control character
// (BEL, CR and LF act only when written). Defined at the end of this
// header.
inline bool PutCells(int column, int row, std::span<const host::terminal::Cell> cells);
// The attributes put into cells of one row, the first at (column, row),
// each next one `stride` columns on; the characters, the window, the
// cursor and the attribute in force stay. A write for the device's checks,
// as PutCells. Refused, with nothing put, where a cell would fall outside
// the row. Defined at the end of this header.
inline bool PutAttributes(int column, int row, int stride, std::span<const std::uint8_t> attributes);
// How many changes the console has made (to the cells, the window, the
// cursor, the attribute in force or the cursor's shape) since it started:
// where a caller finds the count it kept, nothing has changed since.
inline std::uint64_t ChangeCount();

// Tells the console that the screen holds a whole picture now (one
// record's display, complete): the device shows it if its pace asks for a
// frame.
void EndFrame();
// The same, before an operation that a slow disk may hold up (a block's
// read or write): the device shows it unless it showed one here a moment
// ago, so that a disk that keeps the program waiting finds the last
// picture standing.
void EndFrameBeforeWait();
// Shows the screen now, whole: before a long wait (the flush and the
// renames), and before the ways out that remove or close files first.
void ShowScreen();

void PauseMs(std::uint32_t milliseconds);
bool KeyWaiting();
// Waits for a key and takes it: its character code, 0 for a key without one.
std::uint8_t ReadKeyCode();
// Seeds the generator from the time of day.
void SeedRandom();
// A whole number 0..n-1; 0 when n is 0.
std::uint16_t RandomBelow(std::uint16_t n);

// Our stand-in for the video BIOS's "set cursor type" service.
void SetCursorScanLines(std::uint8_t start, std::uint8_t end);

// The console's state, read back.
Window CurrentWindow();
// The cursor's screen cell, 1-based.
int CursorColumn();
int CursorRow();
std::uint8_t TextAttribute();
const host::terminal::ScreenImage& Screen();

// The fast path of a write, inline. The colour pass makes a few writes of
// texts and runs of cells a record, all of them short and ending before
// the window's right column. Compiled into the caller, where the text is
// often a known constant, such a write costs a few comparisons and no
// call; always_inline insists on that, as the compiler would otherwise
// keep one copy for the hundreds of callers. Every other case goes to the
// console's own code in console.cpp.
namespace detail {

struct ConsoleState {
  host::terminal::ScreenImage screen{};
  Window window{};
  std::uint8_t attribute = 0x07;
  std::uint64_t randomState = 1;
  // How many more writes until the device is next asked about a break and
  // told that the screen changed; the device sets the interval itself
  // (WritesPerCheck).
  int writesUntilCheck = 1;
  std::uint64_t changes = 0;
};

// Changed by the console's operations alone.
extern ConsoleState state;

// Of the codes below the blank only BEL, CR and LF act as controls (every
// other one is drawn as its glyph), and no cell ever holds one of those
// three. The fast path leaves every code below 14 (CR is 13) to the
// console's own code, which takes it one character at a time.
inline constexpr std::uint8_t FirstPlain = 14;

// The lowest character of the cells (FirstPlain where it is higher or
// there are none): read as bytes, the attributes taken as the highest,
// which the compiler does many cells at once.
[[gnu::always_inline]] inline std::uint8_t LowestCharacter(std::span<const host::terminal::Cell> cells) {
  const auto* bytes = reinterpret_cast<const std::uint8_t*>(cells.data());
  std::uint8_t lowest = FirstPlain;
  for (std::size_t i = 0; i < cells.size_bytes(); ++i) {
    const auto byte = static_cast<std::uint8_t>(bytes[i] | ((i & 1) != 0 ? 0xFF : 0));
    lowest = byte < lowest ? byte : lowest;
  }
  return lowest;
}

// Compared whole: the two bytes of a cell as one.
inline bool SameCell(host::terminal::Cell a, host::terminal::Cell b) {
  return std::bit_cast<std::uint16_t>(a) == std::bit_cast<std::uint16_t>(b);
}

// Draws the text into the cells from the cursor on, all of them before the
// window's right column: the cells that already show its characters in the
// attribute are only compared, the others drawn. As no cell holds
// BEL, CR or LF, the part already shown holds none of them either.
// Returns how many characters it took: all of them, or those before the
// first control character.
[[gnu::always_inline]] inline std::size_t DrawIntoRow(host::terminal::Cell* cells, std::string_view text,
                                                      std::uint8_t attribute) {
  std::size_t done = 0;
  while (done < text.size() && SameCell(cells[done], {static_cast<std::uint8_t>(text[done]), attribute})) ++done;
  for (; done < text.size(); ++done) {
    const auto character = static_cast<std::uint8_t>(text[done]);
    if (character < FirstPlain) break;
    cells[done] = host::terminal::Cell{character, attribute};
  }
  return done;
}

// Writes a text that ends before the window's right column and holds no
// control character, when no check of the device is due; returns true
// when it wrote it. A text with a control character is left to the
// console's own code, which draws again, to the same effect, the cells
// drawn here.
[[gnu::always_inline]] inline bool WriteIntoRow(std::string_view text) {
  host::terminal::ScreenImage& screen = state.screen;
  if (state.writesUntilCheck <= 1) return false;
  if (static_cast<int>(text.size()) > state.window.x2 - screen.cursorColumn) return false;
  host::terminal::Cell* cells = &screen.At(screen.cursorColumn, screen.cursorRow);
  if (DrawIntoRow(cells, text, state.attribute) < text.size()) return false;
  screen.cursorColumn += static_cast<int>(text.size());
  --state.writesUntilCheck;
  return true;
}

// Copies the cells into the row from the cursor on, in one copy, when they
// all fit before the window's right column and none of them holds a
// control character; returns true when they are drawn.
[[gnu::always_inline]] inline bool DrawCellsIntoRow(std::span<const host::terminal::Cell> cells) {
  host::terminal::ScreenImage& screen = state.screen;
  if (static_cast<int>(cells.size()) > state.window.x2 - screen.cursorColumn) return false;
  if (LowestCharacter(cells) < FirstPlain) return false;
  if (cells.empty()) return true;
  std::memcpy(&screen.At(screen.cursorColumn, screen.cursorRow), cells.data(), cells.size_bytes());
  screen.cursorColumn += static_cast<int>(cells.size());
  state.attribute = cells.back().attribute;
  return true;
}

// The same, when no check of the device is due.
[[gnu::always_inline]] inline bool WriteCellsIntoRow(std::span<const host::terminal::Cell> cells) {
  if (state.writesUntilCheck <= 1 || !DrawCellsIntoRow(cells)) return false;
  --state.writesUntilCheck;
  return true;
}

// Whether the cells may be put at (column, row): within the row, and
// none of them a control character.
[[gnu::always_inline]] inline bool CellsFit(int column, int row, std::span<const host::terminal::Cell> cells) {
  if (column < 1 || row < 1 || row > host::terminal::ScreenRows) return false;
  if (static_cast<int>(cells.size()) > host::terminal::ScreenColumns - column + 1) return false;
  return LowestCharacter(cells) >= FirstPlain;
}

// Every other write, with the line end after it when asked.
void WriteBeyondRow(std::string_view text, bool endLine);
void WriteCellsBeyondRow(std::span<const host::terminal::Cell> cells);
// Around a put where a check of the device is due: the question about a
// break comes first, as a write draws, and the device is told after.
void CheckBeforePut();
void TellOfPut();

// A put into the cells, counted as a write for the device's checks.
template <typename Put>
[[gnu::always_inline]] inline void CountedPut(Put put) {
  ++state.changes;
  if (state.writesUntilCheck <= 1) {
    CheckBeforePut();
    put();
    TellOfPut();
    return;
  }
  --state.writesUntilCheck;
  put();
}
void ScrollWindowUp();

inline void LineDown() {
  if (state.screen.cursorRow < state.window.y2) {
    ++state.screen.cursorRow;
  } else {
    ScrollWindowUp();
  }
}

inline void EndLine() {
  state.screen.cursorColumn = state.window.x1;
  LineDown();
}

}  // namespace detail

[[gnu::always_inline]] inline void WriteText(const PString& text) {
  ++detail::state.changes;
  if (!detail::WriteIntoRow(text.View())) detail::WriteBeyondRow(text.View(), false);
}

[[gnu::always_inline]] inline void WriteLine(const PString& text) {
  ++detail::state.changes;
  if (!detail::WriteIntoRow(text.View())) return detail::WriteBeyondRow(text.View(), true);
  detail::EndLine();
}

[[gnu::always_inline]] inline void WriteCells(std::span<const host::terminal::Cell> cells) {
  ++detail::state.changes;
  if (!detail::WriteCellsIntoRow(cells)) detail::WriteCellsBeyondRow(cells);
}

[[gnu::always_inline]] inline bool PutCells(int column, int row, std::span<const host::terminal::Cell> cells) {
  if (!detail::CellsFit(column, row, cells)) return false;
  detail::CountedPut([&] {
    if (!cells.empty()) std::memcpy(&detail::state.screen.At(column, row), cells.data(), cells.size_bytes());
  });
  return true;
}

[[gnu::always_inline]] inline bool PutAttributes(int column, int row, int stride,
                                                 std::span<const std::uint8_t> attributes) {
  if (column < 1 || row < 1 || row > host::terminal::ScreenRows || stride < 1) return false;
  const auto last = static_cast<std::int64_t>(column) +
                    static_cast<std::int64_t>(stride) * (static_cast<std::int64_t>(attributes.size()) - 1);
  if (!attributes.empty() && last > host::terminal::ScreenColumns) return false;
  detail::CountedPut([&] {
    for (std::size_t i = 0; i < attributes.size(); ++i)
      detail::state.screen.At(column + static_cast<int>(i) * stride, row).attribute = attributes[i];
  });
  return true;
}

inline std::uint64_t ChangeCount() { return detail::state.changes; }

}  // namespace console
