// The DOS name rules that every platform's file layer walks by: how a
// name is cut into its drive and parts, which entry it ends in, what case
// does not matter, and where a drive letter leads.

#include "host/files/dos_names.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/temp_dir.h"

namespace host::files {
namespace {

using testsupport::DriveSetting;

std::vector<std::string> PartsOf(const DosNameParts& name) { return {name.parts.begin(), name.parts.end()}; }

TEST(SplitDosName, CutsADriveAndItsPartsAtEitherSeparatorAndResolvesDotsByTheText) {
  struct Case {
    const char* name;
    char drive;
    bool fromRoot;
    std::vector<std::string> parts;
    bool namesDirectory;
  } const cases[] = {
      {"C:\\HOST\\STATUS.DAT", 'C', false, {"HOST", "STATUS.DAT"}, false},
      {"c:/host//data\\\\USER.LST", 'c', false, {"host", "data", "USER.LST"}, false},
      {"C:", 'C', false, {}, false},
      {"C:USER.LST", 'C', false, {"USER.LST"}, false},
      {"C:\\HOST\\DATA\\", 'C', false, {"HOST", "DATA"}, true},
      // On a drive "." and ".." go by the text, and ".." at the root stays there.
      {"C:\\HOST\\.\\DATA\\..\\USER.LST", 'C', false, {"HOST", "USER.LST"}, false},
      {"C:\\..\\..\\HOST\\USER.LST", 'C', false, {"HOST", "USER.LST"}, false},
      {"C:\\HOST\\..", 'C', false, {}, true},
      {"C:\\HOST\\.", 'C', false, {"HOST"}, true},
      // Without a drive the name is a host path, dots and all.
      {"\\srv\\bbs\\..\\USER.LST", 0, true, {"srv", "bbs", "..", "USER.LST"}, false},
      {"data/./USER.LST", 0, false, {"data", ".", "USER.LST"}, false},
      {"1:\\USER.LST", 0, false, {"1:", "USER.LST"}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const DosNameParts name = SplitDosName(c.name);
    EXPECT_EQ(name.drive, c.drive);
    EXPECT_EQ(name.fromRoot, c.fromRoot);
    EXPECT_EQ(PartsOf(name), c.parts);
    EXPECT_EQ(name.namesDirectory, c.namesDirectory);
  }
}

TEST(EntryOf, IsTheLastPartOrNothingForANameOfADirectory) {
  EXPECT_EQ(EntryOf("C:\\HOST\\DATA\\USER.LST"), "USER.LST");
  EXPECT_EQ(EntryOf("C:USER.LST"), "USER.LST");
  EXPECT_EQ(EntryOf("/srv/bbs/user.lst"), "user.lst");
  for (const char* directory : {"C:\\HOST\\", "C:", "C:\\HOST\\..", "C:\\", ""}) EXPECT_EQ(EntryOf(directory), "") << directory;
}

TEST(EqualWithoutCase, FoldsTheAsciiLettersAndNothingElse) {
  EXPECT_TRUE(EqualWithoutCase("user.lst", "USER.LST"));
  EXPECT_TRUE(EqualWithoutCase("", ""));
  EXPECT_FALSE(EqualWithoutCase("USER.LST", "USER.LS"));
  EXPECT_FALSE(EqualWithoutCase("USER_LST", "USER.LST"));
  // Code page 437's letters beyond ASCII are not folded: 0x81 is ü, 0x9A Ü.
  EXPECT_FALSE(EqualWithoutCase("\x81", "\x9A"));
  // '@' and '`' sit just before the letters of each case.
  EXPECT_FALSE(EqualWithoutCase("@", "`"));
}

TEST(DriveDirectory, IsTheSettingOfTheLetterInEitherCase) {
  const DriveSetting mapped('Q', "/srv/bbs");
  const DriveSetting empty('R', "");
  EXPECT_EQ(DriveDirectory('Q'), "/srv/bbs");
  EXPECT_EQ(DriveDirectory('q'), "/srv/bbs");
  EXPECT_EQ(DriveDirectory('R'), "");
  EXPECT_EQ(UnmappedDriveHint('r'), "R: is not mapped; set VEXTINT_DRIVE_R to the directory that holds drive R");
}

}  // namespace
}  // namespace host::files
