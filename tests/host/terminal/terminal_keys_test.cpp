// Key presses as terminals send them, byte for byte.

#include "host/terminal/terminal_keys.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>

namespace host::terminal {
namespace {

struct KeyCase {
  const char* name;
  std::string bytes;
  bool more;  // whether further bytes may still come
  DecodedKey expected;
};

// The case's name where a test is named or listed, not its bytes.
void PrintTo(const KeyCase& c, std::ostream* out) { *out << c.name; }

class DecodeKeyCases : public testing::TestWithParam<KeyCase> {};

constexpr DecodedKey Wait{true, 0, 0};

INSTANTIATE_TEST_SUITE_P(
    Keys, DecodeKeyCases,
    testing::Values(
        KeyCase{"Letter", "ab", true, {false, 'a', 1}},
        KeyCase{"Enter", "\r", true, {false, 13, 1}},
        KeyCase{"BackspaceAsDelete", "\x7f", true, {false, 8, 1}},
        KeyCase{"CtrlA", "\x01", true, {false, 1, 1}},
        // Escape alone waits for a moment, then is 27.
        KeyCase{"EscapeMayStartASequence", "\x1b", true, Wait},
        KeyCase{"LoneEscape", "\x1b", false, {false, 27, 1}},
        KeyCase{"EscapeThenEscape", "\x1b\x1b", true, {false, 27, 1}},
        // Keys without a character: 0, and the whole sequence is taken.
        KeyCase{"CursorUp", "\x1b[Ax", true, {false, 0, 3}},
        KeyCase{"F5", "\x1b[15~", true, {false, 0, 5}},
        KeyCase{"ShiftF5", "\x1b[15;2~", true, {false, 0, 7}},
        KeyCase{"F1", "\x1bOP", true, {false, 0, 3}},
        KeyCase{"HalfACursorKey", "\x1b[1", true, Wait},
        KeyCase{"ACutSequence", "\x1b[1", false, {false, 0, 3}},
        KeyCase{"ABrokenSequence", "\x1b[1\x1b[A", true, {false, 0, 3}},
        KeyCase{"HalfAnF1", "\x1bO", true, Wait},
        KeyCase{"AltX", "\x1bx", true, {false, 0, 2}},
        // Characters beyond ASCII as their code page 437 byte.
        KeyCase{"EAcute", "\xc3\xa9", true, {false, 0x82, 2}},
        KeyCase{"BoxCorner", "\xe2\x95\x94", true, {false, 0xC9, 3}},
        KeyCase{"HalfACharacter", "\xc3", true, Wait},
        KeyCase{"NotInCodePage437", "\xe2\x82\xac", true, {false, 0, 3}},
        KeyCase{"StrayContinuation", "\x80", true, {false, 0, 1}}),
    [](const auto& info) { return info.param.name; });

TEST_P(DecodeKeyCases, GivesTheCodeAndTheBytesTheKeyTakes) {
  const KeyCase& c = GetParam();
  const DecodedKey key = DecodeKey(c.bytes, c.more);
  EXPECT_EQ(key.needsMore, c.expected.needsMore);
  if (!c.expected.needsMore) {
    EXPECT_EQ(key.code, c.expected.code);
    EXPECT_EQ(key.length, c.expected.length);
  }
}

}  // namespace
}  // namespace host::terminal
