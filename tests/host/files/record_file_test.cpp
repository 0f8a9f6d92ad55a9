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
using testsupport::EntriesOf;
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
    EXPECT_EQ(file.Erase(), DosAccessDenied);
    EXPECT_EQ(file.RenameTo("C:\\USER.BAK"), DosAccessDenied);
  }
  // The binding closed its file when it went.
  EXPECT_EQ(twin_.Log(), (std::vector<std::string>{"Open C:\\USER.LST", "Read C:\\USER.LST", "Close C:\\USER.LST"}));
}

TEST_F(RecordFiles, RenamesAndErasesTheBoundNameOnlyWhenClosed) {
  RecordFile file(2);
  file.Bind("C:\\NEWUSER.LST");
  std::size_t moved = 0;
  EXPECT_EQ(file.BlockWrite("xx", 1, moved), DosFileNotOpen);
  EXPECT_EQ(file.Close(), DosFileNotOpen);
  ASSERT_EQ(file.Rewrite(), DosOk);
  EXPECT_EQ(file.BlockWrite("xxyy", 2, moved), DosOk);
  EXPECT_EQ(file.Flush(), DosOk);
  EXPECT_EQ(file.Close(), DosOk);
  EXPECT_FALSE(file.IsOpen());
  ASSERT_EQ(file.RenameTo("C:\\USER.LST"), DosOk);
  EXPECT_EQ(file.Name(), "C:\\USER.LST");
  EXPECT_EQ(ReadFile(dir_ / "USER.LST"), "xxyy");
  EXPECT_EQ(file.RenameTo("C:\\MISSING\\USER.LST"), DosPathNotFound);
  EXPECT_EQ(file.Name(), "C:\\USER.LST");
  EXPECT_EQ(file.Erase(), DosOk);
  EXPECT_EQ(EntriesOf(dir_.Path()), std::vector<std::string>{});
}

}  // namespace
}  // namespace host::files
