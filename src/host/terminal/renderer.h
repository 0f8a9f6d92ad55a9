#pragma once
// Turns the console's cell buffer into the bytes that make a terminal
// show it. Pure: no input or output, so that a test can feed the bytes to
// a terminal emulator and compare what it shows with the buffer.
//
// The renderer sends only what differs from what the terminal already
// shows, and it assumes the terminal's autowrap is off: nothing it sends
// can scroll the terminal.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "host/terminal/cells.h"

namespace host::terminal {

enum class ColourMode {
  Sixteen,     // SGR 30-37, 90-97 and 40-47, in the terminal's own palette
  TrueColour,  // the exact VGA colours as 24-bit SGR
};

// COLORTERM as the terminal sets it: "truecolor" or "24bit" promise 24-bit SGR.
ColourMode ColourModeFor(const char* colorterm);

enum class CursorLook { Hidden, Underline, Block };

// How a terminal can show the cursor of the given scan lines in a cell of
// eight: none when the start line is after the end line or past the
// cell, an underline for a shape in the cell's bottom lines, else a block.
CursorLook CursorLookOf(CursorShape shape);

// What the terminal shows, as far as the renderer knows: every byte it
// produces keeps this up to date. An unknown part (after the start, a
// resize, or a write in the terminal's last column) is sent in full.
struct ShownTerminal {
  int columns = ScreenColumns;  // the terminal's size, which may be
  int rows = ScreenRows;        // smaller or larger than the screen's
  bool cellsKnown = false;
  ScreenImage image{};  // the cells shown, where cellsKnown
  std::optional<std::uint8_t> pen;  // the attribute SGR has put in force
  std::optional<int> cursorColumn;
  std::optional<int> cursorRow;
  std::optional<bool> cursorVisible;
  std::optional<CursorLook> cursorShape;  // Underline or Block

  // Forgets everything, as after a resize.
  void Forget();
};

// Appends to out what makes the terminal show the screen: the changed
// cells that fit the terminal, then the cursor's place and look.
void RenderScreen(ShownTerminal& shown, const ScreenImage& screen, ColourMode mode,
                  std::string& out);

// A frame's bytes go between these (synchronized output, DEC private mode
// 2026): a terminal that knows them shows the frame only once it has come
// whole, however its bytes were cut on their way; the others ignore them.
inline constexpr std::string_view FrameStart = "\x1b[?2026h";
inline constexpr std::string_view FrameEnd = "\x1b[?2026l";

// A line of cells in their colours, for a terminal that shows text where
// its cursor stands (no screen of ours around it): the cells' characters
// and the SGR that colours them, the terminal's own colours put back at
// the end. No line end.
std::string RenderLine(const std::vector<Cell>& cells, ColourMode mode);

// Entering: the terminal's previous contents go up into its scrollback
// (rows line feeds from wherever its cursor stands), the screen is
// cleared and autowrap turned off.
std::string EnterSequence(int terminalRows);
// Leaving: colours reset, autowrap on, the cursor visible in the
// terminal's default shape and at the given cell, where the shell's
// prompt will appear.
std::string LeaveSequence(int cursorColumn, int cursorRow);

}  // namespace host::terminal
