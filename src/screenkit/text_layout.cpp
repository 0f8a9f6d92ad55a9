#include "screenkit/text_layout.h"

namespace screenkit {
namespace {

constexpr std::uint8_t Blank = ' ';
constexpr int TextLimit = static_cast<int>(console::TextLimit);

}  // namespace

PString PadText(PString text, std::int16_t width, bool padLeft) {
  const int target = width < TextLimit ? width : TextLimit;
  while (static_cast<int>(text.Length()) < target) {
    if (padLeft) {
      text.Prepend(Blank);
    } else {
      text.Append(Blank);
    }
  }
  return text;
}

PString CentreText(PString text, std::int16_t width, bool leftFirst) {
  const int length = static_cast<int>(text.Length());
  if (length > width) return text;
  bool front = leftFirst;
  // One blank for each count from the length up to the width, both
  // included; a full text stops growing at the limit.
  for (int count = length; count <= width && text.Length() < TextLimit; ++count) {
    if (front) {
      text.Prepend(Blank);
    } else {
      text.Append(Blank);
    }
    front = !front;
  }
  return text;
}

PString UpperCaseText(PString text) {
  PString upper;
  for (std::size_t i = 0; i < text.Length(); ++i) {
    const std::uint8_t c = text[i];
    upper.Append(c >= 'a' && c <= 'z' ? static_cast<std::uint8_t>(c - 0x20) : c);
  }
  return upper;
}

PString NumberText(std::int32_t value) {
  // The colour pass formats twenty slot numbers for every record, so this
  // builds the text in place with no heap allocation, and a single digit
  // takes a shortcut.
  PString text;
  if (value >= 0 && value <= 9) {
    text.Append(static_cast<std::uint8_t>('0' + value));
    return text;
  }
  char digits[11];
  int count = 0;
  // Widened to 64 bits first, because the magnitude of INT32_MIN does not
  // fit in 32.
  std::int64_t magnitude = value < 0 ? -static_cast<std::int64_t>(value) : value;
  do {
    digits[count++] = static_cast<char>('0' + magnitude % 10);
    magnitude /= 10;
  } while (magnitude != 0);
  if (value < 0) text.Append('-');
  while (count > 0) text.Append(static_cast<std::uint8_t>(digits[--count]));
  return text;
}

PString BorderRow(std::uint8_t left, std::uint8_t fill, std::uint8_t right, std::size_t innerWidth) {
  PString row;
  row.Append(left);
  row.Append(console::RepeatCharacter(fill, innerWidth).View());
  row.Append(right);
  return row;
}

}  // namespace screenkit
