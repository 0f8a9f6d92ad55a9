#include "screenkit/text_layout.h"

#include <charconv>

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
  // The colour pass formats a record number and twenty slot numbers for
  // every record, so this builds the text in place with no heap
  // allocation: a single digit takes a shortcut, longer numbers go two
  // digits at a step.
  PString text;
  if (value >= 0 && value <= 9) {
    text.Append(static_cast<std::uint8_t>('0' + value));
    return text;
  }
  char digits[11];
  const char* end = std::to_chars(digits, digits + sizeof digits, value).ptr;
  // One character at a time: copying the digits as a whole right after
  // they were stored one by one would wait for those stores.
  for (const char* digit = digits; digit != end; ++digit) text.Append(static_cast<std::uint8_t>(*digit));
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
