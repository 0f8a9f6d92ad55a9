#pragma once
// Code page 437, the character set of the PC text screen, as Unicode.

#include <cstdint>
#include <string>

namespace host::terminal {

// The glyph a PC screen shows for the byte: 0x01-0x1F and 0x7F as their
// pictures (smileys, arrows, the house), 0x00 and 0xFF as blanks.
char32_t Cp437Glyph(std::uint8_t character);

// The byte a PC keyboard gives for a typed character: ASCII as itself, a
// character of the code page's upper half as its byte there, 0 if none
// shows it.
std::uint8_t Cp437KeyOf(char32_t character);

// Appends the glyph of the byte to the text as UTF-8.
void AppendCp437AsUtf8(std::string& text, std::uint8_t character);

}  // namespace host::terminal
