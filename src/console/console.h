#pragma once
// The 80x25 colour text console that every screen of the program writes
// to: a current window, a cursor inside it and a current attribute. The
// cell buffer is the single source of truth for what the screen shows;
// the device under it (the real terminal, or the in-memory twin of the
// tests) only ever shows that buffer.

#include <cstdint>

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
// fresh screen), blink cleared. From then on the stops show their fatal
// line on the console and give its device back.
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
void WriteText(const PString& text);
// WriteText, then CR LF.
void WriteLine(const PString& text = PString());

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

}  // namespace console
