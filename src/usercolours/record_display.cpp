#include "usercolours/record_display.h"

#include <array>
#include <cstddef>

#include "console/console.h"
#include "screenkit/screen_layout.h"
#include "screenkit/text_layout.h"

namespace usercolours {
namespace {

using host::terminal::Cell;

constexpr AttributeByte WhiteOnBlack = 0x0F;
constexpr AttributeByte LightGreyOnBlack = 0x07;

// A text's cells, all in one attribute.
template <std::size_t Size>
constexpr std::array<Cell, Size - 1> CellsOf(const char (&text)[Size], AttributeByte attribute) {
  std::array<Cell, Size - 1> cells{};
  for (std::size_t i = 0; i + 1 < Size; ++i) cells[i] = {static_cast<std::uint8_t>(text[i]), attribute};
  return cells;
}

constexpr auto ChangingRecord = CellsOf("Changing Record: ", WhiteOnBlack);
constexpr auto OldColours = CellsOf("Old Colors: ", WhiteOnBlack);
constexpr auto Heading = CellsOf(ColourHeading, WhiteOnBlack);

}  // namespace

void ShowRecordDisplay(std::uint32_t recordsDone, const ColourSet& monochrome, const ColourSet& ansi) {
  // Both made first: each is read as a whole soon after it is stored a
  // piece at a time, and a read that follows such stores at once waits
  // for them. A count past the largest 32-bit signed number reads as
  // NumberText reads it.
  const auto swatches = SwatchRow(monochrome, ansi);
  const console::PString number = screenkit::NumberText(static_cast<std::int32_t>(recordsDone));
  CurrentAttribute = WhiteOnBlack;
  ApplyAttribute();
  screenkit::SetWindowTo(screenkit::RecordDisplayRows);
  console::WriteCells(ChangingRecord);
  console::WriteLine(number);
  console::WriteLine();
  console::WriteCells(OldColours);
  console::WriteLine();
  console::WriteLine();
  console::WriteCells(Heading);
  console::WriteLine();
  // The last swatch's blanks leave attribute 7 in force.
  console::WriteCells(swatches);
  CurrentAttribute = LightGreyOnBlack;
  console::WriteLine();
}

}  // namespace usercolours
