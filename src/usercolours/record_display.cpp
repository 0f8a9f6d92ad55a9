#include "usercolours/record_display.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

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

// Where the number and the swatch row stand: the display's first row and
// its sixth.
constexpr int NumberRow = screenkit::RecordDisplayRows.top;
constexpr int NumberColumn = static_cast<int>(ChangingRecord.size()) + 1;
constexpr int SwatchRowOnScreen = screenkit::RecordDisplayRows.top + 5;

// The longest decimal text of a 32-bit number: a sign and ten digits.
constexpr std::size_t NumberLimit = 11;

// The number's cells as NumberText writes it, white on black, made from
// the last digit back, with no text in between.
struct NumberCells {
  std::array<Cell, NumberLimit> cells;
  std::size_t first = NumberLimit;
  std::span<const Cell> Cells() const { return {cells.data() + first, NumberLimit - first}; }
};

NumberCells CellsOfNumber(std::int32_t number) {
  NumberCells made;
  auto magnitude = number < 0 ? 0u - static_cast<std::uint32_t>(number) : static_cast<std::uint32_t>(number);
  do {
    made.cells[--made.first] = {static_cast<std::uint8_t>('0' + magnitude % 10), WhiteOnBlack};
    magnitude /= 10;
  } while (magnitude != 0);
  if (number < 0) made.cells[--made.first] = {'-', WhiteOnBlack};
  return made;
}

// Over the display of the record before, which differs from this one's
// only in the number and the colours of the swatches' digits: those are
// put, the number first, as the display writes it. False where the
// console refuses any of them.
bool PutNumberAndColours(const NumberCells& number, const ColourSet& monochrome, const ColourSet& ansi) {
  constexpr int Stride = static_cast<int>(SwatchWidth);
  return console::PutCells(NumberColumn, NumberRow, number.Cells()) &&
         console::PutAttributes(1, SwatchRowOnScreen, Stride, monochrome) &&
         console::PutAttributes(1 + static_cast<int>(AnsiSwatchesAt), SwatchRowOnScreen, Stride, ansi);
}

void WriteRecordDisplay(std::uint32_t recordsDone, const SwatchCells& swatches) {
  // Made before the first write, as the swatch row is: a read that
  // follows at once the stores that made a text waits for them.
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

}  // namespace

// A count past the largest 32-bit signed number reads as NumberText reads
// it.
void ShowRecordDisplay(ShownRecordDisplay& shown, std::uint32_t recordsDone, const ColourSet& monochrome,
                       const ColourSet& ansi) {
  // Made before anything else: cells read back the moment they are made
  // wait for the stores that made them.
  const NumberCells number = CellsOfNumber(static_cast<std::int32_t>(recordsDone));
  const bool standing = shown.changeCount == console::ChangeCount();
  if (standing && PutNumberAndColours(number, monochrome, ansi)) {
    CurrentAttribute = LightGreyOnBlack;
  } else {
    WriteRecordDisplay(recordsDone, SwatchRow(monochrome, ansi));
  }
  shown.changeCount = console::ChangeCount();
}

}  // namespace usercolours
