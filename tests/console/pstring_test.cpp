#include "console/pstring.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using console::BasicPString;
using console::PString;

TEST(PString, StoringALongerTextKeepsItsFirstCharactersUpToTheCapacity) {
  const std::string long300(300, 'x');
  EXPECT_EQ(PString(long300).Length(), 255u);
  const BasicPString<79> name(std::string(40, 'a') + std::string(60, 'b'));
  EXPECT_EQ(name.View(), std::string(40, 'a') + std::string(39, 'b'));
  // A full text stored into a smaller field is cut the same way.
  const BasicPString<5> small(PString("ABCDEFG"));
  EXPECT_EQ(small, "ABCDE");
}

TEST(PString, LengthsCountBytesAndKeepEveryByteValue) {
  const std::string bytes("\x00\xBA\x82\xFF", 4);
  const PString text(bytes);
  EXPECT_EQ(text.Length(), 4u);
  EXPECT_EQ(text[0], 0x00);
  EXPECT_EQ(text[1], 0xBA);
  EXPECT_EQ(text[3], 0xFF);
  EXPECT_EQ(text.Str(), bytes);
}

TEST(PString, JoiningKeepsTheFirst255Characters) {
  const PString left(std::string(200, 'L'));
  const BasicPString<79> right(std::string(79, 'R'));
  const PString joined = left + right;
  EXPECT_EQ(joined.View(), std::string(200, 'L') + std::string(55, 'R'));
  EXPECT_EQ(("C:" + PString("\\STATUS.DAT")), "C:\\STATUS.DAT");
  EXPECT_EQ((PString(std::string(255, 'a')) + "tail").View(), std::string(255, 'a'));
}

TEST(PString, AFullTextKeepsItsFirstCharactersWhenCharactersAreAdded) {
  BasicPString<3> text("abc");
  text.Append('d');
  EXPECT_EQ(text, "abc");
  // In front the new character wins and the last one falls off.
  text.Prepend('z');
  EXPECT_EQ(text, "zab");
  BasicPString<3> empty;
  empty.Prepend('q');
  EXPECT_EQ(empty, "q");
}

TEST(RepeatCharacter, StopsAt255Characters) {
  EXPECT_EQ(console::RepeatCharacter(0xB2, 80).View(), std::string(80, '\xB2'));
  EXPECT_EQ(console::RepeatCharacter('-', 1000).Length(), 255u);
  EXPECT_TRUE(console::RepeatCharacter('-', 0).Empty());
}

}  // namespace
