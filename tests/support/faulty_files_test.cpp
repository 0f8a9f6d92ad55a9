#include "support/faulty_files.h"

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/temp_dir.h"

namespace testsupport {
namespace {

using host::files::DosAccessDenied;
using host::files::DosDiskWriteError;
using host::files::DosHardwareFailure;
using host::files::DosInvalidHandle;
using testsupport::DriveSetting;
using testsupport::ReadFile;
using testsupport::TempDir;
using testsupport::WriteFile;

constexpr std::uint8_t ReadWriteCompatible = 0x02;

class Faulty : public ::testing::Test {
 protected:
  TempDir dir_;
  DriveSetting c_{'C', dir_.Path().string()};
  FaultyFiles twin_;
};

TEST_F(Faulty, FailsTheChosenCallAndDoesNothingThen) {
  WriteFile(dir_ / "USER.LST", "records");
  twin_.FailCall(FileOperation::Open, 2, DosAccessDenied);
  twin_.FailCall(FileOperation::Create, 1, DosDiskWriteError);
  FileHandle first = NoFile, second = 7, third = NoFile;
  ASSERT_EQ(twin_.Open("C:\\USER.LST", ReadWriteCompatible, first), DosOk);
  ASSERT_EQ(twin_.Close(first), DosOk);
  EXPECT_EQ(twin_.Open("C:\\USER.LST", ReadWriteCompatible, second), DosAccessDenied);
  EXPECT_EQ(second, NoFile);
  EXPECT_EQ(twin_.Create("C:\\USER.LST", third), DosDiskWriteError);
  EXPECT_EQ(ReadFile(dir_ / "USER.LST"), "records");
  // The failed open took no lock: the third open finds the file free.
  ASSERT_EQ(twin_.Open("C:\\USER.LST", ReadWriteCompatible, third), DosOk);
  EXPECT_EQ(twin_.Close(third), DosOk);
  EXPECT_EQ(twin_.Calls(FileOperation::Open), 3);
  EXPECT_EQ(twin_.Calls(FileOperation::Create), 1);
  EXPECT_EQ(twin_.TotalCalls(), 6);
}

TEST_F(Faulty, FailsEveryCallUntilCleared) {
  FileHandle handle = NoFile;
  twin_.FailAlways(FileOperation::Create, DosAccessDenied);
  EXPECT_EQ(twin_.Create("C:\\NEWUSER.LST", handle), DosAccessDenied);
  EXPECT_EQ(twin_.Create("C:\\NEWUSER.LST", handle), DosAccessDenied);
  EXPECT_FALSE(std::filesystem::exists(dir_ / "NEWUSER.LST"));
  twin_.Clear();
  EXPECT_EQ(twin_.Create("C:\\NEWUSER.LST", handle), DosOk);
  EXPECT_EQ(twin_.Close(handle), DosOk);
}

TEST_F(Faulty, AFailedCloseStillLetsGoOfTheFile) {
  FileHandle handle = NoFile, again = NoFile;
  ASSERT_EQ(twin_.Create("C:\\NEWUSER.LST", handle), DosOk);
  twin_.FailCall(FileOperation::Close, 1, DosHardwareFailure);
  EXPECT_EQ(twin_.Close(handle), DosHardwareFailure);
  EXPECT_EQ(twin_.Close(handle), DosInvalidHandle);
  // No lock was left behind.
  EXPECT_EQ(twin_.Open("C:\\NEWUSER.LST", ReadWriteCompatible, again), DosOk);
  EXPECT_EQ(twin_.Close(again), DosOk);
}

TEST_F(Faulty, StopsTheChosenWriteShortAsAFullDiskDoes) {
  FileHandle handle = NoFile;
  ASSERT_EQ(twin_.Create("C:\\NEWUSER.LST", handle), DosOk);
  twin_.ShortWrite(2, 1);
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
  twin_.FailCall(FileOperation::Rename, 1, DosAccessDenied);
  FileHandle from = NoFile, to = NoFile;
  char buffer[2];
  std::size_t moved = 0;
  ASSERT_EQ(twin_.Open("C:\\USER.LST", ReadWriteCompatible, from), DosOk);
  ASSERT_EQ(twin_.Create("C:\\NEWUSER.LST", to), DosOk);
  twin_.Read(from, buffer, 2, 1, moved);
  twin_.Write(to, buffer, 2, 1, moved);
  twin_.CopyPermissions(from, to);
  twin_.Flush(to);
  twin_.Close(from);
  twin_.Close(to);
  twin_.Close(from);
  EXPECT_EQ(twin_.Rename("C:\\USER.LST", "C:\\USER.BAK"), DosAccessDenied);
  twin_.Link("C:\\USER.LST", "C:\\USER.BAK");
  twin_.Copy("C:\\USER.LST", "C:\\COPY.LST");
  twin_.Delete("C:\\COPY.LST");
  twin_.FlushDirectoryOf("C:\\USER.LST");
  EXPECT_EQ(twin_.Log(), (std::vector<std::string>{
                             "Open C:\\USER.LST",
                             "Create C:\\NEWUSER.LST",
                             "Read C:\\USER.LST",
                             "Write C:\\NEWUSER.LST",
                             "CopyPermissions C:\\USER.LST C:\\NEWUSER.LST",
                             "Flush C:\\NEWUSER.LST",
                             "Close C:\\USER.LST",
                             "Close C:\\NEWUSER.LST",
                             "Close #" + std::to_string(from),
                             "Rename C:\\USER.LST C:\\USER.BAK",
                             "Link C:\\USER.LST C:\\USER.BAK",
                             "Copy C:\\USER.LST C:\\COPY.LST",
                             "Delete C:\\COPY.LST",
                             "FlushDirectory C:\\USER.LST",
                         }));
  // The failed rename did nothing; the link after it did its work.
  EXPECT_TRUE(std::filesystem::equivalent(dir_ / "USER.LST", dir_ / "USER.BAK"));
}

TEST_F(Faulty, RunsTheActionBeforeTheChosenCallOnly) {
  WriteFile(dir_ / "USER.LST", "old");
  // What the action sees is the file as it stands before the second open.
  std::vector<std::string> seen;
  twin_.RunBeforeCall(FileOperation::Open, 2, [&] { seen.push_back(ReadFile(dir_ / "USER.LST")); });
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
// or after the rename, its third call.
int KilledRun(bool afterOperation) {
  const pid_t child = fork();
  if (child == 0) {
    FaultyFiles twin;
    twin.KillAtCall(3, afterOperation);
    FileHandle handle = NoFile;
    twin.Create("C:\\USER.LST", handle);
    twin.Close(handle);
    twin.Rename("C:\\USER.LST", "C:\\USER.BAK");
    _exit(0);
  }
  int status = 0;
  waitpid(child, &status, 0);
  return WIFSIGNALED(status) ? WTERMSIG(status) : -1;
}

TEST_F(Faulty, KillsTheProcessBeforeTheChosenCall) {
  EXPECT_EQ(KilledRun(false), SIGKILL);
  EXPECT_TRUE(std::filesystem::exists(dir_ / "USER.LST"));
  EXPECT_FALSE(std::filesystem::exists(dir_ / "USER.BAK"));
}

TEST_F(Faulty, KillsTheProcessRightAfterTheChosenCall) {
  EXPECT_EQ(KilledRun(true), SIGKILL);
  EXPECT_FALSE(std::filesystem::exists(dir_ / "USER.LST"));
  EXPECT_TRUE(std::filesystem::exists(dir_ / "USER.BAK"));
}

}  // namespace
}  // namespace testsupport
