#pragma once
// Texts of Windows, in UTF-16, as the host's code page 437 writes them.

#include <string>
#include <string_view>

namespace host::runtime::windows {

// The text in code page 437, character for character. False where a
// character has none there, no likeness taken instead; `lacking` is then
// the first such character.
bool ToHostCodePage(std::wstring_view text, std::string& bytes, char32_t& lacking);

// Code page 437's bytes as the characters they stand for; every byte
// stands for one.
std::wstring FromHostCodePage(std::string_view bytes);

// "U+20AC", as a character is named where it cannot be shown.
std::string CharacterName(char32_t character);

}  // namespace host::runtime::windows
