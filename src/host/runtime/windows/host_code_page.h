#pragma once
// Conversion between Windows' UTF-16 texts and the host's code page 437.

#include <string>
#include <string_view>

namespace host::runtime::windows {

// Converts the text to code page 437, character for character. Returns
// false where a character has no equivalent there (no look-alike is taken
// instead); `lacking` is then the first such character.
bool ToHostCodePage(std::wstring_view text, std::string& bytes, char32_t& lacking);

// Converts code page 437 bytes to the characters they stand for; every
// byte stands for one character.
std::wstring FromHostCodePage(std::string_view bytes);

// Names a character as "U+20AC", for a message that cannot show it.
std::string CharacterName(char32_t character);

}  // namespace host::runtime::windows
