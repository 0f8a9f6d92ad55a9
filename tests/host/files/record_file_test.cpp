#include "host/files/record_file.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "support/faulty_files.h"
#include "support/temp_dir.h"

namespace host::files {
namespace {

using testsupport::DriveSetting;
using testsupport::ReadFile;
using testsupport::TempDir;
using testsupport::WriteFile;

constexpr std::uint8_t ReadWriteCompatible = 0x02;

class RecordFiles : public ::testing::Test {
 protected:
  TempDir dir_;
  DriveSetting c_{'C', dir_.Path().string()};
  testsupport::FaultyFiles twin_;
  testsupport::InstalledFiles installed_{twin_};
};

TEST_F(RecordFiles, MovesRecordsOfItsSizeThroughTheServiceInForce) {
  WriteFile(dir_ / "USER.LST", "aaabbbcc");
  {
    RecordFile file(3);
    file.Bind("C:\\USER.LST");
    ASSERT_EQ(file.Reset(ReadWriteCompatible), DosOk);
    char buffer[9] = {};
    std::size_t moved = 0;
    EXPECT_EQ(file.BlockRead(buffer, 3, moved), DosOk);
    EXPECT_EQ(moved, 2u);
  }
  // The binding closed its file when it went.
  EXPECT_EQ(twin_.Log(), (std::vector<std::string>{"Open C:\\USER.LST", "Read C:\\USER.LST", "Close C:\\USER.LST"}));
}

TEST_F(RecordFiles, OpensAndCreatesAsEntriesOfAnOpenDirectoryUnderTheirNames) {
  WriteFile(dir_ / "USER.LST", "aabb");
  DirectoryHandle directory = NoDirectory;
  ASSERT_EQ(twin_.OpenDirectoryOf("C:\\USER.LST", directory), DosOk);
  RecordFile file(2);
  file.Bind("C:\\NEWUSER.LST");
  std::size_t moved = 0;
  EXPECT_EQ(file.BlockWrite("xx", 1, moved), DosFileNotOpen);
  EXPECT_EQ(file.Flush(), DosFileNotOpen);
  EXPECT_EQ(file.Close(), DosFileNotOpen);
  ASSERT_EQ(file.RewriteIn(directory, "NEWUSER.LST"), DosOk);
  EXPECT_EQ(file.BlockWrite("xxyy", 2, moved), DosOk);
  EXPECT_EQ(file.Flush(), DosOk);
  // Opening again closes first.
  ASSERT_EQ(file.ResetIn(directory, "USER.LST", ReadWriteCompatible), DosOk);
  char buffer[4] = {};
  EXPECT_EQ(file.BlockRead(buffer, 2, moved), DosOk);
  EXPECT_EQ(std::string(buffer, 4), "aabb");
  EXPECT_EQ(file.Close(), DosOk);
  EXPECT_FALSE(file.IsOpen());
  EXPECT_EQ(twin_.CloseDirectory(directory), DosOk);
  EXPECT_EQ(ReadFile(dir_ / "NEWUSER.LST"), "xxyy");
  EXPECT_EQ(twin_.Log(), (std::vector<std::string>{"OpenDirectory C:\\", "Create C:\\NEWUSER.LST",
                                                   "Write C:\\NEWUSER.LST", "Flush C:\\NEWUSER.LST",
                                                   "Close C:\\NEWUSER.LST", "Open C:\\USER.LST",
                                                   "Read C:\\USER.LST", "Close C:\\USER.LST",
                                                   "CloseDirectory C:\\"}));
}

}  // namespace
}  // namespace host::files
