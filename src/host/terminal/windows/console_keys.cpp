#include "host/terminal/windows/console_keys.h"

#include "host/terminal/cp437.h"

namespace host::terminal::windows {
namespace {

constexpr std::uint8_t Escape = 27;

enum class Shift { None, Shift, Ctrl, Alt };

// The BIOS's extended codes of the keys whose code changes with a shift
// key: plain, with Shift, with Ctrl, with Alt.
struct ExtendedKey {
  WORD virtualKey;
  std::uint8_t codes[4];
};

constexpr ExtendedKey ExtendedKeys[] = {
    {VK_F11, {0x85, 0x87, 0x89, 0x8B}},   {VK_F12, {0x86, 0x88, 0x8A, 0x8C}},
    {VK_HOME, {0x47, 0x47, 0x77, 0x97}},  {VK_UP, {0x48, 0x48, 0x8D, 0x98}},
    {VK_PRIOR, {0x49, 0x49, 0x84, 0x99}}, {VK_LEFT, {0x4B, 0x4B, 0x73, 0x9B}},
    {VK_RIGHT, {0x4D, 0x4D, 0x74, 0x9D}}, {VK_END, {0x4F, 0x4F, 0x75, 0x9F}},
    {VK_DOWN, {0x50, 0x50, 0x91, 0xA0}},  {VK_NEXT, {0x51, 0x51, 0x76, 0xA1}},
    {VK_INSERT, {0x52, 0x52, 0x92, 0xA2}}, {VK_DELETE, {0x53, 0x53, 0x93, 0xA3}},
};

// F1 to F10 in four runs of ten.
constexpr std::uint8_t FunctionKeyCodes[] = {0x3B, 0x54, 0x5E, 0x68};
// With Alt, the keys of the top row 1 to = (scan codes 0x02 to 0x0D) give
// 0x78 to 0x83; every other key its scan code.
constexpr WORD FirstTopRowScanCode = 0x02;
constexpr WORD LastTopRowScanCode = 0x0D;
constexpr std::uint8_t AltTopRowOffset = 0x76;

// The BIOS gives Alt before Ctrl before Shift.
Shift ShiftOf(DWORD state) {
  if (state & (LEFT_ALT_PRESSED | RIGHT_ALT_PRESSED)) return Shift::Alt;
  if (state & (LEFT_CTRL_PRESSED | RIGHT_CTRL_PRESSED)) return Shift::Ctrl;
  if (state & SHIFT_PRESSED) return Shift::Shift;
  return Shift::None;
}

bool IsShiftKey(WORD virtualKey) {
  switch (virtualKey) {
    case VK_SHIFT: case VK_CONTROL: case VK_MENU: case VK_CAPITAL: case VK_NUMLOCK: case VK_SCROLL:
    case VK_LWIN: case VK_RWIN: case VK_APPS:
      return true;
    default:
      return false;
  }
}

std::uint8_t ExtendedCode(const KEY_EVENT_RECORD& key, Shift shift) {
  const WORD virtualKey = key.wVirtualKeyCode;
  const auto column = static_cast<std::size_t>(shift);
  if (virtualKey >= VK_F1 && virtualKey <= VK_F10)
    return static_cast<std::uint8_t>(FunctionKeyCodes[column] + (virtualKey - VK_F1));
  for (const ExtendedKey& extended : ExtendedKeys)
    if (extended.virtualKey == virtualKey) return extended.codes[column];
  const WORD scanCode = key.wVirtualScanCode & 0xFF;
  if (shift == Shift::Alt && scanCode >= FirstTopRowScanCode && scanCode <= LastTopRowScanCode)
    return static_cast<std::uint8_t>(scanCode + AltTopRowOffset);
  return static_cast<std::uint8_t>(scanCode);
}

KeyCodes Character(std::uint8_t code) { return KeyCodes{1, {code, 0}}; }
KeyCodes Extended(std::uint8_t code) { return KeyCodes{2, {0, code}}; }

}  // namespace

KeyCodes KeyCodesOf(const KEY_EVENT_RECORD& key) {
  if (!key.bKeyDown || IsShiftKey(key.wVirtualKeyCode)) return {};
  // Windows gives Esc its character; Wine gives it none.
  if (key.wVirtualKeyCode == VK_ESCAPE) return Character(Escape);
  const Shift shift = ShiftOf(key.dwControlKeyState);
  const bool ctrl = (key.dwControlKeyState & (LEFT_CTRL_PRESSED | RIGHT_CTRL_PRESSED)) != 0;
  const WCHAR character = key.uChar.UnicodeChar;
  // Ctrl with Alt is AltGr on many keyboards: its character is typed.
  if (character != 0 && (shift != Shift::Alt || ctrl)) return Character(Cp437KeyOf(character));
  const std::uint8_t code = ExtendedCode(key, shift);
  // A key Windows knows no scan code for has nothing to give but the 0.
  return code == 0 ? Character(0) : Extended(code);
}

}  // namespace host::terminal::windows
