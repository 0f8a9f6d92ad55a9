#pragma once
// Pure functions from which the screens build their fixed-width lines.

#include <cstddef>
#include <cstdint>

#include "console/pstring.h"

namespace screenkit {

using console::PString;

// Blanks on one side until the text is width long; never shortens.
PString PadText(PString text, std::int16_t width, bool padLeft);
// Adds width - length + 1 blanks, alternating between the sides and
// starting on the left when leftFirst is set, so the result is one
// character wider than width. A text longer than width comes back
// unchanged.
PString CentreText(PString text, std::int16_t width, bool leftFirst);
// Upper-cases a to z only; every other byte, accented CP437 letters
// included, stays as it is.
PString UpperCaseText(PString text);
PString NumberText(std::int32_t value);
// A box's top or bottom row: the left corner, innerWidth fill characters,
// the right corner.
PString BorderRow(std::uint8_t left, std::uint8_t fill, std::uint8_t right, std::size_t innerWidth);

}  // namespace screenkit
