/*
 * Checks the helpers that pad, centre, capitalise and frame text, or write numbers, against
 * strings built from counts of blanks and characters. Each test lays out calls and expected
 * results in a table, and one shared loop compares content and length, carrying on after a
 * mismatch so that every bad row is named. The padding and centring tables pin down two rules:
 * blanks are added only while the result stays within 255 characters, and a text longer than the
 * width asked for comes back whole.
 */
#include "screenkit/text_layout.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <string>
#include <vector>

namespace {

using console::PString;
using screenkit::BorderRow;
using screenkit::CentreText;
using screenkit::NumberText;
using screenkit::PadText;
using screenkit::UpperCaseText;

// A text of n distinct-looking characters, so that a misplaced blank or a
// lost character shows in the comparison.
std::string Sample(int n) {
  std::string text;
  // The letters start again after Z, so Sample(28) ends in "AB"; a count of zero gives an empty
  // text.
  for (int i = 0; i < n; ++i) text += static_cast<char>('A' + i % 26);
  return text;
}

// The count must not be negative: it would turn into a huge size_t and std::string would throw.
std::string Blanks(int n) { return std::string(n, ' '); }

// One table row. The call has already run when the row is built, so actual holds its result and
// call is just the label printed on failure.
struct Case {
  const char* call;
  PString actual;
  std::string expected;
};

void ExpectCases(const std::vector<Case>& cases) {
  for (const Case& c : cases) {
    EXPECT_EQ(c.actual.Str(), c.expected) << c.call;
    EXPECT_EQ(c.actual.Length(), c.expected.size()) << c.call;
  }
}

// CentreText fills to one character more than its width: the gap plus one blank is shared between
// the sides, and the flag picks the side that takes an odd blank. 10 characters in 24 leave 14, so
// 15 blanks fall 8 and 7; 10 in 77 leave 67, so 68 blanks fall 34 and 34 whatever the flag. A text
// exactly as long as the width still gains one blank.
TEST(TextLayout, GivesTheWorkedExamples) {
  const std::string s3 = Sample(3), s10 = Sample(10), s14 = Sample(14), s49 = Sample(49),
                    s63 = Sample(63), s77 = Sample(77), s78 = Sample(78);
  ExpectCases({
      {"PadText 3 to 28 right", PadText(PString(s3), 28, false), s3 + Blanks(25)},
      {"PadText 14 to 15 left", PadText(PString(s14), 15, true), Blanks(1) + s14},
      {"PadText 10 to 9 left", PadText(PString(s10), 9, true), s10},
      {"PadText 10 to 9 right", PadText(PString(s10), 9, false), s10},
      {"CentreText 10 to 24 left first", CentreText(PString(s10), 24, true), Blanks(8) + s10 + Blanks(7)},
      {"CentreText 10 to 24 right first", CentreText(PString(s10), 24, false),
       Blanks(7) + s10 + Blanks(8)},
      {"CentreText 49 to 77", CentreText(PString(s49), 77, true), Blanks(15) + s49 + Blanks(14)},
      {"CentreText 63 to 77", CentreText(PString(s63), 77, true), Blanks(8) + s63 + Blanks(7)},
      {"CentreText 10 to 77 left first", CentreText(PString(s10), 77, true),
       Blanks(34) + s10 + Blanks(34)},
      {"CentreText 10 to 77 right first", CentreText(PString(s10), 77, false),
       Blanks(34) + s10 + Blanks(34)},
      {"CentreText 77 to 77 left first", CentreText(PString(s77), 77, true), Blanks(1) + s77},
      {"CentreText 77 to 77 right first", CentreText(PString(s77), 77, false), s77 + Blanks(1)},
      {"CentreText 78 to 77 left first", CentreText(PString(s78), 77, true), s78},
      {"CentreText 78 to 77 right first", CentreText(PString(s78), 77, false), s78},
      {"NumberText 0", NumberText(0), "0"},
      {"NumberText 9", NumberText(9), "9"},
      {"NumberText 65535", NumberText(65535), "65535"},
      {"NumberText -5", NumberText(-5), "-5"},
  });
}

// PadText adds nothing unless the width exceeds the text's length. CentreText keeps its extra
// blank even for an empty text: width 3 gives 4 blanks and width 0 gives 1, but width -1 gives
// none.
TEST(TextLayout, HandlesEmptyTextsAndWidthsThatAddNothing) {
  const std::string s5 = Sample(5);
  ExpectCases({
      {"PadText empty to 3", PadText("", 3, false), Blanks(3)},
      {"CentreText empty to 3", CentreText("", 3, true), Blanks(4)},
      {"CentreText empty to 0", CentreText("", 0, false), Blanks(1)},
      {"PadText width 0", PadText(PString(s5), 0, true), s5},
      {"PadText width -1", PadText(PString(s5), -1, false), s5},
      {"PadText width -32768", PadText(PString(s5), std::numeric_limits<std::int16_t>::min(), true), s5},
      {"PadText width equal", PadText(PString(s5), 5, true), s5},
      {"CentreText one longer", CentreText(PString(s5), 4, true), s5},
      {"CentreText much longer", CentreText(PString(s5), 1, false), s5},
      {"CentreText negative width", CentreText(PString(s5), -3, true), s5},
      {"CentreText empty, negative width", CentreText("", -1, true), ""},
  });
}

// The blanks give way, not the text: 250 characters leave room for 5, whatever the width. Centring
// shares the remaining room by its usual rule, so 200 characters leave 55 blanks, 28 on the side
// the flag names and 27 on the other. An empty text already reaches 255 at width 254 because of
// the extra blank.
TEST(TextLayout, WidthsBeyondTheLimitStopAt255CharactersWithTheTextWhole) {
  const std::string s250 = Sample(250), s200 = Sample(200);
  ExpectCases({
      {"PadText 250 to 300 left", PadText(PString(s250), 300, true), Blanks(5) + s250},
      {"PadText 250 to 300 right", PadText(PString(s250), 300, false), s250 + Blanks(5)},
      {"PadText empty to 32767", PadText("", 32767, false), Blanks(255)},
      {"CentreText empty to 254", CentreText("", 254, true), Blanks(255)},
      {"CentreText empty to 255", CentreText("", 255, true), Blanks(255)},
      {"CentreText 200 to 32767 left first", CentreText(PString(s200), 32767, true),
       Blanks(28) + s200 + Blanks(27)},
      {"CentreText 200 to 300 right first", CentreText(PString(s200), 300, false),
       Blanks(27) + s200 + Blanks(28)},
  });
}

TEST(UpperCaseText, ChangesOnlyTheLettersAToZ) {
  // Both neighbours of the range ('`' and '{') and the CP437 letters
  // above 0x7F must come back as they were.
  ExpectCases({
      {"lower-case path", UpperCaseText("c:\\host\\data"), "C:\\HOST\\DATA"},
      {"range edges", UpperCaseText("`az{@AZ["), "`AZ{@AZ["},
      {"CP437 letters", UpperCaseText("\x82\x81\x84\xBA\xFF"), "\x82\x81\x84\xBA\xFF"},
      {"capitals and digits", UpperCaseText("VEXTINT 1.0"), "VEXTINT 1.0"},
      {"empty", UpperCaseText(""), ""},
      {"full text", UpperCaseText(PString(std::string(255, 'q'))), std::string(255, 'Q')},
  });
}

TEST(NumberText, WritesPlainDecimalsWithoutBlanksOrLeadingZeros) {
  for (int slot = 0; slot <= 9; ++slot)
    EXPECT_EQ(NumberText(slot).Str(), std::string(1, static_cast<char>('0' + slot)));
  // The smallest value has no positive counterpart in 32 bits, so negating it as an int32_t before
  // writing its digits would overflow.
  ExpectCases({
      {"smallest", NumberText(std::numeric_limits<std::int32_t>::min()), "-2147483648"},
      {"largest", NumberText(std::numeric_limits<std::int32_t>::max()), "2147483647"},
      {"ten", NumberText(10), "10"},
  });
}

// A row is the inside width plus two corners, so an inside of 253 makes 255 characters, and 0
// leaves the corners side by side.
TEST(BorderRow, PutsTheFillBetweenTheCornersAsOftenAsTheInsideIsWide) {
  ExpectCases({
      {"banner top", BorderRow(0xC9, 0xCD, 0xBB, 3), "\xC9\xCD\xCD\xCD\xBB"},
      {"banner divider", BorderRow(0xC7, 0xC4, 0xB6, 1), "\xC7\xC4\xB6"},
      {"no inside", BorderRow(0xC8, 0xCD, 0xBC, 0), "\xC8\xBC"},
      {"the widest row", BorderRow('<', '=', '>', 253), "<" + std::string(253, '=') + ">"},
  });
}

}  // namespace
