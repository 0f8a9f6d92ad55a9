// The DOS name rules that every platform's file layer walks by: how a
// name is cut into its drive and parts, which entry it ends in, what case
// does not matter, and where a drive letter leads.

#include "host/files/dos_names.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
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

// Two separators at the start make a network name: the server and the
// share as written, then the parts on the share, whose dots never lead
// off it.
TEST(SplitDosName, TakesTwoLeadingSeparatorsForAServerAndItsShare) {
  struct Case {
    const char* name;
    std::string server, share;
    std::vector<std::string> parts;
    bool namesDirectory;
  } const cases[] = {
      {"\\\\SRV\\SHARE\\HOST\\STATUS.DAT", "SRV", "SHARE", {"HOST", "STATUS.DAT"}, false},
      {"//srv/share/host/", "srv", "share", {"host"}, true},
      {"\\\\SRV\\SHARE", "SRV", "SHARE", {}, false},
      {"\\\\SRV\\SHARE\\..\\..\\X", "SRV", "SHARE", {"X"}, false},
      {"\\\\SRV\\SHARE\\DATA\\.", "SRV", "SHARE", {"DATA"}, true},
      {"\\\\SRV", "SRV", "", {}, false},
      {"\\\\", "", "", {}, true},
      {"\\\\?\\C:\\HOST", "?", "C:", {"HOST"}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const DosNameParts name = SplitDosName(c.name);
    EXPECT_TRUE(name.network);
    EXPECT_EQ(name.drive, 0);
    EXPECT_FALSE(name.fromRoot);
    EXPECT_EQ(name.server, c.server);
    EXPECT_EQ(name.share, c.share);
    EXPECT_EQ(PartsOf(name), c.parts);
    EXPECT_EQ(name.namesDirectory, c.namesDirectory);
  }
  EXPECT_FALSE(SplitDosName("\\HOST\\USER.LST").network);
  EXPECT_FALSE(SplitDosName("C:\\\\HOST").network);
  EXPECT_EQ(EntryOf("\\\\SRV\\SHARE"), "");
  EXPECT_EQ(EntryOf("\\\\SRV\\SHARE\\USER.LST"), "USER.LST");
}

// DOS finds its devices under these names in every directory, whatever
// the extension; a name that only begins like one is a file's.
TEST(IsDeviceName, KnowsDosDevicesWithAnyExtensionAndTrailingBlanks) {
  for (const char* device : {"CON", "prn", "Aux", "NUL", "COM1", "com9", "LPT1", "LPT9", "NUL.TXT", "con.x.y",
                             "AUX ", "NUL . .", "COM1:", "LPT2 .DAT", "PRN."})
    EXPECT_TRUE(IsDeviceName(device)) << device;
  for (const char* name : {"CONSOLE", "NULL", "COM", "COM0", "COM10", "LPT", "LPT0", " NUL", "USER.LST", "AUX-1",
                           "CO N", ""})
    EXPECT_FALSE(IsDeviceName(name)) << name;
  EXPECT_EQ(DeviceNameOf("COM1 .TXT"), "COM1");
}

TEST(EntryOf, IsTheLastPartOrNothingForANameOfADirectory) {
  EXPECT_EQ(EntryOf("C:\\HOST\\DATA\\USER.LST"), "USER.LST");
  EXPECT_EQ(EntryOf("C:USER.LST"), "USER.LST");
  EXPECT_EQ(EntryOf("/srv/bbs/user.lst"), "user.lst");
  for (const char* directory : {"C:\\HOST\\", "C:", "C:\\HOST\\..", "C:\\", ""}) EXPECT_EQ(EntryOf(directory), "") << directory;
}

TEST(ShownDosName, SeparatesWithTheNamesFirstSeparatorAndEachRunOnce) {
  const std::pair<const char*, const char*> cases[] = {
      {"X:\\\\STATUS.DAT", "X:\\STATUS.DAT"},
      {"../HOSTS/S1\\STATUS.DAT", "../HOSTS/S1/STATUS.DAT"},
      {"C:\\HOST/DATA//\\USER.LST", "C:\\HOST\\DATA\\USER.LST"},
      // A network name keeps the two separators that start it.
      {"\\\\SRV\\\\SHARE/HOST\\STATUS.DAT", "\\\\SRV\\SHARE\\HOST\\STATUS.DAT"},
      {"///srv//bbs", "//srv/bbs"},
      {"STATUS.DAT", "STATUS.DAT"},
      {"", ""},
  };
  for (const auto& [name, shown] : cases) EXPECT_EQ(ShownDosName(name), shown) << name;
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
  EXPECT_EQ(EmulatorDriveHint('c'), "if C: is an emulator's drive, set VEXTINT_DRIVE_C to the folder that holds it");
}

}  // namespace
}  // namespace host::files
