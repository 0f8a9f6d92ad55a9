// Where the user directory lies against the directory STATUS.DAT was
// found in, on real directories of drive X:: within it, or outside, as
// in a copy of a host whose STATUS.DAT still names the original's.

#include "usercolours/user_directory.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "host/files/file_service.h"
#include "support/temp_dir.h"

namespace usercolours {
namespace {

TEST(UserDirectory, SaysWhereItLiesOutsideTheDirectoryOfStatusDat) {
  testsupport::TempDir dir;
  const testsupport::DriveSetting drive('X', dir.Path().string());
  for (const char* made : {"copy/DATA", "copy2/DATA", "bbs/host/DATA"})
    std::filesystem::create_directories(dir.Path() / made);
  // A user directory of the copy that is the original's by a link.
  std::filesystem::create_directory_symlink(dir.Path() / "bbs/host/DATA", dir.Path() / "copy/LINKED");
  const auto resolved = [&](const std::string& path) {
    return host::files::Files().ResolvedHostPath((dir.Path() / path).string());
  };
  struct Case {
    const char* userDirectory;  // the text in STATUS.DAT
    std::string statusDirectory;
    std::string outside;  // after "STATUS.DAT here names "; empty: within
  };
  const Case cases[] = {
      {"X:\\COPY\\DATA\\", resolved("copy"), ""},
      {"X:\\COPY\\", resolved("copy"), ""},
      {"X:\\BBS\\HOST\\DATA\\", resolved("copy"), resolved("bbs/host/DATA") + ", outside " + resolved("copy")},
      // A name that only begins as the directory's does is no directory
      // within it.
      {"X:\\COPY2\\DATA\\", resolved("copy"), resolved("copy2/DATA") + ", outside " + resolved("copy")},
      {"X:\\COPY\\LINKED\\", resolved("copy"), resolved("bbs/host/DATA") + ", outside " + resolved("copy")},
      {"X:\\BBS\\HOST\\DATA\\", "/", ""},
      // Where STATUS.DAT was found is not known: nothing is said.
      {"X:\\BBS\\HOST\\DATA\\", "", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.userDirectory) + " against " + c.statusDirectory);
    UserDirectory directory{console::PString(c.userDirectory)};
    EXPECT_EQ(directory.OutsideOf(c.statusDirectory), "") << "not yet open";
    ASSERT_EQ(directory.OpenDirectory(), host::files::DosOk);
    EXPECT_EQ(directory.OutsideOf(c.statusDirectory), c.outside.empty() ? "" : "STATUS.DAT here names " + c.outside);
  }
}

}  // namespace
}  // namespace usercolours
