#include "host/files/file_service.h"

#include <windows.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/child_process.h"
#include "support/permissions.h"
#include "support/temp_dir.h"

namespace host::files::windows {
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
constexpr std::uint8_t WriteDenyNone = 0x41;

class WindowsFiles : public ::testing::Test {
 protected:
  ~WindowsFiles() override {
    if (root_ != NoDirectory) files_.CloseDirectory(root_);
  }
  // The drive's root, opened once for the test.
  DirectoryHandle Root() {
    if (root_ == NoDirectory && files_.OpenDirectoryOf("C:\\USER.LST", root_) != DosOk)
      ADD_FAILURE() << "cannot open C:\\";
    return root_;
  }

  FileService& files_ = PlatformFiles();
  TempDir dir_;
  DriveSetting c_{'C', dir_.Path().string()};
  DirectoryHandle root_ = NoDirectory;
};

TEST_F(WindowsFiles, ReadsWholeRecordsAndLeavesTheFragmentUncounted) {
  WriteFile(dir_ / "user.lst", "AAAABBBBccc");
  FileHandle handle = NoFile;
  ASSERT_EQ(files_.Open("C:\\USER.LST", ReadDenyNone, handle), DosOk);
  char buffer[21] = {};
  std::size_t moved = 99;
  EXPECT_EQ(files_.Read(handle, buffer, 4, 5, moved), DosOk);
  EXPECT_EQ(moved, 2u);
  EXPECT_EQ(std::string(buffer, 8), "AAAABBBB");
  EXPECT_EQ(files_.Read(handle, buffer, 4, 5, moved), DosOk);
  EXPECT_EQ(moved, 0u);
  EXPECT_EQ(files_.Close(handle), DosOk);
}

TEST_F(WindowsFiles, CreateMakesANewFileAndRefusesOneThatIsThere) {
  FileHandle handle = NoFile;
  ASSERT_EQ(files_.CreateIn(Root(), "NEWUSER.LST", handle), DosOk);
  std::size_t moved = 0;
  EXPECT_EQ(files_.Write(handle, "112233", 2, 3, moved), DosOk);
  EXPECT_EQ(moved, 3u);
  EXPECT_EQ(files_.Read(handle, nullptr, 2, 0, moved), DosOk);
  EXPECT_EQ(files_.Flush(handle), DosOk);
  // Nobody else opens it while it is written.
  FileHandle other = NoFile;
  EXPECT_EQ(files_.Open("C:\\NEWUSER.LST", ReadDenyNone, other), DosSharingViolation);
  EXPECT_EQ(files_.Close(handle), DosOk);
  EXPECT_EQ(ReadFile(dir_ / "NEWUSER.LST"), "112233");
  EXPECT_EQ(files_.CreateIn(Root(), "newuser.lst", handle), DosAccessDenied);
  EXPECT_EQ(ReadFile(dir_ / "NEWUSER.LST"), "112233");
  EXPECT_EQ(EntriesOf(dir_.Path()), std::vector<std::string>{"NEWUSER.LST"});
}

// A new file is open to its maker alone (and to the system, which Wine
// lists on every file), whatever its directory would give it, until it
// is given exactly the permissions of the file it is to replace.
TEST_F(WindowsFiles, ANewFileIsOpenToItsMakerAloneUntilItGetsTheOldOnesPermissions) {
  const std::string account = testsupport::AccountSid();
  ASSERT_FALSE(account.empty());
  struct Case {
    const char* name;
    const char* dacl;
  } const cases[] = {
      {"everyone may read and write it", "D:P(A;;FA;;;ME)(A;;FRFW;;;WD)"},
      {"its owner may only read it", "D:P(A;;FR;;;ME)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string old = dir_ / "USER.LST";
    WriteFile(old, "records");
    ASSERT_TRUE(testsupport::SetDacl(old, c.dacl));
    const std::string wanted = testsupport::PermissionsOf(old);
    FileHandle from = NoFile, to = NoFile;
    ASSERT_EQ(files_.OpenIn(Root(), "USER.LST", ReadDenyNone, from), DosOk);
    ASSERT_EQ(files_.CreateIn(Root(), "NEWUSER.LST", to), DosOk);
    const std::vector<std::string> grantees = testsupport::GranteesOf(dir_ / "NEWUSER.LST");
    EXPECT_EQ(std::count(grantees.begin(), grantees.end(), account), 1);
    for (const std::string& grantee : grantees) EXPECT_TRUE(grantee == account || grantee == "S-1-5-18") << grantee;
    EXPECT_EQ(files_.CopyPermissions(from, to), DosOk);
    EXPECT_EQ(testsupport::PermissionsOf(dir_ / "NEWUSER.LST"), wanted);
    EXPECT_NE(testsupport::PermissionsOf(dir_ / "NEWUSER.LST"), testsupport::Missing);
    EXPECT_EQ(files_.Close(from), DosOk);
    EXPECT_EQ(files_.Close(to), DosOk);
    // Open to the test again, so that the next case and the clean-up can
    // remove them.
    for (const char* entry : {"USER.LST", "NEWUSER.LST"}) {
      ASSERT_TRUE(testsupport::SetDacl(dir_ / entry, "D:P(A;;FA;;;ME)"));
      ASSERT_EQ(files_.DeleteIn(Root(), entry), DosOk);
    }
  }
}

// A directory or a device under the name is no file of records.
TEST_F(WindowsFiles, OpenInADirectoryRefusesAllButARegularFile) {
  std::filesystem::create_directory(dir_ / "DATA");
  FileHandle handle = 42;
  const Outcome refused = files_.OpenIn(Root(), "DATA", ReadDenyNone, handle);
  EXPECT_EQ(refused, DosAccessDenied);
  EXPECT_EQ(Explained(refused), (dir_ / "DATA") + ": a directory, not a regular file");
  EXPECT_EQ(files_.OpenIn(Root(), "NUL", ReadDenyNone, handle), DosAccessDenied);
  EXPECT_EQ(files_.OpenIn(Root(), "MISSING", ReadDenyNone, handle), DosFileNotFound);
  EXPECT_EQ(handle, NoFile);
}

// The system's own words for a Win32 error code, as FormatMessage gives
// them, without the line end and the full stop.
std::string SystemWords(DWORD code) {
  char text[512] = {};
  std::string words(text, FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, code,
                                         0, text, sizeof text, nullptr));
  while (!words.empty() && std::string_view("\r\n .").find(words.back()) != std::string_view::npos) words.pop_back();
  return words;
}

// Each failure as its DOS error, and for the log the file as this
// machine names it ("@" is the test's directory, drive C:) and why: the
// system's words for the Win32 code, or the service's own.
TEST_F(WindowsFiles, ReportsEachFailureAsItsDosErrorAndSaysWhyOnWhichFile) {
  WriteFile(dir_ / "USER.LST", "record");
  std::filesystem::create_directory(dir_ / "DATA");
  const DriveSetting unset('Q', "");
  struct Case {
    std::string name;
    std::uint8_t mode;
    DosError error;
    std::string file;
    std::string reason;  // empty: the system's words for `code`
    DWORD code;
  } const cases[] = {
      {"C:\\MISSING.LST", ReadWriteCompatible, DosFileNotFound, "@\\MISSING.LST", "", ERROR_FILE_NOT_FOUND},
      {"C:\\MISSING\\USER.LST", ReadWriteCompatible, DosPathNotFound, "@\\MISSING\\USER.LST", "",
       ERROR_PATH_NOT_FOUND},
      {"C:\\DATA", ReadDenyNone, DosAccessDenied, "@\\DATA", "", ERROR_ACCESS_DENIED},
      {"C:\\DATA\\", ReadDenyNone, DosPathNotFound, "@\\DATA", "a directory, not a file", 0},
      {"C:\\DATA\\..", ReadDenyNone, DosPathNotFound, "@", "a directory, not a file", 0},
      // A device under a file's name is no file of records.
      {"C:\\NUL", ReadDenyNone, DosAccessDenied, "@\\NUL", "a device, not a regular file", 0},
      {"C:\\USER.LST", 0x03, DosInvalidAccessCode, "C:\\USER.LST", "invalid open mode", 0},
      {"C:\\USER.LST", 0x52, DosInvalidAccessCode, "C:\\USER.LST", "invalid open mode", 0},
      {"", ReadDenyNone, DosFileNotFound, "", "an empty name", 0},
      {std::string("C:\\USER.LST\0", 12), ReadDenyNone, DosPathNotFound, "C:\\USER.LST",
       "the name holds a NUL character", 0},
      // A drive with no setting that the machine does not have either.
      {"Q:\\USER.LST", ReadDenyNone, DosPathNotFound, "Q:\\USER.LST",
       "Q: is not mapped; set VEXTINT_DRIVE_Q to the directory that holds drive Q", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FileHandle handle = 42;
    const Outcome opened = files_.Open(c.name, c.mode, handle);
    EXPECT_EQ(opened, c.error);
    EXPECT_EQ(handle, NoFile);
    std::string file = c.file;
    if (file.starts_with('@')) file.replace(0, 1, dir_.Path().string());
    EXPECT_EQ(opened.why.file, file);
    EXPECT_EQ(opened.why.reason, c.reason.empty() ? SystemWords(c.code) : c.reason);
  }
}

TEST_F(WindowsFiles, RefusesWhatTheHandleWasNotOpenedFor) {
  WriteFile(dir_ / "USER.LST", "recordrecord");
  FileHandle reading = NoFile, writing = NoFile;
  ASSERT_EQ(files_.Open("C:\\USER.LST", ReadDenyNone, reading), DosOk);
  ASSERT_EQ(files_.Open("C:\\USER.LST", WriteDenyNone, writing), DosOk);
  // Numbered as DOS numbers its handles, after the five standard ones.
  EXPECT_EQ(reading, 5);
  EXPECT_EQ(writing, 6);
  char buffer[6];
  std::size_t moved = 0;
  EXPECT_EQ(files_.Write(reading, "xxxxxx", 6, 1, moved), DosAccessDenied);
  EXPECT_EQ(files_.Read(writing, buffer, 6, 1, moved), DosAccessDenied);
  EXPECT_EQ(files_.Close(reading), DosOk);
  EXPECT_EQ(files_.Close(reading), DosInvalidHandle);
  EXPECT_EQ(files_.Read(reading, buffer, 6, 1, moved), DosInvalidHandle);
  EXPECT_EQ(files_.Close(0), DosInvalidHandle);
  EXPECT_EQ(files_.Close(NoFile), DosInvalidHandle);
  EXPECT_EQ(files_.Close(writing), DosOk);
  EXPECT_EQ(ReadFile(dir_ / "USER.LST"), "recordrecord");
}

// The sharing belongs to the open: a holder in this process meets a
// second open as another process would.
TEST_F(WindowsFiles, SharingModesRefuseTheOpensTheyExclude) {
  WriteFile(dir_ / "USER.LST", "record");
  struct Case {
    std::uint8_t held, asked;
    DosError error;
  } const cases[] = {
      {ReadWriteCompatible, ReadWriteCompatible, DosSharingViolation},
      {ReadWriteCompatible, ReadDenyWrite, DosSharingViolation},
      // Compatibility lets others read, as deny write does.
      {ReadWriteCompatible, ReadDenyNone, DosOk},
      {WriteDenyAll, ReadDenyNone, DosSharingViolation},
      {ReadDenyWrite, ReadDenyWrite, DosOk},
      {ReadDenyWrite, ReadWriteCompatible, DosSharingViolation},
      {ReadDenyNone, ReadWriteCompatible, DosOk},
      {ReadDenyNone, WriteDenyNone, DosOk},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << "held " << int(c.held) << ", asked " << int(c.asked));
    FileHandle held = NoFile, asked = NoFile;
    ASSERT_EQ(files_.Open("C:\\USER.LST", c.held, held), DosOk);
    EXPECT_EQ(files_.Open("C:\\USER.LST", c.asked, asked), c.error);
    if (asked != NoFile) {
      EXPECT_EQ(files_.Close(asked), DosOk);
    }
    EXPECT_EQ(files_.Close(held), DosOk);
  }
  // A file held for writing is held against every other writer, and no
  // opener breaks that hold.
  FileHandle held = NoFile;
  bool holds = false, broken = true;
  ASSERT_EQ(files_.OpenIn(Root(), "USER.LST", ReadWriteCompatible, held), DosOk);
  EXPECT_EQ(files_.HoldAgainstOpeners(held, holds), DosOk);
  EXPECT_TRUE(holds);
  FileHandle other = NoFile;
  EXPECT_EQ(files_.Open("C:\\USER.LST", WriteDenyNone, other), DosSharingViolation);
  EXPECT_EQ(files_.HoldBroken(held, broken), DosOk);
  EXPECT_FALSE(broken);
  EXPECT_EQ(files_.Close(held), DosOk);
  EXPECT_EQ(ReadFile(dir_ / "USER.LST"), "record");
}

// Another process holds the file, in the mode "MODE NAME" gives, until
// the test lets it go.
int HoldFile(const std::string& modeAndName) {
  const std::size_t blank = modeAndName.find(' ');
  const auto mode = static_cast<std::uint8_t>(std::stoi(modeAndName.substr(0, blank)));
  FileHandle handle = NoFile;
  if (PlatformFiles().Open(modeAndName.substr(blank + 1), mode, handle) != DosOk) return 1;
  testsupport::WaitForParent();
  return PlatformFiles().Close(handle) == DosOk ? 0 : 2;
}
const testsupport::ChildTaskNamed holdFile("HoldFile", HoldFile);

TEST_F(WindowsFiles, AnotherProcessHoldingTheFileRefusesTheOpensItsModeExcludes) {
  WriteFile(dir_ / "USER.LST", "record");
  {
    testsupport::HeldChild holder("HoldFile", std::to_string(ReadWriteCompatible) + " C:\\USER.LST");
    ASSERT_TRUE(holder.Held());
    FileHandle handle = NoFile;
    EXPECT_EQ(files_.Open("C:\\USER.LST", ReadWriteCompatible, handle), DosSharingViolation);
    EXPECT_EQ(files_.OpenIn(Root(), "USER.LST", ReadWriteCompatible, handle), DosSharingViolation);
    ASSERT_EQ(files_.Open("C:\\USER.LST", ReadDenyNone, handle), DosOk);
    EXPECT_EQ(files_.Close(handle), DosOk);
    EXPECT_EQ(holder.Finish().exitCode, 0);
  }
  // Once the holder has gone the file is free again.
  FileHandle handle = NoFile;
  EXPECT_EQ(files_.Open("C:\\USER.LST", ReadWriteCompatible, handle), DosOk);
  EXPECT_EQ(files_.Close(handle), DosOk);
  EXPECT_EQ(ReadFile(dir_ / "USER.LST"), "record");
}

// The rotation's steps while the run still holds USER.LST, as the pass
// makes them: the backup as a second name or a copy, and the new file in
// USER.LST's place.
TEST_F(WindowsFiles, RotatesUserFilesWhileTheOldOneIsHeld) {
  WriteFile(dir_ / "USER.LST", "old records");
  WriteFile(dir_ / "NEWUSER.LST", "new records");
  WriteFile(dir_ / "USER.BAK", "an older backup");
  ASSERT_TRUE(testsupport::GiveUncommonPermissions(dir_ / "USER.LST"));
  const std::string permissions = testsupport::PermissionsOf(dir_ / "USER.LST");
  FileHandle held = NoFile;
  ASSERT_EQ(files_.OpenIn(Root(), "USER.LST", ReadWriteCompatible, held), DosOk);
  char buffer[11] = {};
  std::size_t moved = 0;
  EXPECT_EQ(files_.Read(held, buffer, 11, 1, moved), DosOk);
  EXPECT_EQ(files_.DeleteIn(Root(), "USER.BAK"), DosOk);
  EXPECT_EQ(files_.LinkIn(Root(), "USER.LST", "USER.BAK"), DosOk);
  // The copy reads the held file from its start.
  EXPECT_EQ(files_.CopyIn(Root(), held, "COPY.BAK"), DosOk);
  // Windows cannot exchange the names; the pass then renames.
  EXPECT_EQ(files_.ExchangeIn(Root(), "NEWUSER.LST", "USER.LST"), DosInvalidFunction);
  EXPECT_EQ(files_.RenameIn(Root(), "NEWUSER.LST", "USER.LST"), DosOk);
  EXPECT_EQ(files_.FlushDirectory(Root()), DosOk);
  // The held handle still reads the old file, now only USER.BAK.
  EXPECT_EQ(files_.CopyIn(Root(), held, "AGAIN.BAK"), DosOk);
  EXPECT_EQ(ReadFile(dir_ / "AGAIN.BAK"), "old records");
  ASSERT_EQ(files_.DeleteIn(Root(), "AGAIN.BAK"), DosOk);
  EXPECT_EQ(std::string(buffer, 11), "old records");
  EXPECT_EQ(files_.Close(held), DosOk);
  EXPECT_EQ(ReadFile(dir_ / "USER.LST"), "new records");
  EXPECT_EQ(ReadFile(dir_ / "USER.BAK"), "old records");
  EXPECT_EQ(ReadFile(dir_ / "COPY.BAK"), "old records");
  EXPECT_EQ(testsupport::PermissionsOf(dir_ / "COPY.BAK"), permissions);
  EXPECT_EQ(EntriesOf(dir_.Path()), (std::vector<std::string>{"COPY.BAK", "USER.BAK", "USER.LST"}));
}

// Another program's own open, as a host program makes it: reading and
// writing shared, deletion not.
class HostOpen {
 public:
  explicit HostOpen(const std::string& path, DWORD access = GENERIC_READ,
                    DWORD share = FILE_SHARE_READ | FILE_SHARE_WRITE)
      : handle_(CreateFileA(path.c_str(), access, share, nullptr, OPEN_EXISTING, 0, nullptr)) {}
  ~HostOpen() {
    if (Opened()) CloseHandle(handle_);
  }
  HostOpen(const HostOpen&) = delete;
  HostOpen& operator=(const HostOpen&) = delete;
  bool Opened() const { return handle_ != INVALID_HANDLE_VALUE; }

 private:
  HANDLE handle_;
};

// The rotation replaces USER.LST by name while the run holds it, which a
// program that holds the file without sharing its deletion would refuse:
// such a program refuses the run's open instead, before anything changes.
TEST_F(WindowsFiles, AProgramHoldingTheFileWithoutSharingItsDeletionRefusesEveryOpenThatMayWrite) {
  WriteFile(dir_ / "USER.LST", "record");
  const HostOpen host(dir_ / "USER.LST");
  ASSERT_TRUE(host.Opened());
  FileHandle handle = NoFile;
  EXPECT_EQ(files_.Open("C:\\USER.LST", ReadWriteCompatible, handle), DosSharingViolation);
  EXPECT_EQ(files_.OpenIn(Root(), "USER.LST", WriteDenyNone, handle), DosSharingViolation);
  ASSERT_EQ(files_.Open("C:\\USER.LST", ReadDenyNone, handle), DosOk);
  EXPECT_EQ(files_.Close(handle), DosOk);
}

TEST_F(WindowsFiles, RenameOverAFileAProgramHoldsFailsAndChangesNothing) {
  WriteFile(dir_ / "USER.LST", "old records");
  WriteFile(dir_ / "NEWUSER.LST", "new records");
  {
    const HostOpen host(dir_ / "USER.LST");
    ASSERT_TRUE(host.Opened());
    EXPECT_EQ(files_.RenameIn(Root(), "NEWUSER.LST", "USER.LST"), DosAccessDenied);
  }
  EXPECT_EQ(ReadFile(dir_ / "USER.LST"), "old records");
  EXPECT_EQ(ReadFile(dir_ / "NEWUSER.LST"), "new records");
}

TEST_F(WindowsFiles, RenamesOntoAFreeNameAndFailsOnAMissingOne) {
  WriteFile(dir_ / "NEWUSER.LST", "new records");
  EXPECT_EQ(files_.RenameIn(Root(), "NEWUSER.LST", "USER.LST"), DosOk);
  EXPECT_EQ(files_.RenameIn(Root(), "NEWUSER.LST", "USER.LST"), DosFileNotFound);
  EXPECT_EQ(files_.LinkIn(Root(), "MISSING", "OTHER"), DosFileNotFound);
  EXPECT_EQ(files_.DeleteIn(Root(), "MISSING"), DosFileNotFound);
  EXPECT_EQ(ReadFile(dir_ / "USER.LST"), "new records");
  EXPECT_EQ(EntriesOf(dir_.Path()), std::vector<std::string>{"USER.LST"});
}

// Only names of the service's own temporaries go.
TEST_F(WindowsFiles, RemovesWhatAStoppedRunLeftUnderItsTemporaryNamesAndNothingElse) {
  for (const char* name : {".vextint-copy.123.0", ".vextint-copy.9.17", ".vextint-copy.x.1", "USER.LST"})
    WriteFile(dir_ / name, "x");
  files_.RemoveLeftoversIn(Root());
  EXPECT_EQ(EntriesOf(dir_.Path()), (std::vector<std::string>{".vextint-copy.x.1", "USER.LST"}));
}

TEST_F(WindowsFiles, ADriveWithoutASettingIsThatDrive) {
  WriteFile(dir_ / "HOST/STATUS.DAT", "status");
  const std::string native = (dir_.Path() / "host" / "status.dat").string();
  const DriveSetting unset(native[0], "");
  FileHandle handle = NoFile;
  ASSERT_EQ(files_.Open(native, ReadDenyNone, handle), DosOk) << native;
  EXPECT_EQ(files_.Close(handle), DosOk);
}

TEST_F(WindowsFiles, ParentOfAMappedDrivesRootIsTheRoot) {
  WriteFile(dir_ / "HOST/STATUS.DAT", "status");
  FileHandle handle = NoFile;
  ASSERT_EQ(files_.Open("C:\\..\\..\\HOST\\STATUS.DAT", ReadDenyNone, handle), DosOk);
  EXPECT_EQ(files_.Close(handle), DosOk);
}

}  // namespace
}  // namespace host::files::windows
