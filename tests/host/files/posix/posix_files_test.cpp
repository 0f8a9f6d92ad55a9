#include "host/files/file_service.h"

#include <fcntl.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/temp_dir.h"

namespace host::files::posix {
namespace {

using testsupport::DriveSetting;
using testsupport::EntriesOf;
using testsupport::ReadFile;
using testsupport::TempDir;
using testsupport::WriteFile;

constexpr std::uint8_t ReadDenyNone = 0x40;
constexpr std::uint8_t ReadDenyWrite = 0x20;
constexpr std::uint8_t WriteDenyAll = 0x11;
constexpr std::uint8_t ReadWriteCompatible = 0x02;

// Runs the body in a child process and gives its exit code, or -1 when it
// did not exit normally.
int RunInChild(const std::function<int()>& body) {
  const pid_t child = fork();
  if (child == 0) _exit(body());
  int status = 0;
  waitpid(child, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

class HostFiles : public ::testing::Test {
 protected:
  HostFiles() { unsetenv("VEXTINT_DRIVE_Q"); }

  FileService& files_ = PlatformFiles();
  TempDir dir_;
  DriveSetting c_{'C', dir_.Path().string()};
};

TEST_F(HostFiles, ReadsWholeRecordsAndLeavesTheFragmentUncounted) {
  WriteFile(dir_ / "user.lst", "AAAABBBBccc");
  FileHandle handle = NoFile;
  ASSERT_EQ(files_.Open("C:\\USER.LST", ReadDenyNone, handle), DosOk);
  char buffer[21] = {};
  std::size_t moved = 99;
  EXPECT_EQ(files_.Read(handle, buffer, 4, 5, moved), DosOk);
  EXPECT_EQ(moved, 2u);
  EXPECT_EQ(std::string(buffer, 8), "AAAABBBB");
  // At the end of the file a read moves nothing and is not a failure.
  EXPECT_EQ(files_.Read(handle, buffer, 4, 5, moved), DosOk);
  EXPECT_EQ(moved, 0u);
  EXPECT_EQ(files_.Close(handle), DosOk);
}

TEST_F(HostFiles, CreateEmptiesAnExistingFileAndWritesTheRecordsGiven) {
  WriteFile(dir_ / "newuser.lst", "old contents that must go");
  FileHandle handle = NoFile;
  ASSERT_EQ(files_.Create("C:\\NEWUSER.LST", handle), DosOk);
  std::size_t moved = 0;
  EXPECT_EQ(files_.Write(handle, "112233", 2, 3, moved), DosOk);
  EXPECT_EQ(moved, 3u);
  // A created file is open for reading too.
  EXPECT_EQ(files_.Read(handle, nullptr, 2, 0, moved), DosOk);
  EXPECT_EQ(files_.Flush(handle), DosOk);
  EXPECT_EQ(files_.Close(handle), DosOk);
  EXPECT_EQ(ReadFile(dir_ / "newuser.lst"), "112233");
  EXPECT_EQ(EntriesOf(dir_.Path()), std::vector<std::string>{"newuser.lst"});
}

TEST_F(HostFiles, ReportsEachFailureAsItsDosError) {
  WriteFile(dir_ / "USER.LST", "record");
  std::filesystem::create_directory(dir_ / "DATA");
  ASSERT_EQ(mkfifo((dir_ / "PIPE").c_str(), 0600), 0);
  struct Case {
    const char* name;
    std::uint8_t mode;
    DosError error;
  } const cases[] = {
      {"C:\\MISSING.LST", ReadWriteCompatible, DosFileNotFound},
      {"C:\\MISSING\\USER.LST", ReadWriteCompatible, DosPathNotFound},
      {"Q:\\USER.LST", ReadWriteCompatible, DosPathNotFound},
      {"C:\\DATA", ReadDenyNone, DosAccessDenied},
      {"C:\\DATA\\", ReadDenyNone, DosPathNotFound},
      // A FIFO would hang a read-only open; it is refused at once.
      {"C:\\PIPE", ReadDenyNone, DosAccessDenied},
      {"C:\\USER.LST", 0x03, DosInvalidAccessCode},
      {"C:\\USER.LST", 0x52, DosInvalidAccessCode},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FileHandle handle = 42;
    EXPECT_EQ(files_.Open(c.name, c.mode, handle), c.error);
    EXPECT_EQ(handle, NoFile);
  }
}

TEST_F(HostFiles, RefusesWhatTheHandleWasNotOpenedFor) {
  WriteFile(dir_ / "USER.LST", "recordrecord");
  FileHandle reading = NoFile, writing = NoFile;
  ASSERT_EQ(files_.Open("C:\\USER.LST", ReadDenyNone, reading), DosOk);
  ASSERT_EQ(files_.Open("C:\\USER.LST", 0x41, writing), DosOk);
  char buffer[6];
  std::size_t moved = 0;
  EXPECT_EQ(files_.Write(reading, "xxxxxx", 6, 1, moved), DosAccessDenied);
  EXPECT_EQ(files_.Read(writing, buffer, 6, 1, moved), DosAccessDenied);
  EXPECT_EQ(files_.Close(reading), DosOk);
  EXPECT_EQ(files_.Close(reading), DosInvalidHandle);
  EXPECT_EQ(files_.Read(reading, buffer, 6, 1, moved), DosInvalidHandle);
  // Only handles the service gave count: standard input is not one.
  EXPECT_EQ(files_.Close(STDIN_FILENO), DosInvalidHandle);
  EXPECT_EQ(files_.Close(NoFile), DosInvalidHandle);
  EXPECT_EQ(files_.Close(writing), DosOk);
  EXPECT_EQ(ReadFile(dir_ / "USER.LST"), "recordrecord");
}

// A second process holds the file; the pipe tells it when to let go.
class Holder {
 public:
  Holder(const std::string& dosName, std::uint8_t mode) {
    int ready[2], release[2];
    if (pipe(ready) != 0 || pipe(release) != 0) throw std::runtime_error("pipe");
    child_ = fork();
    if (child_ == 0) {
      close(ready[0]);
      close(release[1]);
      FileHandle handle = NoFile;
      const char opened = static_cast<char>(PlatformFiles().Open(dosName, mode, handle));
      char ignored;
      if (write(ready[1], &opened, 1) != 1 || read(release[0], &ignored, 1) < 0) _exit(2);
      _exit(0);
    }
    close(ready[1]);
    close(release[0]);
    release_ = release[1];
    if (read(ready[0], &opened_, 1) != 1) opened_ = -1;
    close(ready[0]);
  }
  ~Holder() {
    close(release_);
    waitpid(child_, nullptr, 0);
  }
  DosError Opened() const { return opened_; }

 private:
  pid_t child_ = -1;
  int release_ = -1;
  char opened_ = -1;
};

TEST_F(HostFiles, SharingModesBecomeLocksThatAnotherProcessMeets) {
  WriteFile(dir_ / "USER.LST", "record");
  struct Case {
    std::uint8_t held, asked;
    DosError error;
  } const cases[] = {
      {ReadWriteCompatible, ReadWriteCompatible, DosAccessDenied},
      {ReadWriteCompatible, ReadDenyWrite, DosAccessDenied},
      {ReadWriteCompatible, ReadDenyNone, DosOk},
      {WriteDenyAll, ReadWriteCompatible, DosAccessDenied},
      {ReadDenyWrite, ReadDenyWrite, DosOk},
      {ReadDenyWrite, ReadWriteCompatible, DosAccessDenied},
      {ReadDenyNone, ReadWriteCompatible, DosOk},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << "held " << int(c.held) << ", asked " << int(c.asked));
    Holder holder("C:\\USER.LST", c.held);
    ASSERT_EQ(holder.Opened(), DosOk);
    FileHandle handle = NoFile;
    EXPECT_EQ(files_.Open("C:\\USER.LST", c.asked, handle), c.error);
    if (handle != NoFile) {
      EXPECT_EQ(files_.Close(handle), DosOk);
    }
  }
  // Once the holder has gone the file is free again.
  FileHandle handle = NoFile;
  EXPECT_EQ(files_.Open("C:\\USER.LST", ReadWriteCompatible, handle), DosOk);
  EXPECT_EQ(files_.Close(handle), DosOk);
}

TEST_F(HostFiles, ASecondOpenInTheSameProcessMeetsTheFirstOnesLock) {
  WriteFile(dir_ / "USER.LST", "record");
  FileHandle first = NoFile, second = NoFile;
  ASSERT_EQ(files_.Open("C:\\USER.LST", ReadWriteCompatible, first), DosOk);
  EXPECT_EQ(files_.Open("C:\\USER.LST", ReadWriteCompatible, second), DosAccessDenied);
  EXPECT_EQ(files_.Create("C:\\USER.LST", second), DosAccessDenied);
  EXPECT_EQ(files_.Close(first), DosOk);
  EXPECT_EQ(ReadFile(dir_ / "USER.LST"), "record");
}

TEST_F(HostFiles, CreateDoesNotEmptyAFileAnotherProcessHolds) {
  WriteFile(dir_ / "NEWUSER.LST", "being written");
  Holder holder("C:\\NEWUSER.LST", ReadWriteCompatible);
  ASSERT_EQ(holder.Opened(), DosOk);
  FileHandle handle = NoFile;
  EXPECT_EQ(files_.Create("C:\\NEWUSER.LST", handle), DosAccessDenied);
  EXPECT_EQ(ReadFile(dir_ / "NEWUSER.LST"), "being written");
}

}  // namespace
}  // namespace host::files::posix

// Between the open and the lock another run renames its finished file
// over the name, as the colour pass does when it puts NEWUSER.LST in place.
// The moment is the service's own call of flock, which this test wraps at
// link time (-Wl,--wrap=flock): the wrapper renames first, once, when a
// test has arranged it.
std::string raceFrom, raceTo;

extern "C" int __real_flock(int fd, int operation);
extern "C" int __wrap_flock(int fd, int operation) {
  if (!raceFrom.empty()) {
    std::filesystem::rename(raceFrom, raceTo);
    raceFrom.clear();
  }
  return __real_flock(fd, operation);
}

namespace host::files::posix {
namespace {

class OpenRace : public HostFiles {
 protected:
  void Arrange(const std::string& from, const std::string& to) {
    raceFrom = from;
    raceTo = to;
  }
  ~OpenRace() override { raceFrom.clear(); }
};

TEST_F(OpenRace, OpensTheFileThatNowHasTheNameNotTheOneItReplaced) {
  WriteFile(dir_ / "USER.LST", "old!");
  WriteFile(dir_ / "NEWUSER.LST", "new!");
  Arrange(dir_ / "NEWUSER.LST", dir_ / "USER.LST");
  FileHandle handle = NoFile;
  ASSERT_EQ(files_.Open("C:\\USER.LST", ReadWriteCompatible, handle), DosOk);
  char buffer[4];
  std::size_t moved = 0;
  EXPECT_EQ(files_.Read(handle, buffer, 4, 1, moved), DosOk);
  EXPECT_EQ(std::string(buffer, 4), "new!");
  EXPECT_EQ(files_.Close(handle), DosOk);
}

TEST_F(OpenRace, FindsNoFileWhenTheNameWasTakenAway) {
  WriteFile(dir_ / "USER.LST", "old!");
  Arrange(dir_ / "USER.LST", dir_ / "USER.BAK");
  FileHandle handle = NoFile;
  EXPECT_EQ(files_.Open("C:\\USER.LST", ReadWriteCompatible, handle), DosFileNotFound);
  EXPECT_EQ(handle, NoFile);
}

TEST_F(HostFiles, RenameReplacesTheTargetEvenWhenItIsSpelledInAnotherCase) {
  WriteFile(dir_ / "user.lst", "current");
  WriteFile(dir_ / "user.bak", "older");
  EXPECT_EQ(files_.Rename("C:\\USER.LST", "C:\\USER.BAK"), DosOk);
  EXPECT_EQ(EntriesOf(dir_.Path()), std::vector<std::string>{"user.bak"});
  EXPECT_EQ(ReadFile(dir_ / "user.bak"), "current");
  EXPECT_EQ(files_.Rename("C:\\USER.LST", "C:\\USER.BAK"), DosFileNotFound);
  EXPECT_EQ(files_.Rename("C:\\USER.BAK", "C:\\NOWHERE\\USER.BAK"), DosPathNotFound);
  // A new name is taken as given.
  EXPECT_EQ(files_.Rename("C:\\USER.BAK", "C:\\User.Lst"), DosOk);
  EXPECT_EQ(EntriesOf(dir_.Path()), std::vector<std::string>{"User.Lst"});
}

TEST_F(HostFiles, DeleteRemovesOnlyAFile) {
  WriteFile(dir_ / "USER.BAK", "x");
  std::filesystem::create_directory(dir_ / "DATA");
  EXPECT_EQ(files_.Delete("C:\\user.bak"), DosOk);
  EXPECT_EQ(files_.Delete("C:\\USER.BAK"), DosFileNotFound);
  EXPECT_EQ(files_.Delete("C:\\DATA"), DosAccessDenied);
  EXPECT_EQ(EntriesOf(dir_.Path()), std::vector<std::string>{"DATA"});
}

TEST_F(HostFiles, LinkGivesTheSameFileASecondName) {
  WriteFile(dir_ / "USER.LST", "records");
  WriteFile(dir_ / "OTHER", "other");
  ASSERT_EQ(files_.Link("C:\\USER.LST", "C:\\USER.BAK"), DosOk);
  EXPECT_TRUE(std::filesystem::equivalent(dir_ / "USER.LST", dir_ / "USER.BAK"));
  EXPECT_EQ(files_.Link("C:\\USER.LST", "C:\\other"), DosAccessDenied);
  EXPECT_EQ(files_.Link("C:\\MISSING", "C:\\NEW"), DosFileNotFound);
  EXPECT_EQ(ReadFile(dir_ / "OTHER"), "other");
}

TEST_F(HostFiles, CopyPutsACompleteCopyInPlaceOfTheTarget) {
  std::string records;
  for (int i = 0; i < 100000; ++i) records += static_cast<char>('a' + i % 26);
  WriteFile(dir_ / "USER.LST", records);
  WriteFile(dir_ / "USER.BAK", "older");
  std::filesystem::permissions(dir_ / "USER.LST", std::filesystem::perms(0640));
  ASSERT_EQ(files_.Copy("C:\\USER.LST", "C:\\user.bak"), DosOk);
  EXPECT_EQ(ReadFile(dir_ / "USER.BAK"), records);
  EXPECT_FALSE(std::filesystem::equivalent(dir_ / "USER.LST", dir_ / "USER.BAK"));
  EXPECT_EQ(std::filesystem::status(dir_ / "USER.BAK").permissions(), std::filesystem::perms(0640));
  EXPECT_EQ(files_.Copy("C:\\MISSING", "C:\\USER.BAK"), DosFileNotFound);
  EXPECT_EQ(files_.Copy("C:\\USER.LST", "C:\\MISSING\\USER.BAK"), DosPathNotFound);
  EXPECT_EQ(EntriesOf(dir_.Path()), (std::vector<std::string>{"USER.BAK", "USER.LST"}));
}

// Copies the permissions of a file owned by root into one of our own; the
// caller may not give its file away, and that is not a failure.
int CopyPermissionsWithoutPrivilege(const TempDir& dir) {
  FileHandle from = NoFile, to = NoFile;
  if (DosError error = PlatformFiles().Open("C:\\USER.LST", ReadDenyNone, from)) return error;
  if (DosError error = PlatformFiles().Create("C:\\NEWUSER.LST", to)) return error;
  if (fchmod(to, 0600) != 0) return 100;
  const DosError error = PlatformFiles().CopyPermissions(from, to);
  PlatformFiles().Close(from);
  PlatformFiles().Close(to);
  return std::filesystem::status(dir / "NEWUSER.LST").permissions() == std::filesystem::perms(0644) ? error : 101;
}

TEST_F(HostFiles, CopyPermissionsGivesModeAndWherePermittedOwnerAndGroup) {
  if (geteuid() != 0) GTEST_SKIP() << "giving a file away needs root";
  WriteFile(dir_ / "USER.LST", "records");
  WriteFile(dir_ / "NEWUSER.LST", "");
  ASSERT_EQ(chown((dir_ / "USER.LST").c_str(), 1234, 5678), 0);
  // The set-user-id bit survives only if the owner is given first.
  ASSERT_EQ(chmod((dir_ / "USER.LST").c_str(), 04751), 0);
  FileHandle from = NoFile, to = NoFile;
  ASSERT_EQ(files_.Open("C:\\USER.LST", ReadDenyNone, from), DosOk);
  ASSERT_EQ(files_.Open("C:\\NEWUSER.LST", ReadWriteCompatible, to), DosOk);
  EXPECT_EQ(files_.CopyPermissions(from, to), DosOk);
  EXPECT_EQ(files_.CopyPermissions(from, NoFile), DosInvalidHandle);
  files_.Close(from);
  files_.Close(to);
  struct stat status;
  ASSERT_EQ(stat((dir_ / "NEWUSER.LST").c_str(), &status), 0);
  EXPECT_EQ(status.st_mode & 07777, 04751u);
  EXPECT_EQ(status.st_uid, 1234u);
  EXPECT_EQ(status.st_gid, 5678u);
}

TEST_F(HostFiles, CopyPermissionsWithoutTheRightToGiveAwayStillCopiesTheMode) {
  WriteFile(dir_ / "USER.LST", "records");
  std::filesystem::permissions(dir_ / "USER.LST", std::filesystem::perms(0644));
  if (geteuid() != 0) {
    EXPECT_EQ(CopyPermissionsWithoutPrivilege(dir_), DosOk);
    return;
  }
  ASSERT_EQ(chmod(dir_.Path().c_str(), 0777), 0);
  const int outcome = RunInChild([&] {
    if (setgid(65534) != 0 || setuid(65534) != 0) return 102;
    return CopyPermissionsWithoutPrivilege(dir_);
  });
  EXPECT_EQ(outcome, DosOk);
}

TEST_F(HostFiles, FlushesAFileAndTheDirectoryOfAName) {
  FileHandle handle = NoFile;
  ASSERT_EQ(files_.Create("C:\\USER.LST", handle), DosOk);
  EXPECT_EQ(files_.Flush(handle), DosOk);
  EXPECT_EQ(files_.Close(handle), DosOk);
  EXPECT_EQ(files_.Flush(handle), DosInvalidHandle);
  EXPECT_EQ(files_.FlushDirectoryOf("C:\\USER.LST"), DosOk);
  EXPECT_EQ(files_.FlushDirectoryOf("C:\\NOT-YET-THERE.LST"), DosOk);
  EXPECT_EQ(files_.FlushDirectoryOf("C:\\MISSING\\USER.LST"), DosPathNotFound);
  EXPECT_EQ(files_.MajorDosVersion(), 5);
}

TEST_F(HostFiles, RunsOutOfHandlesAsTooManyOpenFiles) {
  WriteFile(dir_ / "USER.LST", "records");
  rlimit saved;
  ASSERT_EQ(getrlimit(RLIMIT_NOFILE, &saved), 0);
  rlimit few = saved;
  few.rlim_cur = 24;
  ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &few), 0);
  std::vector<FileHandle> handles;
  DosError error = DosOk;
  while (error == DosOk && handles.size() < 64) {
    FileHandle handle = NoFile;
    error = files_.Open("C:\\USER.LST", ReadDenyNone, handle);
    if (error == DosOk) handles.push_back(handle);
  }
  for (FileHandle handle : handles) files_.Close(handle);
  setrlimit(RLIMIT_NOFILE, &saved);
  EXPECT_EQ(error, DosTooManyOpenFiles);
}

// A small file system of our own, mounted in this process's own mount
// namespace so that nothing outside the test sees it and nothing is left
// mounted if the test dies.
class ScratchMount {
 public:
  explicit ScratchMount(const char* options) {
    static const bool privateNamespace =
        unshare(CLONE_NEWNS) == 0 && mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0;
    mounted_ = privateNamespace && mount("vextint-test", dir_.Path().c_str(), "tmpfs", 0, options) == 0;
  }
  ~ScratchMount() {
    if (mounted_) umount2(dir_.Path().c_str(), MNT_DETACH);
  }
  bool Mounted() const { return mounted_; }
  bool MakeReadOnly() {
    return mount(nullptr, dir_.Path().c_str(), nullptr, MS_REMOUNT | MS_RDONLY, nullptr) == 0;
  }
  const TempDir& Dir() const { return dir_; }

 private:
  TempDir dir_;
  bool mounted_ = false;
};

TEST_F(HostFiles, AFullDiskStopsAWriteShortWithoutAnError) {
  ScratchMount disk("size=64k");
  if (!disk.Mounted()) GTEST_SKIP() << "cannot mount a small file system here";
  DriveSetting drive('D', disk.Dir().Path().string());
  FileHandle handle = NoFile;
  ASSERT_EQ(files_.Create("D:\\NEWUSER.LST", handle), DosOk);
  const std::string records(100 * 1000, 'r');
  std::size_t moved = 0;
  EXPECT_EQ(files_.Write(handle, records.data(), 1000, 100, moved), DosOk);
  EXPECT_GT(moved, 0u);
  EXPECT_LT(moved, 100u);
  // The torn record is not left behind, and the next write moves nothing.
  EXPECT_EQ(std::filesystem::file_size(disk.Dir() / "NEWUSER.LST"), moved * 1000);
  std::size_t more = 99;
  EXPECT_EQ(files_.Write(handle, records.data(), 1000, 1, more), DosOk);
  EXPECT_EQ(more, 0u);
  EXPECT_EQ(std::filesystem::file_size(disk.Dir() / "NEWUSER.LST"), moved * 1000);
  EXPECT_EQ(files_.Close(handle), DosOk);
}

TEST_F(HostFiles, ACopyThatDoesNotFitFailsAndLeavesNothingBehind) {
  ScratchMount disk("size=64k");
  if (!disk.Mounted()) GTEST_SKIP() << "cannot mount a small file system here";
  DriveSetting drive('D', disk.Dir().Path().string());
  WriteFile(dir_ / "USER.LST", std::string(100 * 1000, 'r'));
  WriteFile(disk.Dir() / "USER.BAK", "older");
  EXPECT_EQ(files_.Copy("C:\\USER.LST", "D:\\USER.BAK"), DosDiskWriteError);
  EXPECT_EQ(EntriesOf(disk.Dir().Path()), std::vector<std::string>{"USER.BAK"});
  EXPECT_EQ(ReadFile(disk.Dir() / "USER.BAK"), "older");
}

TEST_F(HostFiles, AReadOnlyFileSystemIsWriteProtected) {
  ScratchMount disk("size=64k");
  if (!disk.Mounted()) GTEST_SKIP() << "cannot mount a small file system here";
  DriveSetting drive('D', disk.Dir().Path().string());
  WriteFile(disk.Dir() / "USER.LST", "records");
  ASSERT_TRUE(disk.MakeReadOnly());
  FileHandle handle = NoFile;
  EXPECT_EQ(files_.Create("D:\\NEWUSER.LST", handle), DosWriteProtected);
  EXPECT_EQ(files_.Open("D:\\USER.LST", ReadWriteCompatible, handle), DosWriteProtected);
  EXPECT_EQ(files_.Rename("D:\\USER.LST", "D:\\USER.BAK"), DosWriteProtected);
  EXPECT_EQ(files_.Delete("D:\\USER.LST"), DosWriteProtected);
  ASSERT_EQ(files_.Open("D:\\USER.LST", ReadDenyNone, handle), DosOk);
  EXPECT_EQ(files_.Close(handle), DosOk);
}

}  // namespace
}  // namespace host::files::posix
