#include "support/faulty_files.h"

#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/child_process.h"
#include "support/temp_dir.h"

namespace testsupport {
namespace {

using host::files::DosAccessDenied;
using host::files::DosDiskWriteError;
using host::files::DosHardwareFailure;
using host::files::DosInvalidHandle;
using host::files::Explained;
using testsupport::DriveSetting;
using testsupport::EntriesOf;
using testsupport::ReadFile;
using testsupport::TempDir;
using testsupport::WriteFile;

constexpr std::uint8_t ReadWriteCompatible = 0x02;

class Faulty : public ::testing::Test {
 protected:
  ~Faulty() override {
    if (directory_ != NoDirectory) twin_.CloseDirectory(directory_);
  }
  // The drive's root, open through the twin.
  DirectoryHandle Root() {
    if (directory_ == NoDirectory && twin_.OpenDirectoryOf("C:\\USER.LST", directory_) != DosOk)
      ADD_FAILURE() << "cannot open C:\\";
    return directory_;
  }

  TempDir dir_;
  DriveSetting c_{'C', dir_.Path().string()};
  FaultyFiles twin_;
  DirectoryHandle directory_ = NoDirectory;
};

TEST_F(Faulty, FailsTheChosenCallAndDoesNothingThen) {
  WriteFile(dir_ / "USER.LST", "records");
  twin_.Fail(FileOperation::Open, "USER.LST", DosAccessDenied, 2);
  twin_.Fail(FileOperation::Create, "NEWUSER.LST", DosDiskWriteError);
  FileHandle first = NoFile, second = 7, third = NoFile;
  ASSERT_EQ(twin_.Open("C:\\USER.LST", ReadWriteCompatible, first), DosOk);
  ASSERT_EQ(twin_.Close(first), DosOk);
  const Outcome refused = twin_.OpenIn(Root(), "USER.LST", ReadWriteCompatible, second);
  EXPECT_EQ(refused, DosAccessDenied);
  EXPECT_EQ(second, NoFile);
  EXPECT_EQ(Explained(refused), (dir_ / "USER.LST") + ": access denied");
  EXPECT_EQ(twin_.CreateIn(Root(), "NEWUSER.LST", third), DosDiskWriteError);
  EXPECT_FALSE(std::filesystem::exists(dir_ / "NEWUSER.LST"));
  EXPECT_EQ(ReadFile(dir_ / "USER.LST"), "records");
  // The failed open took no lock: the third open finds the file free.
  ASSERT_EQ(twin_.Open("C:\\USER.LST", ReadWriteCompatible, third), DosOk);
  EXPECT_EQ(twin_.Close(third), DosOk);
  EXPECT_EQ(twin_.Calls(FileOperation::Open), 3);
  EXPECT_EQ(twin_.Calls(FileOperation::Create), 1);
  EXPECT_EQ(twin_.TotalCalls(), 7);
}

// The entry is the file the call works on: a link's new name, a rename's
// file that moves. Calls on other entries neither fail nor count.
TEST_F(Faulty, ChoosesTheCallByTheEntryItWorksOnWhateverComesBetween) {
  WriteFile(dir_ / "USER.LST", "records");
  twin_.Fail(FileOperation::Link, "user.bak", DosAccessDenied, 2);
  ASSERT_EQ(twin_.LinkIn(Root(), "USER.LST", "NEWUSER.LST"), DosOk);
  ASSERT_EQ(twin_.LinkIn(Root(), "USER.LST", "USER.BAK"), DosOk);
  ASSERT_EQ(twin_.DeleteIn(Root(), "USER.BAK"), DosOk);
  ASSERT_EQ(twin_.LinkIn(Root(), "NEWUSER.LST", "OTHER.LST"), DosOk);
  const Outcome refused = twin_.LinkIn(Root(), "NEWUSER.LST", "USER.BAK");
  EXPECT_EQ(refused, DosAccessDenied);
  EXPECT_EQ(Explained(refused), (dir_ / "USER.BAK") + ": access denied");
  EXPECT_EQ(twin_.LinkIn(Root(), "USER.LST", "USER.BAK"), DosOk);
  EXPECT_EQ(EntriesOf(dir_.Path()), (std::vector<std::string>{"NEWUSER.LST", "OTHER.LST", "USER.BAK", "USER.LST"}));
  EXPECT_EQ(twin_.Seen().back().entry, "USER.BAK");
  EXPECT_EQ(twin_.Seen().back().nth, 3);
}

TEST_F(Faulty, FailsEveryCallUntilCleared) {
  FileHandle handle = NoFile;
  twin_.FailEvery(FileOperation::Create, DosAccessDenied);
  EXPECT_EQ(twin_.CreateIn(Root(), "NEWUSER.LST", handle), DosAccessDenied);
  EXPECT_EQ(twin_.CreateIn(Root(), "NEWUSER.LST", handle), DosAccessDenied);
  EXPECT_FALSE(std::filesystem::exists(dir_ / "NEWUSER.LST"));
  twin_.Clear();
  EXPECT_EQ(twin_.CreateIn(Root(), "NEWUSER.LST", handle), DosOk);
  EXPECT_EQ(twin_.Close(handle), DosOk);
}

TEST_F(Faulty, AFailedCloseStillLetsGoOfTheFile) {
  FileHandle handle = NoFile, again = NoFile;
  ASSERT_EQ(twin_.CreateIn(Root(), "NEWUSER.LST", handle), DosOk);
  twin_.Fail(FileOperation::Close, "NEWUSER.LST", DosHardwareFailure);
  EXPECT_EQ(twin_.Close(handle), DosHardwareFailure);
  EXPECT_EQ(twin_.Close(handle), DosInvalidHandle);
  // No lock was left behind.
  EXPECT_EQ(twin_.Open("C:\\NEWUSER.LST", ReadWriteCompatible, again), DosOk);
  EXPECT_EQ(twin_.Close(again), DosOk);
}

TEST_F(Faulty, StopsTheChosenWriteShortAsAFullDiskDoes) {
  FileHandle handle = NoFile;
  ASSERT_EQ(twin_.CreateIn(Root(), "NEWUSER.LST", handle), DosOk);
  twin_.ShortWrite("NEWUSER.LST", 2, 1);
  std::size_t moved = 0;
  EXPECT_EQ(twin_.Write(handle, "aabbcc", 2, 3, moved), DosOk);
  EXPECT_EQ(moved, 3u);
  EXPECT_EQ(twin_.Write(handle, "ddeeff", 2, 3, moved), DosOk);
  EXPECT_EQ(moved, 1u);
  EXPECT_EQ(twin_.Write(handle, "gg", 2, 1, moved), DosOk);
  EXPECT_EQ(moved, 1u);
  EXPECT_EQ(twin_.Close(handle), DosOk);
  EXPECT_EQ(ReadFile(dir_ / "NEWUSER.LST"), "aabbccddgg");
}

TEST_F(Faulty, LogsEveryCallByTheNamesItConcerns) {
  WriteFile(dir_ / "USER.LST", "rr");
  twin_.Fail(FileOperation::Rename, "USER.LST", DosAccessDenied);
  FileHandle from = NoFile, to = NoFile;
  DirectoryHandle directory = NoDirectory;
  char buffer[2];
  std::size_t moved = 0;
  bool held = false, broken = false;
  ASSERT_EQ(twin_.OpenDirectoryOf("C:\\USER.LST", directory), DosOk);
  ASSERT_EQ(twin_.OpenIn(directory, "USER.LST", ReadWriteCompatible, from), DosOk);
  twin_.HoldAgainstOpeners(from, held);
  twin_.RemoveLeftoversIn(directory);
  ASSERT_EQ(twin_.CreateIn(directory, "NEWUSER.LST", to), DosOk);
  twin_.Read(from, buffer, 2, 1, moved);
  twin_.Write(to, buffer, 2, 1, moved);
  twin_.CopyPermissions(from, to);
  twin_.Flush(to);
  twin_.HoldBroken(from, broken);
  twin_.Close(to);
  EXPECT_EQ(twin_.RenameIn(directory, "USER.LST", "USER.BAK"), DosAccessDenied);
  twin_.LinkIn(directory, "USER.LST", "USER.BAK");
  twin_.CopyIn(directory, from, "COPY.LST");
  twin_.ExchangeIn(directory, "NEWUSER.LST", "COPY.LST");
  twin_.RelinkIn(directory, from, "COPY.LST");
  twin_.DeleteIn(directory, "NEWUSER.LST");
  twin_.FlushDirectory(directory);
  twin_.Close(from);
  twin_.Close(from);
  twin_.CloseDirectory(directory);
  EXPECT_EQ(twin_.Log(), (std::vector<std::string>{
                             "OpenDirectory C:\\",
                             "Open C:\\USER.LST",
                             "Hold C:\\USER.LST",
                             "RemoveLeftovers C:\\",
                             "Create C:\\NEWUSER.LST",
                             "Read C:\\USER.LST",
                             "Write C:\\NEWUSER.LST",
                             "CopyPermissions C:\\USER.LST C:\\NEWUSER.LST",
                             "Flush C:\\NEWUSER.LST",
                             "CheckHold C:\\USER.LST",
                             "Close C:\\NEWUSER.LST",
                             "Rename C:\\USER.LST C:\\USER.BAK",
                             "Link C:\\USER.LST C:\\USER.BAK",
                             "Copy C:\\USER.LST C:\\COPY.LST",
                             "Exchange C:\\NEWUSER.LST C:\\COPY.LST",
                             "Relink C:\\USER.LST C:\\COPY.LST",
                             "Delete C:\\NEWUSER.LST",
                             "FlushDirectory C:\\",
                             "Close C:\\USER.LST",
                             "Close #" + std::to_string(from),
                             "CloseDirectory C:\\",
                         }));
  // Every call went through: the failed rename did nothing, the link after
  // it did its work, and the user file is now under every name (on
  // Windows, which cannot exchange names or give an open file one, COPY.LST
  // stays the copy).
  EXPECT_TRUE(std::filesystem::equivalent(dir_ / "USER.LST", dir_ / "USER.BAK"));
#ifndef _WIN32
  EXPECT_TRUE(std::filesystem::equivalent(dir_ / "USER.LST", dir_ / "COPY.LST"));
#endif
  EXPECT_EQ(ReadFile(dir_ / "COPY.LST"), "rr");
  EXPECT_EQ(EntriesOf(dir_.Path()), (std::vector<std::string>{"COPY.LST", "USER.BAK", "USER.LST"}));
  EXPECT_TRUE(held);
  EXPECT_FALSE(broken);
}

TEST_F(Faulty, RunsTheActionBeforeTheChosenCallOnly) {
  WriteFile(dir_ / "USER.LST", "old");
  // What the action sees is the file as it stands before the second open.
  std::vector<std::string> seen;
  twin_.RunBefore(FileOperation::Open, "USER.LST", 2, [&] { seen.push_back(ReadFile(dir_ / "USER.LST")); });
  FileHandle handle = NoFile;
  ASSERT_EQ(twin_.Open("C:\\USER.LST", ReadWriteCompatible, handle), DosOk);
  ASSERT_EQ(twin_.Close(handle), DosOk);
  WriteFile(dir_ / "USER.LST", "new");
  for (int open = 2; open <= 3; ++open) {
    ASSERT_EQ(twin_.Open("C:\\USER.LST", ReadWriteCompatible, handle), DosOk);
    ASSERT_EQ(twin_.Close(handle), DosOk);
  }
  EXPECT_EQ(seen, std::vector<std::string>{"new"});
}

TEST_F(Faulty, GivesTheVersionATestAsksFor) {
  EXPECT_EQ(twin_.MajorDosVersion(), 5);
  twin_.SetMajorDosVersion(2);
  EXPECT_EQ(twin_.MajorDosVersion(), 2);
  twin_.Clear();
  EXPECT_EQ(twin_.MajorDosVersion(), 5);
}

// Creates USER.LST and renames it to USER.BAK, the process killed before
// ("before") or after ("after") the rename, its fourth call.
int CreateAndRename(const std::string& when) {
  FaultyFiles twin;
  twin.KillAtCall(4, when == "after");
  FileHandle handle = NoFile;
  DirectoryHandle directory = NoDirectory;
  twin.OpenDirectoryOf("C:\\USER.LST", directory);
  twin.CreateIn(directory, "USER.LST", handle);
  twin.Close(handle);
  twin.RenameIn(directory, "USER.LST", "USER.BAK");
  return 0;
}
const ChildTaskNamed createAndRename("CreateAndRename", CreateAndRename);

TEST_F(Faulty, KillsTheProcessBeforeTheChosenCall) {
  EXPECT_TRUE(RunChild("CreateAndRename", "before").killed);
  EXPECT_TRUE(std::filesystem::exists(dir_ / "USER.LST"));
  EXPECT_FALSE(std::filesystem::exists(dir_ / "USER.BAK"));
}

TEST_F(Faulty, KillsTheProcessRightAfterTheChosenCall) {
  EXPECT_TRUE(RunChild("CreateAndRename", "after").killed);
  EXPECT_FALSE(std::filesystem::exists(dir_ / "USER.LST"));
  EXPECT_TRUE(std::filesystem::exists(dir_ / "USER.BAK"));
}

}  // namespace
}  // namespace testsupport
