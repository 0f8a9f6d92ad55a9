#pragma once
// What the PC keyboard gives for a key event of the Windows console: a
// character key its code page 437 byte, Esc 27, and an extended key (a
// function or cursor key, a key with Alt) a 0 and then its extended code,
// as the BIOS gives them, so that the second read takes the code.

#include <windows.h>

#include <cstdint>

namespace host::terminal::windows {

struct KeyCodes {
  int count = 0;  // 0: nothing for the program (a key going up, a shift key alone)
  std::uint8_t codes[2] = {0, 0};
};

KeyCodes KeyCodesOf(const KEY_EVENT_RECORD& key);

}  // namespace host::terminal::windows
