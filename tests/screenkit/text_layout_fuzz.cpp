// Fuzzes the fixed-width text functions the screens are built from, with
// any text, width and characters, against what each promises: padding
// and centring never cut a text and stop at the longest text there is,
// the blanks of a centred text alternate between its sides, upper case
// changes only a to z, a number reads as the C++ library writes it, and a
// border row is its corners around its fill.
//
// Input: [function] [width: 2 bytes] [side] [three characters] [text].

#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>

#include "screenkit/text_layout.h"

namespace {

using console::PString;
using console::TextLimit;

[[noreturn]] void Fail(const std::string& what, std::string_view text, int width) {
  std::fprintf(stderr, "text layout fuzz: %s\n  text of %zu characters, width %d\n", what.c_str(), text.size(), width);
  __builtin_trap();
}

std::size_t Expected(std::size_t length, int width) {
  return width < 0 ? length : std::max(length, std::min<std::size_t>(static_cast<std::size_t>(width), TextLimit));
}

void CheckPad(const PString& text, int width, bool padLeft) {
  const std::string padded = screenkit::PadText(text, static_cast<std::int16_t>(width), padLeft).Str();
  const std::string original = text.Str();
  if (padded.size() != Expected(original.size(), width)) Fail("padded to another length", original, width);
  const std::size_t blanks = padded.size() - original.size();
  const std::string_view kept = std::string_view(padded).substr(padLeft ? blanks : 0, original.size());
  const std::string_view added = std::string_view(padded).substr(padLeft ? 0 : original.size(), blanks);
  if (kept != original || added.find_first_not_of(' ') != std::string_view::npos)
    Fail("padding changed the text or added more than blanks", original, width);
}

void CheckCentre(const PString& text, int width, bool leftFirst) {
  const std::string centred = screenkit::CentreText(text, static_cast<std::int16_t>(width), leftFirst).Str();
  const std::string original = text.Str();
  if (static_cast<int>(original.size()) > width) {
    if (centred != original) Fail("a text longer than the width changed", original, width);
    return;
  }
  // width - length + 1 blanks, as many as fit; the first to the side
  // named, then by turns.
  const std::size_t blanks =
      std::min<std::size_t>(static_cast<std::size_t>(width) - original.size() + 1, TextLimit - original.size());
  const std::size_t first = (blanks + 1) / 2, second = blanks / 2;
  const std::size_t left = leftFirst ? first : second, right = leftFirst ? second : first;
  if (centred != std::string(left, ' ') + original + std::string(right, ' '))
    Fail("centred otherwise than by blanks on both sides by turns", original, width);
}

void CheckUpperCase(const PString& text) {
  const std::string upper = screenkit::UpperCaseText(text).Str();
  const std::string original = text.Str();
  if (upper.size() != original.size()) Fail("upper case changed the length", original, 0);
  for (std::size_t i = 0; i < original.size(); ++i) {
    const char c = original[i];
    if (upper[i] != (c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c))
      Fail("upper case changed a character it must keep, or kept a to z", original, i);
  }
}

void CheckBorder(std::uint8_t left, std::uint8_t fill, std::uint8_t right, std::size_t inner) {
  const std::string row = screenkit::BorderRow(left, fill, right, inner).Str();
  if (row.size() != std::min(inner + 2, TextLimit)) Fail("a border row of another length", "", static_cast<int>(inner));
  if (static_cast<std::uint8_t>(row.front()) != left) Fail("a border row without its left corner", "", 0);
  const bool whole = inner + 2 <= TextLimit;
  if (whole && static_cast<std::uint8_t>(row.back()) != right) Fail("a border row without its right corner", "", 0);
  for (std::size_t i = 1; i < row.size() - (whole ? 1 : 0); ++i)
    if (static_cast<std::uint8_t>(row[i]) != fill) Fail("a border row with another fill", "", static_cast<int>(i));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 7) return 0;
  const int width = static_cast<std::int16_t>(data[1] << 8 | data[2]);
  const bool side = (data[3] & 1) != 0;
  const PString text(std::string_view(reinterpret_cast<const char*>(data) + 7, size - 7));
  switch (data[0] % 5) {
    case 0: CheckPad(text, width, side); break;
    case 1: CheckCentre(text, width, side); break;
    case 2: CheckUpperCase(text); break;
    case 3: {
      const std::int32_t value = static_cast<std::int32_t>(static_cast<std::uint32_t>(data[1]) << 24 |
                                                           static_cast<std::uint32_t>(data[2]) << 16 |
                                                           static_cast<std::uint32_t>(data[3]) << 8 | data[4]);
      if (screenkit::NumberText(value).Str() != std::to_string(value)) Fail("a number written otherwise", "", value);
      break;
    }
    case 4: CheckBorder(data[4], data[5], data[6], static_cast<std::uint16_t>(width) % 300); break;
  }
  return 0;
}
