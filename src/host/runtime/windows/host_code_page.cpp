#include "host/runtime/windows/host_code_page.h"

#include <windows.h>

#include <cstdio>

namespace host::runtime::windows {
namespace {

constexpr UINT HostCodePage = 437;

bool IsHighSurrogate(wchar_t c) { return c >= 0xD800 && c <= 0xDBFF; }
bool IsLowSurrogate(wchar_t c) { return c >= 0xDC00 && c <= 0xDFFF; }

// One character: one UTF-16 unit, or two for a character beyond the first
// 65536.
std::size_t CharacterLength(std::wstring_view text, std::size_t at) {
  return at + 1 < text.size() && IsHighSurrogate(text[at]) && IsLowSurrogate(text[at + 1]) ? 2 : 1;
}

char32_t CodePoint(std::wstring_view character) {
  if (character.size() == 1) return character[0];
  return 0x10000 + ((static_cast<char32_t>(character[0]) - 0xD800) << 10) + (character[1] - 0xDC00);
}

// WC_NO_BEST_FIT_CHARS rules out look-alikes, but a character that code
// page 437 lacks still comes out as the default character: only the flag
// tells a lacking character from a real '?'.
bool Converted(std::wstring_view character, char& byte) {
  BOOL lacked = FALSE;
  const int size = WideCharToMultiByte(HostCodePage, WC_NO_BEST_FIT_CHARS, character.data(),
                                       static_cast<int>(character.size()), &byte, 1, nullptr, &lacked);
  return size == 1 && !lacked;
}

}  // namespace

bool ToHostCodePage(std::wstring_view text, std::string& bytes, char32_t& lacking) {
  bytes.clear();
  lacking = 0;
  for (std::size_t at = 0; at < text.size();) {
    const std::wstring_view character = text.substr(at, CharacterLength(text, at));
    char byte = '?';
    if (!Converted(character, byte) && lacking == 0) lacking = CodePoint(character);
    bytes += byte;
    at += character.size();
  }
  return lacking == 0;
}

std::wstring FromHostCodePage(std::string_view bytes) {
  if (bytes.empty()) return {};
  const int size = static_cast<int>(bytes.size());
  std::wstring text(static_cast<std::size_t>(MultiByteToWideChar(HostCodePage, 0, bytes.data(), size, nullptr, 0)),
                    L'\0');
  MultiByteToWideChar(HostCodePage, 0, bytes.data(), size, text.data(), static_cast<int>(text.size()));
  return text;
}

std::string CharacterName(char32_t character) {
  char name[16];
  std::snprintf(name, sizeof name, "U+%04X", static_cast<unsigned>(character));
  return name;
}

}  // namespace host::runtime::windows
