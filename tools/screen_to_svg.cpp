// Turns a golden screen (25 rows of text in UTF-8, an empty line, 25 rows
// of attributes as two hex digits a cell) into an SVG picture of the PC
// text screen, for the README. Every glyph is placed at its own cell's x,
// so the columns line up whatever the width of the viewer's monospace font;
// blinking cells blink where the viewer runs SVG animation.

#include <array>
#include <cstdlib>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

namespace {

constexpr int Columns = 80;
constexpr int Rows = 25;
// A cell the size of a DejaVu Sans Mono glyph at the font size (advance
// 0.602 em, ascent plus descent 1.164 em), so that box lines and shade
// blocks meet their neighbours.
constexpr int CellWidth = 10;
constexpr int CellHeight = 19;
constexpr const char* FontSize = "16.6";
constexpr int Baseline = 15;

constexpr std::array<const char*, 16> Palette = {
    "#000000", "#0000AA", "#00AA00", "#00AAAA", "#AA0000", "#AA00AA", "#AA5500", "#AAAAAA",
    "#555555", "#5555FF", "#55FF55", "#55FFFF", "#FF5555", "#FF55FF", "#FFFF55", "#FFFFFF"};

struct Cell {
  std::string glyph;  // one character, UTF-8
  std::uint8_t attribute = 0x07;
};

using Screen = std::array<std::array<Cell, Columns>, Rows>;

[[noreturn]] void Fail(const std::string& message) {
  std::fprintf(stderr, "screen_to_svg: %s\n", message.c_str());
  std::exit(2);
}

// The UTF-8 characters of one text row.
std::vector<std::string> SplitCharacters(std::string_view row) {
  std::vector<std::string> characters;
  for (std::size_t i = 0; i < row.size();) {
    const auto lead = static_cast<unsigned char>(row[i]);
    const std::size_t length = lead < 0x80 ? 1 : lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : 2;
    characters.emplace_back(row.substr(i, length));
    i += length;
  }
  return characters;
}

int HexDigit(char digit) {
  if (digit >= '0' && digit <= '9') return digit - '0';
  if (digit >= 'A' && digit <= 'F') return digit - 'A' + 10;
  if (digit >= 'a' && digit <= 'f') return digit - 'a' + 10;
  return -1;
}

Screen ReadScreen(std::istream& in) {
  std::vector<std::string> lines;
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  if (lines.size() != 2 * Rows + 1 || !lines[Rows].empty())
    Fail("expected 25 text rows, an empty line and 25 attribute rows");
  Screen screen;
  for (int row = 0; row < Rows; ++row) {
    const auto characters = SplitCharacters(lines[row]);
    const std::string& attributes = lines[Rows + 1 + row];
    if (characters.size() != Columns || attributes.size() != 2 * Columns)
      Fail("row " + std::to_string(row + 1) + " is not 80 cells wide");
    for (int column = 0; column < Columns; ++column) {
      const int high = HexDigit(attributes[2 * column]);
      const int low = HexDigit(attributes[2 * column + 1]);
      if (high < 0 || low < 0) Fail("row " + std::to_string(row + 1) + ": not a hex attribute");
      screen[row][column] = {characters[column], static_cast<std::uint8_t>(high * 16 + low)};
    }
  }
  return screen;
}

std::string Escaped(std::string_view text) {
  std::string escaped;
  for (char c : text) {
    if (c == '&') escaped += "&amp;";
    else if (c == '<') escaped += "&lt;";
    else if (c == '>') escaped += "&gt;";
    else escaped += c;
  }
  return escaped;
}

bool IsBlank(const std::string& glyph) { return glyph == " " || glyph == "\u00A0"; }

// Backgrounds as one rectangle for each run of cells of one colour.
void WriteBackgrounds(std::ostream& out, const Screen& screen) {
  for (int row = 0; row < Rows; ++row) {
    for (int start = 0; start < Columns;) {
      const int colour = (screen[row][start].attribute >> 4) & 7;
      int end = start + 1;
      while (end < Columns && ((screen[row][end].attribute >> 4) & 7) == colour) ++end;
      out << "<rect x=\"" << start * CellWidth << "\" y=\"" << row * CellHeight << "\" width=\""
          << (end - start) * CellWidth << "\" height=\"" << CellHeight << "\" fill=\""
          << Palette[colour] << "\"/>\n";
      start = end;
    }
  }
}

// Glyphs as one text element for each run of visible cells of one
// foreground and blink, each glyph at its own x.
void WriteGlyphs(std::ostream& out, const Screen& screen) {
  for (int row = 0; row < Rows; ++row) {
    for (int start = 0; start < Columns;) {
      if (IsBlank(screen[row][start].glyph)) {
        ++start;
        continue;
      }
      const std::uint8_t look = screen[row][start].attribute & 0x8F;
      int end = start;
      std::string xs, text;
      while (end < Columns && !IsBlank(screen[row][end].glyph) &&
             (screen[row][end].attribute & 0x8F) == look) {
        xs += (xs.empty() ? "" : " ") + std::to_string(end * CellWidth);
        text += Escaped(screen[row][end].glyph);
        ++end;
      }
      out << "<text x=\"" << xs << "\" y=\"" << row * CellHeight + Baseline << "\" fill=\""
          << Palette[look & 15] << "\">" << text;
      if (look & 0x80)
        out << "<animate attributeName=\"opacity\" values=\"1;0\" dur=\"1s\" calcMode=\"discrete\" "
               "repeatCount=\"indefinite\"/>";
      out << "</text>\n";
      start = end;
    }
  }
}

void WriteSvg(std::ostream& out, const Screen& screen, const std::string& title) {
  const int width = Columns * CellWidth;
  const int height = Rows * CellHeight;
  out << "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"" << width << "\" height=\"" << height
      << "\" viewBox=\"0 0 " << width << ' ' << height << "\" font-family=\"DejaVu Sans Mono, "
      << "Menlo, Consolas, monospace\" font-size=\"" << FontSize << "\" xml:space=\"preserve\">\n";
  if (!title.empty()) out << "<title>" << Escaped(title) << "</title>\n";
  WriteBackgrounds(out, screen);
  WriteGlyphs(out, screen);
  out << "</svg>\n";
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string> arguments(argv + 1, argv + argc);
  std::string title;
  if (arguments.size() >= 2 && arguments[0] == "--title") {
    title = arguments[1];
    arguments.erase(arguments.begin(), arguments.begin() + 2);
  }
  if (arguments.empty() || arguments.size() > 2) {
    std::fputs("Usage: screen_to_svg [--title TEXT] GOLDEN [OUT.svg]\n", stderr);
    return 2;
  }
  std::ifstream in(arguments[0], std::ios::binary);
  if (!in) Fail("cannot read " + arguments[0]);
  const Screen screen = ReadScreen(in);
  std::ostringstream svg;
  WriteSvg(svg, screen, title);
  if (arguments.size() == 1) {
    std::cout << svg.str();
    return 0;
  }
  std::ofstream out(arguments[1], std::ios::binary | std::ios::trunc);
  out << svg.str();
  out.close();
  if (!out) Fail("cannot write " + arguments[1]);
  return 0;
}
