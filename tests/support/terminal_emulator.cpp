#include "terminal_emulator.h"

#include <vterm.h>

#include <array>

#include "host/terminal/cp437.h"

namespace testsupport {
namespace {

constexpr std::array<Rgb, 16> VgaPalette = {{
    {0x00, 0x00, 0x00}, {0x00, 0x00, 0xAA}, {0x00, 0xAA, 0x00}, {0x00, 0xAA, 0xAA},
    {0xAA, 0x00, 0x00}, {0xAA, 0x00, 0xAA}, {0xAA, 0x55, 0x00}, {0xAA, 0xAA, 0xAA},
    {0x55, 0x55, 0x55}, {0x55, 0x55, 0xFF}, {0x55, 0xFF, 0x55}, {0x55, 0xFF, 0xFF},
    {0xFF, 0x55, 0x55}, {0xFF, 0x55, 0xFF}, {0xFF, 0xFF, 0x55}, {0xFF, 0xFF, 0xFF},
}};

// ANSI numbers its colours red first, the PC blue first: ANSI colour n is
// VGA colour AnsiToVga[n], in the normal and in the bright half alike.
constexpr std::array<int, 8> AnsiToVga = {0, 4, 2, 6, 1, 5, 3, 7};

void AppendUtf8(std::string& text, char32_t c) {
  if (c < 0x80) {
    text += static_cast<char>(c);
  } else if (c < 0x800) {
    text += static_cast<char>(0xC0 | (c >> 6));
    text += static_cast<char>(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    text += static_cast<char>(0xE0 | (c >> 12));
    text += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    text += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    text += static_cast<char>(0xF0 | (c >> 18));
    text += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
    text += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    text += static_cast<char>(0x80 | (c & 0x3F));
  }
}

EmulatedCursorShape ShapeOf(int shape) {
  switch (shape) {
    case VTERM_PROP_CURSORSHAPE_UNDERLINE:
      return EmulatedCursorShape::Underline;
    case VTERM_PROP_CURSORSHAPE_BAR_LEFT:
      return EmulatedCursorShape::Bar;
    default:
      return EmulatedCursorShape::Block;
  }
}

}  // namespace

struct EmulatorCallbacks {
  using Observed = TerminalEmulator::Observed;

  static Observed& Of(void* user) { return *static_cast<Observed*>(user); }

  static int MoveRect(VTermRect, VTermRect, void* user) {
    ++Of(user).scrolls;
    return 0;
  }

  static int TermProp(VTermProp prop, VTermValue* value, void* user) {
    Observed& observed = Of(user);
    switch (prop) {
      case VTERM_PROP_CURSORVISIBLE:
        observed.cursorVisible = value->boolean != 0;
        break;
      case VTERM_PROP_CURSORBLINK:
        observed.cursorBlinks = value->boolean != 0;
        break;
      case VTERM_PROP_CURSORSHAPE:
        observed.cursorShape = ShapeOf(value->number);
        break;
      case VTERM_PROP_ALTSCREEN:
        observed.alternateScreen = value->boolean != 0;
        break;
      default:
        break;
    }
    return 1;
  }

  static int Bell(void* user) {
    ++Of(user).bells;
    return 1;
  }

  static int PushLine(int, const VTermScreenCell*, void* user) {
    ++Of(user).linesPushed;
    return 1;
  }

  static void Output(const char* bytes, std::size_t length, void* user) {
    Of(user).replies.append(bytes, length);
  }

  static const VTermScreenCallbacks& Screen() {
    static const VTermScreenCallbacks callbacks = {
        .damage = nullptr,
        .moverect = MoveRect,
        .movecursor = nullptr,
        .settermprop = TermProp,
        .bell = Bell,
        .resize = nullptr,
        .sb_pushline = PushLine,
        .sb_popline = nullptr,
    };
    return callbacks;
  }
};

Rgb VgaRgb(int colour) { return VgaPalette.at(static_cast<std::size_t>(colour)); }

std::optional<int> VgaColourOf(Rgb rgb) {
  for (int colour = 0; colour < 16; ++colour)
    if (VgaPalette[static_cast<std::size_t>(colour)] == rgb) return colour;
  return std::nullopt;
}

TerminalEmulator::TerminalEmulator(int columns, int rows) : columns_(columns), rows_(rows) {
  terminal_ = vterm_new(rows, columns);
  vterm_set_utf8(terminal_, 1);
  vterm_output_set_callback(terminal_, EmulatorCallbacks::Output, &observed_);
  screen_ = vterm_obtain_screen(terminal_);
  vterm_screen_enable_altscreen(screen_, 1);
  vterm_screen_set_callbacks(screen_, &EmulatorCallbacks::Screen(), &observed_);
  vterm_screen_reset(screen_, 1);
  VTermState* state = vterm_obtain_state(terminal_);
  for (int ansi = 0; ansi < 16; ++ansi) {
    const Rgb rgb = VgaPalette[static_cast<std::size_t>(AnsiToVga[ansi % 8] + (ansi & 8))];
    VTermColor colour;
    vterm_color_rgb(&colour, rgb.red, rgb.green, rgb.blue);
    vterm_state_set_palette_color(state, ansi, &colour);
  }
}

TerminalEmulator::~TerminalEmulator() { vterm_free(terminal_); }

void TerminalEmulator::Feed(std::string_view bytes) {
  vterm_input_write(terminal_, bytes.data(), bytes.size());
  vterm_screen_flush_damage(screen_);
}

std::string TerminalEmulator::TakeReplies() {
  std::string replies;
  replies.swap(observed_.replies);
  return replies;
}

void TerminalEmulator::ForgetScrolling() {
  observed_.scrolls = 0;
  observed_.linesPushed = 0;
}

EmulatedCell TerminalEmulator::CellAt(int column, int row) const {
  VTermScreenCell cell{};
  vterm_screen_get_cell(screen_, VTermPos{row - 1, column - 1}, &cell);
  EmulatedCell emulated;
  if (cell.chars[0] != 0) emulated.codePoint = cell.chars[0];
  emulated.defaultForeground = VTERM_COLOR_IS_DEFAULT_FG(&cell.fg);
  emulated.defaultBackground = VTERM_COLOR_IS_DEFAULT_BG(&cell.bg);
  vterm_screen_convert_color_to_rgb(screen_, &cell.fg);
  vterm_screen_convert_color_to_rgb(screen_, &cell.bg);
  emulated.foreground = Rgb{cell.fg.rgb.red, cell.fg.rgb.green, cell.fg.rgb.blue};
  emulated.background = Rgb{cell.bg.rgb.red, cell.bg.rgb.green, cell.bg.rgb.blue};
  emulated.blink = cell.attrs.blink != 0;
  emulated.bold = cell.attrs.bold != 0;
  return emulated;
}

std::string TerminalEmulator::CellText(int column, int row) const {
  std::string text;
  AppendUtf8(text, CellAt(column, row).codePoint);
  return text;
}

std::string TerminalEmulator::RowText(int row) const {
  std::string text;
  for (int column = 1; column <= columns_; ++column) AppendUtf8(text, CellAt(column, row).codePoint);
  return text;
}

std::optional<std::uint8_t> TerminalEmulator::AttributeAt(int column, int row) const {
  const EmulatedCell cell = CellAt(column, row);
  if (cell.defaultForeground || cell.defaultBackground) return std::nullopt;
  const std::optional<int> foreground = VgaColourOf(cell.foreground);
  const std::optional<int> background = VgaColourOf(cell.background);
  if (!foreground || !background || *background > 7) return std::nullopt;
  return static_cast<std::uint8_t>((cell.blink ? 0x80 : 0) | (*background << 4) | *foreground);
}

int TerminalEmulator::CursorColumn() const {
  VTermPos position;
  vterm_state_get_cursorpos(vterm_obtain_state(terminal_), &position);
  return position.col + 1;
}

int TerminalEmulator::CursorRow() const {
  VTermPos position;
  vterm_state_get_cursorpos(vterm_obtain_state(terminal_), &position);
  return position.row + 1;
}

bool TerminalEmulator::ShowsCells(const host::terminal::ScreenImage& screen) const {
  for (int row = 1; row <= rows_ && row <= host::terminal::ScreenRows; ++row)
    for (int column = 1; column <= columns_ && column <= host::terminal::ScreenColumns; ++column) {
      const host::terminal::Cell& cell = screen.At(column, row);
      if (CellAt(column, row).codePoint != host::terminal::Cp437Glyph(cell.character)) return false;
      if (AttributeAt(column, row) != cell.attribute) return false;
    }
  return true;
}

std::string TerminalEmulator::DumpText() const {
  std::string text;
  for (int row = 1; row <= rows_; ++row) {
    text += RowText(row);
    text += '\n';
  }
  return text;
}

std::string TerminalEmulator::DumpAttributes() const {
  static const char Hex[] = "0123456789ABCDEF";
  std::string text;
  for (int row = 1; row <= rows_; ++row) {
    for (int column = 1; column <= columns_; ++column) {
      const std::optional<std::uint8_t> attribute = AttributeAt(column, row);
      text += attribute ? Hex[*attribute >> 4] : '?';
      text += attribute ? Hex[*attribute & 15] : '?';
    }
    text += '\n';
  }
  return text;
}

std::string TerminalEmulator::Dump() const { return DumpText() + "\n" + DumpAttributes(); }

}  // namespace testsupport
