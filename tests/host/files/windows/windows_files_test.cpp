// The file layer on its Windows system calls, in what only they do:
// sharing modes that bind every opener, security descriptors, devices
// under a file's name, a replacement of a file another program holds, and
// the names Windows takes as its own: a drive letter without a setting or
// as one, network shares, \\?\ and \\.\. What every platform promises is
// file_service_test's.

#include "host/files/file_service.h"

#include <windows.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/files_on_drive.h"
#include "support/permissions.h"

namespace host::files::windows {
namespace {

using testsupport::DriveSetting;
using testsupport::EntriesOf;
using testsupport::ReadDenyNone;
using testsupport::ReadFile;
using testsupport::ReadWriteCompatible;
using testsupport::WriteDenyAll;
using testsupport::WriteDenyNone;
using testsupport::WriteFile;

using WindowsFiles = testsupport::FilesOnDriveC;

// Windows never exchanges two names, so no exchange is ever noted on the
// disk: the note is refused as the exchange itself is, and nothing is
// written, in the instant before USER.LST is closed for the rename.
TEST_F(WindowsFiles, NotesNoExchangeItCanNeverMake) {
  WriteFile(dir_ / "USER.LST", "old records");
  FileHandle held = NoFile, made = NoFile;
  ASSERT_EQ(files_.OpenIn(Root(), "USER.LST", ReadWriteCompatible, held), DosOk);
  ASSERT_EQ(files_.CreateProvisionalIn(Root(), "NEWUSER.LST", made), DosOk);
  EXPECT_EQ(files_.Close(made), DosOk);
  EXPECT_EQ(files_.NoteExchangeIn(Root(), "NEWUSER.LST", held), DosInvalidFunction);
  EXPECT_EQ(files_.ExchangeIn(Root(), "NEWUSER.LST", "USER.LST"), DosInvalidFunction);
  EXPECT_EQ(EntriesOf(dir_.Path()), (std::vector<std::string>{"NEWUSER.LST", "USER.LST"}));
  EXPECT_EQ(files_.Close(held), DosOk);
}

// Nobody else opens a new file while it is written, not even to read it.
TEST_F(WindowsFiles, ANewFileIsHeldWithoutSharingUntilItIsClosed) {
  FileHandle handle = NoFile;
  ASSERT_EQ(files_.CreateIn(Root(), "NEWUSER.LST", handle), DosOk);
  FileHandle other = NoFile;
  EXPECT_EQ(files_.Open("C:\\NEWUSER.LST", ReadDenyNone, other), DosSharingViolation);
  EXPECT_EQ(files_.Close(handle), DosOk);
  ASSERT_EQ(files_.Open("C:\\NEWUSER.LST", ReadDenyNone, other), DosOk);
  EXPECT_EQ(files_.Close(other), DosOk);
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

// A device under the name (Windows finds NUL in every directory) is no
// file of records.
TEST_F(WindowsFiles, OpenInADirectoryRefusesADevice) {
  FileHandle handle = 42;
  const Outcome refused = files_.OpenIn(Root(), "NUL", ReadDenyNone, handle);
  EXPECT_EQ(refused, DosAccessDenied);
  EXPECT_EQ(refused.why.reason, "a device, not a regular file");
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

// Each failure the system reports as its DOS error, and for the log the
// file as this machine names it ("@" is the test's directory, drive C:)
// and why: the system's words for the Win32 code, or the layer's own for
// a device.
TEST_F(WindowsFiles, ReportsEachFailureAsItsDosErrorAndSaysWhyOnWhichFile) {
  WriteFile(dir_ / "USER.LST", "record");
  std::filesystem::create_directory(dir_ / "DATA");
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
      // A device under a file's name is no file of records.
      {"C:\\NUL", ReadDenyNone, DosAccessDenied, "@\\NUL", "a device, not a regular file", 0},
      // A device's name as a directory is refused before anything is
      // opened, and so are the names of devices and volumes.
      {"C:\\COM1\\USER.LST", ReadDenyNone, DosPathNotFound, "@\\COM1", "a device, not a directory", 0},
      {"C:\\DATA\\con.dat\\", ReadDenyNone, DosPathNotFound, "@\\DATA\\con.dat", "a device, not a directory", 0},
      {"\\\\.\\NUL", ReadDenyNone, DosPathNotFound, "\\\\.\\NUL", "a name of a device or a volume, not of a file", 0},
      {"\\\\SERVER", ReadDenyNone, DosPathNotFound, "\\\\SERVER",
       "a network name needs a server and a share: \\\\SERVER\\SHARE", 0},
      // A server alone as the directory of STATUS.DAT makes the file's
      // name the share.
      {"\\\\SERVER\\STATUS.DAT", ReadDenyNone, DosPathNotFound, "\\\\SERVER\\STATUS.DAT",
       "a network name needs a server and a share before the file's name: \\\\SERVER\\SHARE\\NAME", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Outcome opened = FailedOpen(c.name, c.mode);
    EXPECT_EQ(opened, c.error);
    std::string file = c.file;
    if (file.starts_with('@')) file.replace(0, 1, dir_.Path().string());
    EXPECT_EQ(opened.why.file, file);
    EXPECT_EQ(opened.why.reason, c.reason.empty() ? SystemWords(c.code) : c.reason);
  }
}

// The sharing belongs to the open: a holder in this process meets a
// second open as another process would.
// A sharing mode binds every opener, one that asks for no sharing of its
// own too: a reader that shares everything is still refused a file held
// without sharing.
TEST_F(WindowsFiles, SharingModesRefuseEvenAReaderThatDeniesNothing) {
  WriteFile(dir_ / "USER.LST", "record");
  FileHandle held = NoFile, asked = NoFile;
  ASSERT_EQ(files_.Open("C:\\USER.LST", WriteDenyAll, held), DosOk);
  EXPECT_EQ(files_.Open("C:\\USER.LST", ReadDenyNone, asked), DosSharingViolation);
  EXPECT_EQ(files_.Close(held), DosOk);
  // A file held for writing is held against every other writer, and no
  // opener breaks that hold.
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

// The file's contents as read through the service, or why not.
std::string ContentsOf(FileService& files, const std::string& dosName) {
  FileHandle handle = NoFile;
  const Outcome opened = files.Open(dosName, ReadDenyNone, handle);
  if (opened) return Explained(opened);
  char buffer[64] = {};
  std::size_t moved = 0;
  files.Read(handle, buffer, 1, sizeof buffer, moved);
  files.Close(handle);
  return std::string(buffer, moved);
}

// A drive's name without a setting, and one that Windows takes without
// taking it apart, whose drive no setting maps.
TEST_F(WindowsFiles, ADriveWithoutASettingIsThatDrive) {
  WriteFile(dir_ / "HOST/STATUS.DAT", "status");
  const std::string native = (dir_.Path() / "host" / "status.dat").string();
  const DriveSetting unset(native[0], "");
  EXPECT_EQ(ContentsOf(files_, native), "status") << native;
  EXPECT_EQ(ContentsOf(files_, "\\\\?\\" + native), "status") << native;
  const DriveSetting elsewhere(native[0], (dir_.Path() / "HOST").string());
  EXPECT_EQ(ContentsOf(files_, "\\\\?\\" + native), "status") << native;
}

// The working directory, for the test's time.
class WorkingDirectory {
 public:
  explicit WorkingDirectory(const std::filesystem::path& path) : saved_(std::filesystem::current_path()) {
    std::filesystem::current_path(path);
  }
  ~WorkingDirectory() { std::filesystem::current_path(saved_); }
  WorkingDirectory(const WorkingDirectory&) = delete;
  WorkingDirectory& operator=(const WorkingDirectory&) = delete;

 private:
  std::filesystem::path saved_;
};

// A setting that is a drive letter means that drive's root. A copy of
// the host tree beneath the drive's current directory is where a name
// relative to it would lead.
TEST_F(WindowsFiles, ADriveMappedToADriveLetterIsThatDrivesRoot) {
  const std::string native = dir_.Path().string();
  const std::string beneathRoot = native.substr(3);
  WriteFile(dir_ / "HOST/STATUS.DAT", "host");
  const std::filesystem::path copy = dir_.Path() / "copy";
  WriteFile((copy / beneathRoot / "HOST/STATUS.DAT").string(), "copy");
  const WorkingDirectory inCopy(copy);
  for (const std::string& setting : {native.substr(0, 2), native.substr(0, 3), native.substr(0, 2) + beneathRoot}) {
    SCOPED_TRACE(setting);
    const DriveSetting x('X', setting);
    const std::string rest = setting.size() > 3 ? "" : "\\" + beneathRoot;
    EXPECT_EQ(ContentsOf(files_, "X:" + rest + "\\HOST\\STATUS.DAT"), "host");
  }
}

// A server that Wine reaches: its folder in the prefix's dosdevices\unc,
// where Wine looks up \\SERVER\SHARE, removed when the test ends.
class WineServer {
 public:
  WineServer() {
    const char* prefix = std::getenv("WINEPREFIX");
    if (prefix == nullptr) return;
    std::string unix = std::string(prefix) + "/dosdevices/unc/vextint-" + std::to_string(GetCurrentProcessId());
    std::replace(unix.begin(), unix.end(), '/', '\\');
    folder_ = "Z:" + unix;
    std::filesystem::create_directories(folder_);
  }
  ~WineServer() {
    std::error_code ignored;
    if (!folder_.empty()) std::filesystem::remove_all(folder_, ignored);
  }
  WineServer(const WineServer&) = delete;
  WineServer& operator=(const WineServer&) = delete;

  std::string Name() const { return folder_.filename().string(); }
  std::filesystem::path Share() const { return folder_ / "share"; }

 private:
  std::filesystem::path folder_;
};

// A network name is the share, in any case, also as the user directory
// is opened from STATUS.DAT's text; never the local path that the same
// text with its separators merged would be. A server that is not there
// is a path not found.
TEST_F(WindowsFiles, ANetworkNameReachesTheShareAndNeverALocalPath) {
  const WineServer server;
  ASSERT_FALSE(server.Name().empty()) << "not under Wine";
  WriteFile((server.Share() / "HOST/STATUS.DAT").string(), "share");
  WriteFile((server.Share() / "HOST/DATA/USER.LST").string(), "users");
  const WorkingDirectory onDriveC(dir_.Path());
  const std::string local = dir_.Path().root_path().string() + server.Name();
  WriteFile(local + "\\share\\HOST\\STATUS.DAT", "local");
  const std::string share = "\\\\" + server.Name() + "\\SHARE";
  EXPECT_EQ(ContentsOf(files_, share + "\\HOST\\STATUS.DAT"), "share");
  EXPECT_EQ(ContentsOf(files_, "//" + server.Name() + "/share/host/status.dat"), "share");
  EXPECT_EQ(ContentsOf(files_, "\\\\?\\UNC\\" + server.Name() + "\\share\\HOST\\STATUS.DAT"), "share");
  DirectoryHandle data = NoDirectory;
  ASSERT_EQ(files_.OpenDirectoryOf(share + "\\HOST\\DATA\\USER.LST", data), DosOk);
  FileHandle handle = NoFile;
  ASSERT_EQ(files_.OpenIn(data, "USER.LST", ReadDenyNone, handle), DosOk);
  EXPECT_EQ(files_.HostPathOf(handle), share + "\\HOST\\DATA\\USER.LST");
  EXPECT_EQ(files_.Close(handle), DosOk);
  EXPECT_EQ(files_.CloseDirectory(data), DosOk);
  EXPECT_EQ(ContentsOf(files_, "\\\\" + server.Name() + "-none\\share\\HOST\\STATUS.DAT"),
            "\\\\" + server.Name() + "-none\\share\\HOST\\STATUS.DAT: " + SystemWords(ERROR_PATH_NOT_FOUND));
  std::filesystem::remove_all(local);
}

// A name on one of the machine's own drives whose folders are not there
// says which setting would have led to an emulator's drive; a file
// missing from a folder that is there is plainly missing, and says only
// the system's words.
TEST_F(WindowsFiles, ANameThatLeadsNowhereOnTheMachinesOwnDriveSaysWhichSettingLeadsToAnEmulatorsDrive) {
  std::filesystem::create_directories(dir_.Path() / "HOST" / "DATA");
  const std::string native = dir_.Path().string();
  const DriveSetting unset(native[0], "");
  const std::string hint = std::string("; if ") + native[0] + ": is an emulator's drive, set VEXTINT_DRIVE_" +
                           native[0] + " to the folder that holds it";
  FileHandle handle = NoFile;
  Outcome outcome = files_.Open(native + "\\NOHOST\\STATUS.DAT", ReadDenyNone, handle);
  EXPECT_EQ(outcome, DosPathNotFound);
  EXPECT_EQ(outcome.why.reason, SystemWords(ERROR_PATH_NOT_FOUND) + hint);
  outcome = files_.Open(native + "\\HOST\\STATUS.DAT", ReadDenyNone, handle);
  EXPECT_EQ(outcome, DosFileNotFound);
  EXPECT_EQ(outcome.why.reason, SystemWords(ERROR_FILE_NOT_FOUND));
  DirectoryHandle directory = NoDirectory;
  outcome = files_.OpenDirectoryOf(native + "\\HOST\\NODATA\\USER.LST", directory);
  EXPECT_EQ(outcome, DosPathNotFound);
  EXPECT_TRUE(outcome.why.reason.ends_with(hint)) << outcome.why.reason;
  ASSERT_EQ(files_.OpenDirectoryOf(native + "\\HOST\\DATA\\USER.LST", directory), DosOk);
  outcome = files_.OpenIn(directory, "USER.LST", ReadWriteCompatible, handle);
  EXPECT_EQ(outcome, DosFileNotFound);
  EXPECT_EQ(outcome.why.reason, SystemWords(ERROR_FILE_NOT_FOUND));
  EXPECT_EQ(files_.CloseDirectory(directory), DosOk);
}

}  // namespace
}  // namespace host::files::windows
