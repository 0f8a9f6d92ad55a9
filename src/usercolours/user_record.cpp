#include "usercolours/user_record.h"

#include <algorithm>

#include "console/console.h"
#include "screenkit/text_layout.h"

namespace usercolours {

AttributeByte CurrentAttribute = 0x07;

namespace {

constexpr AttributeByte ForegroundBits = 0x07;
constexpr AttributeByte IntensityBit = 0x08;
constexpr AttributeByte BlinkBit = 0x80;
// What the console takes as "this colour, blinking".
constexpr std::uint8_t BlinkingForeground = 16;
constexpr AttributeByte LightGreyOnBlack = 0x07;

// The row as ShowSwatch draws it, but for the digits' colours: every
// digit and blank in its place, all in attribute 7.
constexpr SwatchCells BlankSwatchRow() {
  SwatchCells row{};
  for (host::terminal::Cell& cell : row) cell = {' ', LightGreyOnBlack};
  for (std::size_t slot = 0; slot < ColourSlots; ++slot) {
    const auto digit = static_cast<std::uint8_t>('0' + slot);
    row[slot * SwatchWidth].character = digit;
    row[AnsiSwatchesAt + slot * SwatchWidth].character = digit;
  }
  return row;
}

ColourSet ReadSet(const UserRecord& record, std::size_t offset) {
  ColourSet colours{};
  std::copy_n(record.bytes.begin() + offset, ColourSlots, colours.begin());
  return colours;
}

}  // namespace

ColourSet MonochromeColours(const UserRecord& record) {
  return ReadSet(record, MonochromeColoursOffset);
}

ColourSet AnsiColours(const UserRecord& record) { return ReadSet(record, AnsiColoursOffset); }

void SetMonochromeColours(UserRecord& record, const ColourSet& colours) {
  std::copy(colours.begin(), colours.end(), record.bytes.begin() + MonochromeColoursOffset);
}

void SetAnsiColours(UserRecord& record, const ColourSet& colours) {
  std::copy(colours.begin(), colours.end(), record.bytes.begin() + AnsiColoursOffset);
}

bool HasColours(const UserRecord& record, const ColourSet& monochrome, const ColourSet& ansi) {
  return MonochromeColours(record) == monochrome && AnsiColours(record) == ansi;
}

// Bits 0-3 as they stand are the colour with its intensity (bit 3 adds
// 8); blink adds the console's blinking range.
void ApplyAttribute() {
  const std::uint8_t blink = (CurrentAttribute & BlinkBit) != 0 ? BlinkingForeground : 0;
  const auto foreground =
      static_cast<std::uint8_t>((CurrentAttribute & (ForegroundBits | IntensityBit)) | blink);
  console::SetForeground(foreground);
  console::SetBackground(static_cast<std::uint8_t>((CurrentAttribute >> 4) & 7));
}

void ShowSwatch(AttributeByte attribute, std::uint8_t index) {
  CurrentAttribute = attribute;
  ApplyAttribute();
  console::WriteText(screenkit::NumberText(index));
  CurrentAttribute = LightGreyOnBlack;
  ApplyAttribute();
  console::WriteText("  ");
}

void WriteColourHeading() { console::WriteLine(ColourHeading); }

void ShowColourDisplay(const ColourSet& monochrome, const ColourSet& ansi) {
  WriteColourHeading();
  for (std::uint8_t slot = 0; slot < ColourSlots; ++slot) ShowSwatch(monochrome[slot], slot);
  // In attribute 7, which the last swatch left in force.
  console::WriteText("   ");
  for (std::uint8_t slot = 0; slot < ColourSlots; ++slot) ShowSwatch(ansi[slot], slot);
  console::WriteLine();
}

SwatchCells SwatchRow(const ColourSet& monochrome, const ColourSet& ansi) {
  static constexpr SwatchCells Blank = BlankSwatchRow();
  SwatchCells row = Blank;
  for (std::size_t slot = 0; slot < ColourSlots; ++slot) {
    row[slot * SwatchWidth].attribute = monochrome[slot];
    row[AnsiSwatchesAt + slot * SwatchWidth].attribute = ansi[slot];
  }
  return row;
}

std::vector<host::terminal::Cell> SwatchRowCells(const ColourSet& monochrome, const ColourSet& ansi) {
  const auto row = SwatchRow(monochrome, ansi);
  return {row.begin(), row.end()};
}

}  // namespace usercolours
