#include "host/runtime/windows/host_code_page.h"

#include <string>

#include <gtest/gtest.h>

namespace host::runtime::windows {
namespace {

// Each character as code page 437 writes it; a character it lacks is
// named, never taken as a likeness (the system's code page would make Ā an
// A, and the name another directory's).
TEST(HostCodePage, WritesEachCharacterAsCodePage437OrNamesTheFirstItLacks) {
  struct Case {
    std::wstring text;
    std::string bytes;
    char32_t lacking;
  } const cases[] = {
      {L"C:\\HOST", "C:\\HOST", 0},
      {L"Z:\\H\u00D6ST\\\u00E9\u00B2\u2591", "Z:\\H\x99ST\\\x82\xFD\xB0", 0},
      {L"", "", 0},
      {L"H\u20ACST", "H?ST", 0x20AC},
      {L"\u0100\u0416", "??", 0x0100},
      {L"D:\\\U0001F600", "D:\\?", 0x1F600},
      // A lone half of a pair is no character at all.
      {std::wstring(L"X") + wchar_t(0xD800), "X?", 0xD800},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.bytes);
    std::string bytes;
    char32_t lacking = 42;
    EXPECT_EQ(ToHostCodePage(c.text, bytes, lacking), c.lacking == 0);
    EXPECT_EQ(bytes, c.bytes);
    EXPECT_EQ(lacking, c.lacking);
  }
}

TEST(HostCodePage, NamesACharacterByItsNumber) {
  EXPECT_EQ(CharacterName(0x20AC), "U+20AC");
  EXPECT_EQ(CharacterName(0x41), "U+0041");
  EXPECT_EQ(CharacterName(0x1F600), "U+1F600");
}

}  // namespace
}  // namespace host::runtime::windows
