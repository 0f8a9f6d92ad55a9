#pragma once
// A record of the host's user file, as far as this program knows it, and
// the PC text attributes of its colour slots.

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "host/terminal/cells.h"

namespace usercolours {

// A PC text attribute: bits 0-2 foreground, 3 intensity, 4-6 background,
// 7 blink. 7 is light grey on black, 15 white on black.
using AttributeByte = std::uint8_t;

inline constexpr std::size_t ColourSlots = 10;
// Ten attributes, slots 0 to 9; no slot has a meaning of its own here.
using ColourSet = std::array<AttributeByte, ColourSlots>;

// USER.LST is a plain sequence of these, from byte 0, no header.
inline constexpr std::size_t UserRecordSize = 585;
// The "Black And White" set: record bytes 549-558.
inline constexpr std::size_t MonochromeColoursOffset = 549;
// The "ANSI" set: record bytes 559-568.
inline constexpr std::size_t AnsiColoursOffset = 559;

// Every byte but the twenty colour bytes is opaque and carried over.
struct UserRecord {
  std::array<std::uint8_t, UserRecordSize> bytes{};
};
static_assert(sizeof(UserRecord) == UserRecordSize);

ColourSet MonochromeColours(const UserRecord& record);
ColourSet AnsiColours(const UserRecord& record);
void SetMonochromeColours(UserRecord& record, const ColourSet& colours);
void SetAnsiColours(UserRecord& record, const ColourSet& colours);
// Whether the record has these colours already, so that setting them
// would change none of its bytes.
bool HasColours(const UserRecord& record, const ColourSet& monochrome, const ColourSet& ansi);

// The attribute that ApplyAttribute puts in force.
extern AttributeByte CurrentAttribute;

// Afterwards the console's attribute equals CurrentAttribute bit for bit.
void ApplyAttribute();
// The slot's digit in its own colours, then two blanks in attribute 7,
// which stays in force.
void ShowSwatch(AttributeByte attribute, std::uint8_t index);
// The heading over a colour display: 37 columns, each set's name over
// its slot 0 digit.
inline constexpr char ColourHeading[] = "Black And White                  ANSI";
// The heading and a line break, in the attribute in force.
void WriteColourHeading();
// The heading, then the swatch row and a line break: the monochrome
// swatches, three blanks and the ANSI swatches, 63 columns, each set's
// slot 0 digit under the first letter of its heading.
void ShowColourDisplay(const ColourSet& monochrome, const ColourSet& ansi);
// The swatch row of that display as the cells it leaves on the screen. A
// swatch takes three columns, its digit first; the ANSI swatches start
// after the three blanks that follow the monochrome ones.
inline constexpr std::size_t SwatchWidth = 3;
inline constexpr std::size_t AnsiSwatchesAt = ColourSlots * SwatchWidth + 3;
inline constexpr std::size_t SwatchRowWidth = AnsiSwatchesAt + ColourSlots * SwatchWidth;
using SwatchCells = std::array<host::terminal::Cell, SwatchRowWidth>;
SwatchCells SwatchRow(const ColourSet& monochrome, const ColourSet& ansi);
// The same, for a line of its own away from the screen (the check's).
std::vector<host::terminal::Cell> SwatchRowCells(const ColourSet& monochrome, const ColourSet& ansi);

}  // namespace usercolours
