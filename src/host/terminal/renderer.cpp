#include "host/terminal/renderer.h"

#include <algorithm>
#include <array>
#include <cstring>

#include "host/terminal/cp437.h"

namespace host::terminal {
namespace {

constexpr std::uint8_t BlinkBit = 0x80;

// The PC numbers its colours blue first, ANSI red first.
constexpr std::array<int, 8> VgaToAnsi = {0, 4, 2, 6, 1, 5, 3, 7};

constexpr std::array<std::array<std::uint8_t, 3>, 16> VgaRgb = {{
    {0x00, 0x00, 0x00}, {0x00, 0x00, 0xAA}, {0x00, 0xAA, 0x00}, {0x00, 0xAA, 0xAA},
    {0xAA, 0x00, 0x00}, {0xAA, 0x00, 0xAA}, {0xAA, 0x55, 0x00}, {0xAA, 0xAA, 0xAA},
    {0x55, 0x55, 0x55}, {0x55, 0x55, 0xFF}, {0x55, 0xFF, 0x55}, {0x55, 0xFF, 0xFF},
    {0xFF, 0x55, 0x55}, {0xFF, 0x55, 0xFF}, {0xFF, 0xFF, 0x55}, {0xFF, 0xFF, 0xFF},
}};

int Foreground(std::uint8_t attribute) { return attribute & 0x0F; }
int Background(std::uint8_t attribute) { return (attribute >> 4) & 0x07; }
bool Blinks(std::uint8_t attribute) { return (attribute & BlinkBit) != 0; }

void AppendNumber(std::string& out, int number) {
  char digits[12];
  const int length = std::snprintf(digits, sizeof digits, "%d", number);
  out.append(digits, static_cast<std::size_t>(length));
}

void AppendParameter(std::string& parameters, int number) {
  if (!parameters.empty()) parameters += ';';
  AppendNumber(parameters, number);
}

void AppendColour(std::string& parameters, bool foreground, int colour, ColourMode mode) {
  if (mode == ColourMode::TrueColour) {
    AppendParameter(parameters, foreground ? 38 : 48);
    AppendParameter(parameters, 2);
    for (std::uint8_t component : VgaRgb[static_cast<std::size_t>(colour)])
      AppendParameter(parameters, component);
  } else if (foreground) {
    // Bright foregrounds as 90-97, never as bold: bold may change the font.
    AppendParameter(parameters, ((colour & 8) != 0 ? 90 : 30) + VgaToAnsi[colour & 7]);
  } else {
    AppendParameter(parameters, 40 + VgaToAnsi[colour & 7]);
  }
}

// One SGR that changes what differs from the pen; from an unknown pen
// it resets first, so nothing left over (bold, reverse) stays in force.
void SetPen(ShownTerminal& shown, std::uint8_t attribute, ColourMode mode, std::string& out) {
  if (shown.pen == attribute) return;
  std::string parameters;
  const bool known = shown.pen.has_value();
  const std::uint8_t from = shown.pen.value_or(0);
  if (!known) AppendParameter(parameters, 0);
  if (known ? Blinks(from) != Blinks(attribute) : Blinks(attribute))
    AppendParameter(parameters, Blinks(attribute) ? 5 : 25);
  if (!known || Foreground(from) != Foreground(attribute))
    AppendColour(parameters, true, Foreground(attribute), mode);
  if (!known || Background(from) != Background(attribute))
    AppendColour(parameters, false, Background(attribute), mode);
  out += "\x1b[";
  out += parameters;
  out += 'm';
  shown.pen = attribute;
}

void AppendMove(std::string& out, int column, int row) {
  out += "\x1b[";
  AppendNumber(out, row);
  out += ';';
  AppendNumber(out, column);
  out += 'H';
}

std::size_t MoveCost(int column, int row) {
  std::string move;
  AppendMove(move, column, row);
  return move.size();
}

// Cells the cursor passes on its row before the next change: rewriting
// them unchanged is cheaper than a move when they are few and need no SGR.
bool FillsGap(const ShownTerminal& shown, int column, int row, std::string& fill) {
  if (!shown.cellsKnown || shown.cursorRow != row || !shown.cursorColumn) return false;
  const int from = *shown.cursorColumn;
  if (from >= column) return false;
  const std::size_t moveCost = MoveCost(column, row);
  for (int gap = from; gap < column; ++gap) {
    const Cell& cell = shown.image.At(gap, row);
    if (shown.pen != cell.attribute) return false;
    AppendCp437AsUtf8(fill, cell.character);
    if (fill.size() >= moveCost) return false;
  }
  return true;
}

void MoveCursor(ShownTerminal& shown, int column, int row, std::string& out) {
  if (shown.cursorColumn == column && shown.cursorRow == row) return;
  std::string fill;
  if (FillsGap(shown, column, row, fill)) {
    out += fill;
  } else {
    AppendMove(out, column, row);
  }
  shown.cursorColumn = column;
  shown.cursorRow = row;
}

void DrawCell(ShownTerminal& shown, const Cell& cell, int column, int row, ColourMode mode,
              std::string& out) {
  MoveCursor(shown, column, row, out);
  SetPen(shown, cell.attribute, mode, out);
  AppendCp437AsUtf8(out, cell.character);
  shown.image.At(column, row) = cell;
  // Without autowrap the cursor stays in the last column, but terminals
  // differ in how they track that; the next draw moves explicitly.
  if (column < shown.columns) {
    shown.cursorColumn = column + 1;
  } else {
    shown.cursorColumn.reset();
  }
}

void DrawCells(ShownTerminal& shown, const ScreenImage& screen, ColourMode mode,
               std::string& out) {
  const int columns = std::min(shown.columns, ScreenColumns);
  const int rows = std::min(shown.rows, ScreenRows);
  for (int row = 1; row <= rows; ++row)
    for (int column = 1; column <= columns; ++column) {
      const Cell& cell = screen.At(column, row);
      if (shown.cellsKnown && shown.image.At(column, row) == cell) continue;
      DrawCell(shown, cell, column, row, mode, out);
    }
  shown.cellsKnown = true;
}

void ShowCursor(ShownTerminal& shown, const ScreenImage& screen, std::string& out) {
  const int column = std::clamp(screen.cursorColumn, 1, std::min(shown.columns, ScreenColumns));
  const int row = std::clamp(screen.cursorRow, 1, std::min(shown.rows, ScreenRows));
  if (shown.cursorColumn != column || shown.cursorRow != row) {
    AppendMove(out, column, row);
    shown.cursorColumn = column;
    shown.cursorRow = row;
  }
  const CursorLook look = CursorLookOf(screen.cursorShape);
  const bool visible = look != CursorLook::Hidden;
  if (visible && shown.cursorShape != look) {
    // The blinking variants: a PC's hardware cursor always blinks.
    out += look == CursorLook::Underline ? "\x1b[3 q" : "\x1b[1 q";
    shown.cursorShape = look;
  }
  if (shown.cursorVisible != visible) {
    out += visible ? "\x1b[?25h" : "\x1b[?25l";
    shown.cursorVisible = visible;
  }
}

}  // namespace

ColourMode ColourModeFor(const char* colorterm) {
  if (colorterm != nullptr &&
      (std::strcmp(colorterm, "truecolor") == 0 || std::strcmp(colorterm, "24bit") == 0))
    return ColourMode::TrueColour;
  return ColourMode::Sixteen;
}

CursorLook CursorLookOf(CursorShape shape) {
  constexpr int CellScanLines = 8;
  if (shape.start > shape.end || shape.start >= CellScanLines) return CursorLook::Hidden;
  // The normal cursor is lines 6-7; anything starting in the bottom three
  // lines reads as an underline.
  return shape.start >= CellScanLines - 3 ? CursorLook::Underline : CursorLook::Block;
}

void ShownTerminal::Forget() {
  const int keptColumns = columns;
  const int keptRows = rows;
  *this = ShownTerminal{};
  columns = keptColumns;
  rows = keptRows;
}

void RenderScreen(ShownTerminal& shown, const ScreenImage& screen, ColourMode mode,
                  std::string& out) {
  DrawCells(shown, screen, mode, out);
  ShowCursor(shown, screen, out);
}

std::string RenderLine(const std::vector<Cell>& cells, ColourMode mode) {
  ShownTerminal shown;
  std::string out;
  for (const Cell& cell : cells) {
    SetPen(shown, cell.attribute, mode, out);
    AppendCp437AsUtf8(out, cell.character);
  }
  if (shown.pen) out += "\x1b[0m";
  return out;
}

std::string EnterSequence(int terminalRows) {
  std::string out = "\x1b[0m";
  out.append(static_cast<std::size_t>(std::max(terminalRows, 1)), '\n');
  out += "\x1b[H\x1b[2J\x1b[?7l";
  return out;
}

std::string LeaveSequence(int cursorColumn, int cursorRow) {
  std::string out = "\x1b[0m\x1b[?7h\x1b[0 q\x1b[?25h";
  AppendMove(out, cursorColumn, cursorRow);
  return out;
}

}  // namespace host::terminal
