#pragma once
// A real terminal emulator (libvterm) for tests: what the renderer or the
// program in a pseudo-terminal sends is fed to it, and a test reads back
// the cells, the cursor and whether the terminal scrolled, as a person
// looking at the terminal would see them.
//
// The emulator's 16-colour palette is set to the VGA colours, so a cell
// drawn with SGR 30-37/40-47/90-97 reads back as the same RGB as one drawn
// in 24-bit colour, and both map back to the PC attribute byte.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "host/terminal/cells.h"

struct VTerm;
struct VTermScreen;

namespace testsupport {

struct Rgb {
  std::uint8_t red = 0;
  std::uint8_t green = 0;
  std::uint8_t blue = 0;
  bool operator==(const Rgb&) const = default;
};

// The RGB of VGA colour 0-15 (0 black ... 15 white).
Rgb VgaRgb(int colour);
// The VGA colour number of an RGB that is exactly one of the sixteen.
std::optional<int> VgaColourOf(Rgb rgb);

struct EmulatedCell {
  char32_t codePoint = U' ';  // an empty cell reads as a blank
  Rgb foreground;
  Rgb background;
  // The terminal's own default colour, never set by SGR: a screen that
  // relies on it looks different on every terminal.
  bool defaultForeground = false;
  bool defaultBackground = false;
  bool blink = false;
  bool bold = false;
};

enum class EmulatedCursorShape { Block, Underline, Bar };

class TerminalEmulator {
 public:
  explicit TerminalEmulator(int columns = host::terminal::ScreenColumns, int rows = host::terminal::ScreenRows);
  ~TerminalEmulator();
  TerminalEmulator(const TerminalEmulator&) = delete;
  TerminalEmulator& operator=(const TerminalEmulator&) = delete;

  void Feed(std::string_view bytes);
  // What the terminal would answer (cursor reports, device attributes),
  // taken so that the next call gives only what came after.
  std::string TakeReplies();

  int Columns() const { return columns_; }
  int Rows() const { return rows_; }

  // Column and row are 1-based, as on the console.
  EmulatedCell CellAt(int column, int row) const;
  std::string CellText(int column, int row) const;  // UTF-8
  std::string RowText(int row) const;               // the whole row, UTF-8
  // The PC attribute byte the cell shows: VGA foreground, VGA background
  // 0-7 and blink. None when a colour is the terminal's default, not a
  // VGA colour, or a bright background.
  std::optional<std::uint8_t> AttributeAt(int column, int row) const;

  int CursorColumn() const;
  int CursorRow() const;
  bool CursorVisible() const { return observed_.cursorVisible; }
  EmulatedCursorShape CursorShape() const { return observed_.cursorShape; }
  bool CursorBlinks() const { return observed_.cursorBlinks; }
  bool AlternateScreen() const { return observed_.alternateScreen; }
  int Bells() const { return observed_.bells; }

  // Whether the screen or a part of it moved (a scroll, an insert or
  // delete of lines) since the start or the last ForgetScrolling, and
  // how many lines went into the scrollback meanwhile.
  bool Scrolled() const { return observed_.scrolls > 0; }
  int LinesPushedToScrollback() const { return observed_.linesPushed; }
  void ForgetScrolling();

  // Whether every cell shows the screen's character (its code page 437
  // glyph) in the screen's attribute. Quick, for checking many screens;
  // compare Dump with testsupport::DumpScreen to see a difference.
  bool ShowsCells(const host::terminal::ScreenImage& screen) const;

  // As testsupport::DumpScreen reads: the rows as UTF-8 text, a blank line, then
  // the attributes as two hex digits a cell ("??" where AttributeAt has
  // none). On an 80x25 emulator it equals DumpScreen of the same screen.
  std::string Dump() const;
  std::string DumpText() const;
  std::string DumpAttributes() const;

 private:
  friend struct EmulatorCallbacks;
  // What libvterm reports through its callbacks, kept as it happens.
  struct Observed {
    std::string replies;
    bool cursorVisible = true;
    EmulatedCursorShape cursorShape = EmulatedCursorShape::Block;
    bool cursorBlinks = true;
    bool alternateScreen = false;
    int bells = 0;
    int scrolls = 0;
    int linesPushed = 0;
  };

  int columns_;
  int rows_;
  VTerm* terminal_ = nullptr;
  VTermScreen* screen_ = nullptr;
  Observed observed_;
};

}  // namespace testsupport
