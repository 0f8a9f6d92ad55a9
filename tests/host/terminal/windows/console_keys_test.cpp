#include "host/terminal/windows/console_keys.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace host::terminal::windows {
namespace {

KEY_EVENT_RECORD KeyDown(WORD virtualKey, WORD scanCode, WCHAR character, DWORD state = 0) {
  KEY_EVENT_RECORD key{};
  key.bKeyDown = TRUE;
  key.wRepeatCount = 1;
  key.wVirtualKeyCode = virtualKey;
  key.wVirtualScanCode = scanCode;
  key.uChar.UnicodeChar = character;
  key.dwControlKeyState = state;
  return key;
}

std::vector<int> CodesOf(const KEY_EVENT_RECORD& key) {
  const KeyCodes codes = KeyCodesOf(key);
  return std::vector<int>(codes.codes, codes.codes + codes.count);
}

// The events as Wine's console gives them for the terminal's keys, and
// the codes a PC keyboard gives for the same keys.
TEST(KeyCodesOf, GivesCharactersAsTheirByteAndOtherKeysAsZeroThenTheirCode) {
  struct Case {
    const char* key;
    KEY_EVENT_RECORD event;
    std::vector<int> codes;
  } const cases[] = {
      {"a", KeyDown(0x41, 0x1E, L'a'), {'a'}},
      {"Enter", KeyDown(VK_RETURN, 0x1C, L'\r'), {13}},
      {"Backspace", KeyDown(VK_BACK, 0x0E, 8), {8}},
      {"Ctrl-A", KeyDown(0x41, 0x1E, 1, LEFT_CTRL_PRESSED), {1}},
      {"e acute", KeyDown(0, 0, L'\u00E9'), {0x82}},
      {"a character no code page 437 byte shows", KeyDown(0, 0, L'\uFFFD'), {0}},
      // Windows gives Esc its character, Wine none.
      {"Esc on Windows", KeyDown(VK_ESCAPE, 0x01, 27), {27}},
      {"Esc under Wine", KeyDown(VK_ESCAPE, 0x01, 0), {27}},
      {"Up", KeyDown(VK_UP, 0x48, 0), {0, 0x48}},
      {"Home", KeyDown(VK_HOME, 0x47, 0), {0, 0x47}},
      {"F1", KeyDown(VK_F1, 0x3B, 0), {0, 0x3B}},
      {"F5", KeyDown(VK_F5, 0x3F, 0), {0, 0x3F}},
      {"F12", KeyDown(VK_F12, 0x58, 0), {0, 0x86}},
      {"Shift-F1", KeyDown(VK_F1, 0x3B, 0, SHIFT_PRESSED), {0, 0x54}},
      {"Ctrl-F10", KeyDown(VK_F10, 0x44, 0, RIGHT_CTRL_PRESSED), {0, 0x67}},
      {"Alt-F2", KeyDown(VK_F2, 0x3C, 0, LEFT_ALT_PRESSED), {0, 0x69}},
      {"Ctrl-Right", KeyDown(VK_RIGHT, 0x4D, 0, LEFT_CTRL_PRESSED), {0, 0x74}},
      {"Shift-Left", KeyDown(VK_LEFT, 0x4B, 0, SHIFT_PRESSED), {0, 0x4B}},
      {"Alt-x", KeyDown(0x58, 0x2D, L'x', LEFT_ALT_PRESSED), {0, 0x2D}},
      {"Alt-1", KeyDown(0x31, 0x02, L'1', LEFT_ALT_PRESSED), {0, 0x78}},
      // AltGr is Ctrl and Alt at once, and types its character.
      {"AltGr-q", KeyDown(0x51, 0x10, L'@', RIGHT_ALT_PRESSED | LEFT_CTRL_PRESSED), {'@'}},
      {"Ctrl-Space", KeyDown(VK_SPACE, 0x39, 0, LEFT_CTRL_PRESSED), {0, 0x39}},
  };
  for (const Case& c : cases) EXPECT_EQ(CodesOf(c.event), c.codes) << c.key;
}

TEST(KeyCodesOf, GivesNothingForKeysGoingUpOrShiftKeysAlone) {
  KEY_EVENT_RECORD up = KeyDown(0x41, 0x1E, L'a');
  up.bKeyDown = FALSE;
  EXPECT_EQ(KeyCodesOf(up).count, 0);
  for (WORD shiftKey : {VK_SHIFT, VK_CONTROL, VK_MENU, VK_CAPITAL})
    EXPECT_EQ(KeyCodesOf(KeyDown(shiftKey, 0x2A, 0)).count, 0) << shiftKey;
}

}  // namespace
}  // namespace host::terminal::windows
