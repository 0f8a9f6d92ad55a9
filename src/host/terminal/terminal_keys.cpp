#include "host/terminal/terminal_keys.h"

#include "host/terminal/cp437.h"

namespace host::terminal {
namespace {

constexpr std::uint8_t Escape = 27;
constexpr std::uint8_t Delete = 0x7F;
constexpr std::uint8_t Backspace = 8;

DecodedKey Key(std::uint8_t code, std::size_t length) { return DecodedKey{false, code, length}; }
DecodedKey Wait() { return DecodedKey{true, 0, 0}; }

// CSI: ESC [ parameters and intermediates, then one final byte 0x40-0x7E.
DecodedKey DecodeControlSequence(std::string_view bytes, bool more) {
  for (std::size_t i = 2; i < bytes.size(); ++i) {
    const auto byte = static_cast<std::uint8_t>(bytes[i]);
    if (byte >= 0x40 && byte <= 0x7E) return Key(0, i + 1);
    if (byte < 0x20 || byte > 0x3F) return Key(0, i);  // broken off
  }
  return more ? Wait() : Key(0, bytes.size());
}

DecodedKey DecodeEscape(std::string_view bytes, bool more) {
  if (bytes.size() == 1) return more ? Wait() : Key(Escape, 1);
  const auto second = static_cast<std::uint8_t>(bytes[1]);
  if (second == '[') return DecodeControlSequence(bytes, more);
  // SS3: ESC O and one byte (F1-F4, cursor keys in application mode).
  if (second == 'O') {
    if (bytes.size() >= 3) return Key(0, 3);
    return more ? Wait() : Key(0, 2);
  }
  // A second Escape starts a key of its own; anything else is Alt and a key.
  if (second == Escape || second < 0x20) return Key(Escape, 1);
  return Key(0, 2);
}

std::size_t Utf8Length(std::uint8_t lead) {
  if (lead >= 0xF0) return 4;
  if (lead >= 0xE0) return 3;
  return 2;
}

DecodedKey DecodeUtf8(std::string_view bytes, bool more) {
  const auto lead = static_cast<std::uint8_t>(bytes[0]);
  const std::size_t length = Utf8Length(lead);
  char32_t character = lead & (0x7F >> length);
  for (std::size_t i = 1; i < length; ++i) {
    if (i >= bytes.size()) return more ? Wait() : Key(0, bytes.size());
    const auto next = static_cast<std::uint8_t>(bytes[i]);
    if ((next & 0xC0) != 0x80) return Key(0, i);
    character = (character << 6) | (next & 0x3F);
  }
  return Key(Cp437KeyOf(character), length);
}

}  // namespace

DecodedKey DecodeKey(std::string_view bytes, bool more) {
  const auto first = static_cast<std::uint8_t>(bytes[0]);
  if (first == Escape) return DecodeEscape(bytes, more);
  if (first == Delete) return Key(Backspace, 1);
  if (first >= 0xC2 && first <= 0xF4) return DecodeUtf8(bytes, more);
  if (first >= 0x80) return Key(0, 1);
  return Key(first, 1);
}

}  // namespace host::terminal
