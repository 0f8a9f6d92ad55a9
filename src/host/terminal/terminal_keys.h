#pragma once
// Turns the bytes a terminal sends for a key press into the key's
// character code, as a PC keyboard gives it: the code page 437 byte of a
// character, 0 for a key without one (cursor keys, function keys, keys
// with Alt), 27 for Escape.

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace host::terminal {

struct DecodedKey {
  // The bytes so far may start a longer sequence: wait a moment for more
  // before deciding (code and length are then unset).
  bool needsMore = false;
  std::uint8_t code = 0;
  std::size_t length = 0;  // the bytes the key takes, at least 1
};

// Decodes the first key in bytes (never empty). With more == false no
// further byte will come, so a lone Escape or a cut sequence is decided
// now: Escape alone is 27, a cut sequence a key without a character.
DecodedKey DecodeKey(std::string_view bytes, bool more);

}  // namespace host::terminal
