#include "usercolours/record_display.h"

#include <array>
#include <charconv>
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

// Where the number and the swatch row stand: the display's first row and
// its sixth.
constexpr int NumberRow = screenkit::RecordDisplayRows.top;
constexpr int NumberColumn = static_cast<int>(ChangingRecord.size()) + 1;
constexpr int SwatchRowOnScreen = screenkit::RecordDisplayRows.top + 5;

// The longest decimal text of a 32-bit number: a sign and ten digits.
constexpr std::size_t NumberLimit = 11;

// Over the display of the record before: the number, as NumberText makes
// it, and the swatch row in the record's colours. False where the console
// refuses either.
bool PutNumberAndSwatches(std::int32_t number, const SwatchCells& swatches) {
  char digits[NumberLimit];
  const char* end = std::to_chars(digits, digits + NumberLimit, number).ptr;
  std::array<Cell, NumberLimit> cells;
  std::size_t count = 0;
  for (const char* digit = digits; digit != end; ++digit)
    cells[count++] = {static_cast<std::uint8_t>(*digit), WhiteOnBlack};
  return console::PutCells(NumberColumn, NumberRow, {cells.data(), count}) &&
         console::PutCells(1, SwatchRowOnScreen, swatches);
}

void WriteRecordDisplay(std::uint32_t recordsDone, const SwatchCells& swatches) {
  // Made first, for the same reason as the swatch row.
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
  // Made before anything else: the row is read as a whole soon after its
  // colours are stored one by one, and a read that follows such stores at
  // once waits for them.
  const SwatchCells swatches = SwatchRow(monochrome, ansi);
  const bool standing = shown.changeCount == console::ChangeCount();
  if (standing && PutNumberAndSwatches(static_cast<std::int32_t>(recordsDone), swatches)) {
    CurrentAttribute = LightGreyOnBlack;
  } else {
    WriteRecordDisplay(recordsDone, swatches);
  }
  shown.changeCount = console::ChangeCount();
}

}  // namespace usercolours
