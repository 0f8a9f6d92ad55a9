// The file layer on its POSIX system calls, in what only they do: links
// and FIFOs under a name, case matched against the entries, locks on the
// directory, a file renamed over while it is held, leases, owners and
// access lists, and the host's limits. What every platform promises is
// file_service_test's.

#include "host/files/file_service.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/xattr.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "host/terminal/terminal.h"
#include "support/failing_listing.h"
#include "support/files_on_drive.h"
#include "support/kept_open.h"
#include "support/other_processes.h"

namespace host::files::posix {
namespace {

using testsupport::DriveSetting;
using testsupport::EntriesOf;
using testsupport::ReadDenyNone;
using testsupport::ReadFile;
using testsupport::ReadWriteCompatible;
using testsupport::TempDir;
using testsupport::WriteFile;

using HostFiles = testsupport::FilesOnDriveC;

// Runs the body in a child process and gives its exit code, or -1 when it
// did not exit normally.
int RunInChild(const std::function<int()>& body) {
  const pid_t child = fork();
  if (child == 0) _exit(body());
  int status = 0;
  waitpid(child, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

TEST_F(HostFiles, CreateMakesARegularFileOnlyItsOwnerMayOpen) {
  FileHandle handle = NoFile;
  ASSERT_EQ(files_.CreateIn(Root(), "NEWUSER.LST", handle), DosOk);
  EXPECT_EQ(files_.Close(handle), DosOk);
  struct stat status;
  ASSERT_EQ(stat((dir_ / "NEWUSER.LST").c_str(), &status), 0);
  EXPECT_TRUE(S_ISREG(status.st_mode));
  EXPECT_EQ(status.st_mode & 0777, 0600u);
}

// Whatever stands under the name, the creation fails and leaves it as it
// was; above all a link, which it must never write through.
TEST_F(HostFiles, CreateRefusesAnyEntryInTheWayAndNeverWritesThroughALink) {
  TempDir outside;
  const std::string target = outside / "STATUS.DAT";
  WriteFile(target, "the host's configuration");
  struct Case {
    const char* name;
    std::function<void(const std::string&)> plant;
  } const cases[] = {
      {"a file", [](const std::string& at) { WriteFile(at, "an old new file"); }},
      {"a symbolic link", [&](const std::string& at) { ASSERT_EQ(symlink(target.c_str(), at.c_str()), 0); }},
      {"a dangling link", [&](const std::string& at) { ASSERT_EQ(symlink((outside / "NONE").c_str(), at.c_str()), 0); }},
      {"a hard link", [&](const std::string& at) { ASSERT_EQ(link(target.c_str(), at.c_str()), 0); }},
      {"a directory", [](const std::string& at) { std::filesystem::create_directory(at); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string at = dir_ / "NEWUSER.LST";
    c.plant(at);
    FileHandle handle = NoFile;
    EXPECT_EQ(files_.CreateIn(Root(), "NEWUSER.LST", handle), DosAccessDenied);
    EXPECT_EQ(handle, NoFile);
    EXPECT_EQ(ReadFile(target), "the host's configuration");
    EXPECT_EQ(EntriesOf(outside.Path()), std::vector<std::string>{"STATUS.DAT"});
    std::filesystem::remove(at);
  }
}

// Each failure the system reports as its DOS error, and for the log the
// file as this machine names it ("@" is the test's directory, drive C:)
// and why, in the system's words or the layer's for what is no regular
// file.
TEST_F(HostFiles, ReportsEachFailureAsItsDosErrorAndSaysWhyOnWhichFile) {
  WriteFile(dir_ / "USER.LST", "record");
  std::filesystem::create_directory(dir_ / "DATA");
  ASSERT_EQ(mkfifo((dir_ / "PIPE").c_str(), 0600), 0);
  struct Case {
    std::string name;
    std::uint8_t mode;
    DosError error;
    std::string why;
  } const cases[] = {
      {"C:\\MISSING.LST", ReadWriteCompatible, DosFileNotFound, "@/MISSING.LST: No such file or directory"},
      {"C:\\MISSING\\USER.LST", ReadWriteCompatible, DosPathNotFound,
       "@/MISSING/USER.LST: No such file or directory"},
      {"C:\\USER.LST\\STATUS.DAT", ReadWriteCompatible, DosPathNotFound, "@/USER.LST/STATUS.DAT: Not a directory"},
      {"C:\\DATA", ReadDenyNone, DosAccessDenied, "@/DATA: a directory, not a regular file"},
      // A FIFO would hang a read-only open; it is refused at once.
      {"C:\\PIPE", ReadDenyNone, DosAccessDenied, "@/PIPE: a FIFO, not a regular file"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Outcome opened = FailedOpen(c.name, c.mode);
    EXPECT_EQ(opened, c.error);
    std::string why = c.why;
    if (why.starts_with('@')) why.replace(0, 1, dir_.Path().string());
    EXPECT_EQ(Explained(opened), why);
  }
}

// The look for what a stopped run left reads the whole directory: one cut
// short by a failure says so, with the system's reason, and what it could
// not see stays until a look that sees it.
TEST_F(HostFiles, ALookForLeftoversCutShortSaysWhy) {
  WriteFile(dir_ / ".vextint-copy.1.2", "x");
  const DirectoryHandle root = Root();
  Outcome left;
  {
    const testsupport::FailingListings failing(0, EIO);
    left = files_.RemoveLeftoversIn(root);
  }
  EXPECT_EQ(left, DosHardwareFailure);
  EXPECT_EQ(Explained(left), dir_.Path().string() + ": Input/output error");
  EXPECT_EQ(EntriesOf(dir_.Path()), (std::vector<std::string>{".vextint-copy.1.2"}));
  EXPECT_EQ(files_.RemoveLeftoversIn(root), DosOk);
  EXPECT_EQ(EntriesOf(dir_.Path()), (std::vector<std::string>{}));
}

// An entry that is no regular file is refused for what it is, and is not
// opened at all: a device may act on an open, and a link would lead to
// some other file.
TEST_F(HostFiles, OpenInADirectoryRefusesAllButARegularFileWithoutOpeningIt) {
  TempDir outside;
  WriteFile(outside / "TARGET", "elsewhere");
  ASSERT_EQ(symlink((outside / "TARGET").c_str(), (dir_ / "LINK").c_str()), 0);
  ASSERT_EQ(mkfifo((dir_ / "PIPE").c_str(), 0600), 0);
  std::filesystem::create_directory(dir_ / "DATA");
  const bool device = mknod((dir_ / "DEVICE").c_str(), S_IFCHR | 0600, makedev(1, 3)) == 0;
  struct Case {
    const char* entry;
    std::string watched;
    const char* reason;
  };
  std::vector<Case> cases = {
      {"LINK", outside / "TARGET", "a symbolic link, not a regular file"},
      {"PIPE", dir_ / "PIPE", "a FIFO, not a regular file"},
      {"DATA", dir_ / "DATA", "a directory, not a regular file"},
  };
  if (device) cases.push_back({"DEVICE", dir_ / "DEVICE", "a device, not a regular file"});
  for (const Case& c : cases) {
    SCOPED_TRACE(c.entry);
    const testsupport::OpenWatch watch(c.watched);
    ASSERT_TRUE(watch.Watching());
    FileHandle handle = 42;
    const Outcome opened = files_.OpenIn(Root(), c.entry, ReadWriteCompatible, handle);
    EXPECT_EQ(opened, DosAccessDenied);
    EXPECT_EQ(handle, NoFile);
    EXPECT_EQ(Explained(opened), (dir_ / c.entry) + ": " + c.reason);
    EXPECT_FALSE(watch.SawOpen());
  }
  EXPECT_EQ(ReadFile(outside / "TARGET"), "elsewhere");
  if (!device) GTEST_SKIP() << "no device node can be made here (it takes root); the other kinds were checked";
}

TEST_F(HostFiles, ASecondOpenInTheSameProcessMeetsTheFirstOnesLock) {
  WriteFile(dir_ / "USER.LST", "record");
  FileHandle first = NoFile, second = NoFile;
  ASSERT_EQ(files_.OpenIn(Root(), "USER.LST", ReadWriteCompatible, first), DosOk);
  EXPECT_EQ(files_.Open("C:\\USER.LST", ReadWriteCompatible, second), DosSharingViolation);
  const Outcome refused = files_.OpenIn(Root(), "user.lst", ReadWriteCompatible, second);
  EXPECT_EQ(refused, DosSharingViolation);
  EXPECT_EQ(Explained(refused), (dir_ / "USER.LST") + ": held by another process");
  EXPECT_EQ(files_.Close(first), DosOk);
  EXPECT_EQ(ReadFile(dir_ / "USER.LST"), "record");
}

// A second run learns of the first from the directory, without opening
// the first one's files.
TEST_F(HostFiles, AnOpenDirectoryIsHeldAgainstAnotherProcessUntilClosed) {
  std::filesystem::create_directory(dir_ / "DATA");
  DirectoryHandle held = NoDirectory;
  ASSERT_EQ(files_.OpenDirectoryOf("C:\\DATA\\USER.LST", held), DosOk);
  const auto openElsewhere = [] {
    DirectoryHandle directory = NoDirectory;
    return RunInChild([&] { return PlatformFiles().OpenDirectoryOf("c:\\data\\NEWUSER.LST", directory).error; });
  };
  EXPECT_EQ(openElsewhere(), DosSharingViolation);
  EXPECT_EQ(files_.CloseDirectory(held), DosOk);
  EXPECT_EQ(files_.CloseDirectory(held), DosInvalidHandle);
  EXPECT_EQ(openElsewhere(), DosOk);
  DirectoryHandle directory = NoDirectory;
  EXPECT_EQ(files_.OpenDirectoryOf("C:\\MISSING\\USER.LST", directory), DosPathNotFound);
  EXPECT_EQ(files_.OpenDirectoryOf("C:\\DATA\\", directory), DosPathNotFound);
  EXPECT_EQ(directory, NoDirectory);
}

// Links, dots and dot-dots resolved as far as the path exists, the rest
// in normal form; a path whose existing part cannot be looked at, as
// written.
TEST_F(HostFiles, ResolvesWhatOfAHostPathExistsAndNormalisesTheRest) {
  std::filesystem::create_directories(dir_ / "DATA/SUB");
  std::filesystem::create_directory_symlink("DATA", dir_ / "LINK");
  std::filesystem::create_symlink("MISSING", dir_ / "DANGLING");
  std::filesystem::create_symlink("LOOP", dir_ / "LOOP");
  WriteFile(dir_ / "FILE", "file");
  const std::string root = std::filesystem::canonical(dir_.Path()).string();
  const struct {
    const char* path;
    std::string resolved;
  } cases[] = {
      {"DATA/SUB/..", root + "/DATA"},
      {"DATA/SUB/", root + "/DATA/SUB"},
      {"LINK//SUB/.", root + "/DATA/SUB"},
      {"LINK/../DATA", root + "/DATA"},
      {"DATA/MISSING/../SUB", root + "/DATA/SUB"},
      {"LINK/MISSING/./X/", root + "/DATA/MISSING/X"},
      {"LINK/MISSING/../..", root},
      {"FILE/X", root + "/FILE/X"},
      {"DANGLING/X", root + "/DANGLING/X"},
      {"MISSING/../..", std::filesystem::path(root).parent_path().string()},
      {"LOOP/X", HostPath("LOOP/X")},
  };
  for (const auto& [path, resolved] : cases) EXPECT_EQ(files_.ResolvedHostPath(HostPath(path)), resolved) << path;
}

// Every operation in a directory acts on the directory that was opened,
// whatever now has its name.
TEST_F(HostFiles, OperationsInADirectoryStayInItWhenItsNameGoesToAnother) {
  WriteFile(dir_ / "DATA/USER.LST", "records");
  const DirectoryHandle directory = DirectoryOf("C:\\DATA\\USER.LST");
  std::filesystem::rename(dir_ / "DATA", dir_ / "MOVED");
  WriteFile(dir_ / "DATA/USER.LST", "another directory's");
  EXPECT_EQ(files_.LinkIn(directory, "USER.LST", "USER.BAK"), DosOk);
  EXPECT_EQ(files_.RenameIn(directory, "USER.BAK", "OLD.LST"), DosOk);
  EXPECT_EQ(files_.DeleteIn(directory, "USER.LST"), DosOk);
  EXPECT_EQ(files_.FlushDirectory(directory), DosOk);
  EXPECT_EQ(EntriesOf(dir_ / "MOVED"), std::vector<std::string>{"OLD.LST"});
  EXPECT_EQ(EntriesOf(dir_ / "DATA"), std::vector<std::string>{"USER.LST"});
  EXPECT_EQ(ReadFile(dir_ / "DATA/USER.LST"), "another directory's");
}

}  // namespace
}  // namespace host::files::posix

// A file system without owners (FAT through FUSE answers ENOSYS) is met
// in the service's own call of fchown, which this test wraps at link time
// (-Wl,--wrap=fchown): the wrapper fails with the errno a test arranges.
int fchownFailure = 0;

extern "C" int __real_fchown(int fd, uid_t owner, gid_t group);
extern "C" int __wrap_fchown(int fd, uid_t owner, gid_t group) {
  if (fchownFailure == 0) return __real_fchown(fd, owner, group);
  errno = fchownFailure;
  return -1;
}

namespace host::files::posix {
namespace {

class WithoutOwners : public HostFiles {
 protected:
  ~WithoutOwners() override { fchownFailure = 0; }
};

TEST_F(WithoutOwners, AFileSystemWithoutOwnersKeepsTheModeAndGoesOn) {
  WriteFile(dir_ / "USER.LST", "records");
  std::filesystem::permissions(dir_ / "USER.LST", std::filesystem::perms(0640));
  struct Case {
    const char* name;
    int errorNumber;
    DosError outcome;
  } const cases[] = {
      {"no owners at all", ENOSYS, DosOk},
      {"owners not supported", EOPNOTSUPP, DosOk},
      {"an owner the account may not give", EPERM, DosOk},
      {"a failing device", EIO, DosHardwareFailure},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FileHandle from = NoFile, to = NoFile;
    ASSERT_EQ(files_.OpenIn(Root(), "USER.LST", ReadDenyNone, from), DosOk);
    ASSERT_EQ(files_.CreateIn(Root(), "NEWUSER.LST", to), DosOk);
    fchownFailure = c.errorNumber;
    EXPECT_EQ(files_.CopyPermissions(from, to), c.outcome);
    fchownFailure = 0;
    files_.Close(from);
    files_.Close(to);
    if (c.outcome == DosOk) {
      EXPECT_EQ(std::filesystem::status(dir_ / "NEWUSER.LST").permissions(), std::filesystem::perms(0640));
    }
    ASSERT_EQ(files_.DeleteIn(Root(), "NEWUSER.LST"), DosOk);
  }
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

TEST_F(HostFiles, ExchangeSwapsTwoFilesInOneStep) {
  WriteFile(dir_ / "NEWUSER.LST", "new");
  WriteFile(dir_ / "user.lst", "old");
  ASSERT_EQ(files_.ExchangeIn(Root(), "NEWUSER.LST", "USER.LST"), DosOk);
  EXPECT_EQ(ReadFile(dir_ / "user.lst"), "new");
  EXPECT_EQ(ReadFile(dir_ / "NEWUSER.LST"), "old");
  EXPECT_EQ(files_.ExchangeIn(Root(), "NEWUSER.LST", "USER.BAK"), DosFileNotFound);
  EXPECT_EQ(EntriesOf(dir_.Path()), (std::vector<std::string>{"NEWUSER.LST", "user.lst"}));
}

// The note of an exchange under way names the provisional file and the
// file held open: a file under the provisional file's name that is
// neither, as a save by rename just before the exchange would be, was put
// aside there, and is to stay. What the name holds is looked at, never
// opened. A note that is not whole cannot say whose any file is, and says
// so apart; anything else than a regular file under the note's name is no
// note; an ended note, or one about another entry, puts nothing aside
// under this name. The removal of what a stopped run left takes no note
// with it.
TEST_F(HostFiles, TellsAFilePutAsideByAStoppedExchangeFromTheTwoItWasToMove) {
  namespace fs = std::filesystem;
  using Arrange = std::function<void(FileService&, DirectoryHandle, const fs::path& dir)>;
  const auto saveOver = [](const fs::path& entry) {
    WriteFile((entry.parent_path() / "SAVING.TMP").string(), "saved");
    fs::rename(entry.parent_path() / "SAVING.TMP", entry);
  };
  struct Case {
    const char* name;
    const char* noted;
    Arrange arrange;
    Aside aside;
  } const cases[] = {
      {"the provisional file", "NEWUSER.LST", [](FileService&, DirectoryHandle, const fs::path&) {}, Aside::No},
      {"the held file", "NEWUSER.LST",
       [](FileService&, DirectoryHandle, const fs::path& dir) {
         fs::rename(dir / "NEWUSER.LST", dir / "AWAY.LST");
         fs::rename(dir / "USER.LST", dir / "NEWUSER.LST");
       },
       Aside::No},
      {"another file", "NEWUSER.LST",
       [&](FileService& files, DirectoryHandle in, const fs::path& dir) {
         saveOver(dir / "NEWUSER.LST");
         files.RemoveLeftoversIn(in);
       },
       Aside::AsNoted},
      {"another file, the note ended", "NEWUSER.LST",
       [&](FileService& files, DirectoryHandle in, const fs::path& dir) {
         saveOver(dir / "NEWUSER.LST");
         ASSERT_EQ(files.EndExchangeNoteIn(in), DosOk);
       },
       Aside::No},
      {"another file, the note about another entry", "OTHER.LST",
       [&](FileService&, DirectoryHandle, const fs::path& dir) { saveOver(dir / "NEWUSER.LST"); }, Aside::No},
      {"the provisional file, the note not whole", "NEWUSER.LST",
       [](FileService&, DirectoryHandle, const fs::path& dir) {
         WriteFile((dir / ".vextint-exchange").string(), "NEWUSER.LST\n");
       },
       Aside::ForANoteNotWhole},
      // No process makes a note but as a regular file.
      {"the provisional file, a directory under the note's name", "NEWUSER.LST",
       [](FileService&, DirectoryHandle, const fs::path& dir) {
         fs::remove(dir / ".vextint-exchange");
         fs::create_directory(dir / ".vextint-exchange");
       },
       Aside::No},
      {"nothing", "NEWUSER.LST",
       [](FileService&, DirectoryHandle, const fs::path& dir) { fs::remove(dir / "NEWUSER.LST"); }, Aside::No},
      {"a directory", "NEWUSER.LST",
       [](FileService&, DirectoryHandle, const fs::path& dir) {
         fs::remove(dir / "NEWUSER.LST");
         fs::create_directory(dir / "NEWUSER.LST");
       },
       Aside::No},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    for (const std::string& name : EntriesOf(dir_.Path())) fs::remove_all(dir_ / name);
    WriteFile(dir_ / "USER.LST", "old records");
    WriteFile(dir_ / "OTHER.LST", "other records");
    FileHandle held = NoFile, made = NoFile;
    ASSERT_EQ(files_.OpenIn(Root(), "USER.LST", ReadWriteCompatible, held), DosOk);
    ASSERT_EQ(files_.CreateProvisionalIn(Root(), "NEWUSER.LST", made), DosOk);
    EXPECT_EQ(files_.Close(made), DosOk);
    ASSERT_EQ(files_.NoteExchangeIn(Root(), c.noted, held), DosOk);
    c.arrange(files_, Root(), dir_.Path());
    FoundAside found{c.aside == Aside::No ? Aside::AsNoted : Aside::No, "stale"};
    EXPECT_EQ(files_.PutAsideIn(Root(), "newuser.lst", found), DosOk);
    EXPECT_EQ(found.aside, c.aside);
    EXPECT_EQ(found.notePath, c.aside == Aside::No ? "" : dir_ / ".vextint-exchange");
    EXPECT_EQ(files_.Close(held), DosOk);
  }
  EXPECT_EQ(files_.EndExchangeNoteIn(Root()), DosOk);
  EXPECT_EQ(files_.EndExchangeNoteIn(Root()), DosOk);
  FoundAside found{Aside::AsNoted, "stale"};
  EXPECT_EQ(files_.PutAsideIn(Root(), "OTHER.LST", found), DosOk);
  EXPECT_EQ(found.aside, Aside::No);
}

// A link is removed itself; what it leads to stays.
TEST_F(HostFiles, DeleteRemovesALinkItselfNotWhatItLeadsTo) {
  TempDir outside;
  WriteFile(outside / "TARGET", "elsewhere");
  ASSERT_EQ(symlink((outside / "TARGET").c_str(), (dir_ / "LINK").c_str()), 0);
  EXPECT_EQ(files_.DeleteIn(Root(), "LINK"), DosOk);
  EXPECT_EQ(EntriesOf(dir_.Path()), std::vector<std::string>{});
  EXPECT_EQ(ReadFile(outside / "TARGET"), "elsewhere");
}

// The copy reads the file held open, not whatever has its name now: here
// a held file's name can be given to another.
TEST_F(HostFiles, CopyReadsTheFileHeldOpenNotTheOneThatHasItsNameNow) {
  WriteFile(dir_ / "USER.LST", "the held records");
  FileHandle from = NoFile;
  ASSERT_EQ(files_.OpenIn(Root(), "USER.LST", ReadDenyNone, from), DosOk);
  WriteFile(dir_ / "OTHER.LST", "a file put in its place");
  std::filesystem::rename(dir_ / "OTHER.LST", dir_ / "USER.LST");
  ASSERT_EQ(files_.CopyIn(Root(), from, "USER.BAK"), DosOk);
  EXPECT_EQ(ReadFile(dir_ / "USER.BAK"), "the held records");
  EXPECT_EQ(files_.Close(from), DosOk);
  EXPECT_EQ(EntriesOf(dir_.Path()), (std::vector<std::string>{"USER.BAK", "USER.LST"}));
}

// The open file comes back under the name it lost, itself, for as long as
// it has some name still.
TEST_F(HostFiles, RelinkGivesTheOpenFileItsNameBackInPlaceOfAnother) {
  WriteFile(dir_ / "USER.LST", "old");
  FileHandle held = NoFile;
  ASSERT_EQ(files_.OpenIn(Root(), "USER.LST", ReadWriteCompatible, held), DosOk);
  ASSERT_EQ(files_.LinkIn(Root(), "USER.LST", "USER.BAK"), DosOk);
  WriteFile(dir_ / "NEWUSER.LST", "new");
  ASSERT_EQ(files_.RenameIn(Root(), "NEWUSER.LST", "USER.LST"), DosOk);
  ASSERT_EQ(files_.RelinkIn(Root(), held, "USER.LST"), DosOk);
  EXPECT_EQ(ReadFile(dir_ / "USER.LST"), "old");
  EXPECT_TRUE(std::filesystem::equivalent(dir_ / "USER.LST", dir_ / "USER.BAK"));
  EXPECT_EQ(EntriesOf(dir_.Path()), (std::vector<std::string>{"USER.BAK", "USER.LST"}));
  // With no name left, it cannot be given one again.
  ASSERT_EQ(files_.DeleteIn(Root(), "USER.LST"), DosOk);
  ASSERT_EQ(files_.DeleteIn(Root(), "USER.BAK"), DosOk);
  EXPECT_EQ(files_.RelinkIn(Root(), held, "USER.LST"), DosFileNotFound);
  EXPECT_EQ(EntriesOf(dir_.Path()), std::vector<std::string>{});
  EXPECT_EQ(files_.Close(held), DosOk);
}

// What a signal that ends the process removes, as its handler's last act,
// is the provisional file, found as every entry is, while it is there: not
// what an operation of the layer moved or brought under its name, unless
// the operation failed and left the names as they were; nothing once its
// directory is closed. "+" marks the provisional file's bytes.
TEST_F(HostFiles, ASignalThatEndsTheProcessRemovesTheProvisionalFileAndNoOther) {
  struct Case {
    const char* name;
    std::function<Outcome(FileService&, DirectoryHandle, FileHandle)> then;
    DosError outcome;
    std::vector<std::string> left;  // NAME=BYTES, in the order of the names
  } const cases[] = {
      {"made", [](FileService&, DirectoryHandle, FileHandle) { return Outcome{}; }, DosOk, {"USER.LST=records"}},
      {"its directory closed", [](FileService& files, DirectoryHandle in, FileHandle) { return files.CloseDirectory(in); },
       DosOk, {"NEWUSER.LST=+", "USER.LST=records"}},
      {"exchanged with USER.LST",
       [](FileService& files, DirectoryHandle in, FileHandle) { return files.ExchangeIn(in, "newuser.lst", "USER.LST"); },
       DosOk, {"NEWUSER.LST=records", "USER.LST=+"}},
      {"an exchange that fails",
       [](FileService& files, DirectoryHandle in, FileHandle) { return files.ExchangeIn(in, "newuser.lst", "MISSING"); },
       DosFileNotFound, {"USER.LST=records"}},
      {"renamed away",
       [](FileService& files, DirectoryHandle in, FileHandle) { return files.RenameIn(in, "newuser.lst", "MOVED"); },
       DosOk, {"MOVED=+", "USER.LST=records"}},
      {"another file renamed onto it",
       [](FileService& files, DirectoryHandle in, FileHandle) {
         WriteFile(files.HostPathIn(in, "") + "/SAVED.LST", "saved");
         return files.RenameIn(in, "SAVED.LST", "newuser.lst");
       },
       DosOk, {"NEWUSER.LST=saved", "USER.LST=records"}},
      {"a copy of USER.LST put in its place",
       [](FileService& files, DirectoryHandle in, FileHandle held) { return files.CopyIn(in, held, "newuser.lst"); },
       DosOk, {"NEWUSER.LST=records", "USER.LST=records"}},
      {"deleted, and another file made under its name",
       [](FileService& files, DirectoryHandle in, FileHandle) {
         const Outcome deleted = files.DeleteIn(in, "newuser.lst");
         WriteFile(files.HostPathIn(in, "") + "/NEWUSER.LST", "another");
         return deleted;
       },
       DosOk, {"NEWUSER.LST=another", "USER.LST=records"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    for (const std::string& name : EntriesOf(dir_.Path())) std::filesystem::remove(dir_ / name);
    WriteFile(dir_ / "USER.LST", "records");
    const pid_t child = fork();
    if (child == 0) {
      const auto device = host::terminal::OpenHeadlessConsole();
      DirectoryHandle in = NoDirectory;
      FileHandle held = NoFile, made = NoFile;
      std::size_t written = 0;
      if (files_.OpenDirectoryOf("C:\\USER.LST", in) || files_.OpenIn(in, "USER.LST", ReadDenyNone, held) ||
          files_.CreateProvisionalIn(in, "NEWUSER.LST", made) || files_.Write(made, "+", 1, 1, written) ||
          files_.Close(made))
        _exit(1);
      if (c.then(files_, in, held).error != c.outcome) _exit(2);
      raise(SIGTERM);
      _exit(3);
    }
    int status = 0;
    waitpid(child, &status, 0);
    ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGTERM) << status;
    std::vector<std::string> left;
    for (const std::string& name : EntriesOf(dir_.Path())) left.push_back(name + "=" + ReadFile(dir_ / name));
    EXPECT_EQ(left, c.left);
  }
}

TEST_F(HostFiles, CopyPermissionsGivesModeAndWherePermittedOwnerAndGroup) {
  if (geteuid() != 0) GTEST_SKIP() << "giving a file away needs root";
  WriteFile(dir_ / "USER.LST", "records");
  ASSERT_EQ(chown((dir_ / "USER.LST").c_str(), 1234, 5678), 0);
  // The set-user-id bit survives only if the owner is given first.
  ASSERT_EQ(chmod((dir_ / "USER.LST").c_str(), 04751), 0);
  FileHandle from = NoFile, to = NoFile;
  ASSERT_EQ(files_.OpenIn(Root(), "USER.LST", ReadDenyNone, from), DosOk);
  ASSERT_EQ(files_.CreateIn(Root(), "NEWUSER.LST", to), DosOk);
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

// A host that takes no locks meets the held file: its open waits, the
// holder is told, and once the holder lets go the open and its write go
// through. The holder is told by the lease's signal (SIGIO), which
// reaches it even where the process was started with the signal
// blocked; the same signal from elsewhere ends nothing and breaks no
// hold.
TEST_F(HostFiles, AHeldFileIsRefusedWhileOpenElsewhereAndToldOfEveryOpenAfter) {
  if (!testsupport::LeasesWorkIn(dir_.Path().string()))
    GTEST_SKIP() << "the temporary directory's file system does not lease files";
  const std::string path = dir_ / "USER.LST";
  WriteFile(path, "record1record2");
  sigset_t leaseSignal, maskBefore;
  sigemptyset(&leaseSignal);
  sigaddset(&leaseSignal, SIGIO);
  ASSERT_EQ(sigprocmask(SIG_BLOCK, &leaseSignal, &maskBefore), 0);
  FileHandle handle = NoFile;
  ASSERT_EQ(files_.OpenIn(Root(), "USER.LST", ReadWriteCompatible, handle), DosOk);
  bool held = true, broken = true;
  {
    const testsupport::KeptOpenElsewhere other(path);
    ASSERT_TRUE(other.Opened());
    const Outcome refused = files_.HoldAgainstOpeners(handle, held);
    EXPECT_EQ(refused, DosSharingViolation);
    EXPECT_FALSE(held);
    EXPECT_EQ(Explained(refused), path + ": open in another process");
  }
  EXPECT_EQ(files_.HoldBroken(handle, broken), DosOk);
  EXPECT_FALSE(broken) << "a file that is not held has no hold to break";
  ASSERT_EQ(files_.HoldAgainstOpeners(handle, held), DosOk);
  EXPECT_TRUE(held);
  // Names given and taken open nothing.
  ASSERT_EQ(files_.LinkIn(Root(), "USER.LST", "USER.BAK"), DosOk);
  ASSERT_EQ(files_.DeleteIn(Root(), "USER.BAK"), DosOk);
  EXPECT_EQ(files_.HoldBroken(handle, broken), DosOk);
  EXPECT_FALSE(broken);
  ASSERT_EQ(kill(getpid(), SIGIO), 0);
  EXPECT_EQ(files_.HoldBroken(handle, broken), DosOk);
  EXPECT_FALSE(broken) << "a signal from elsewhere read as an open";

  testsupport::UnlockedWriter writer(path, 7, "RECORD2");
  ASSERT_TRUE(writer.WaitUntilWaiting());
  EXPECT_EQ(files_.HoldBroken(handle, broken), DosOk);
  EXPECT_TRUE(broken);
  EXPECT_EQ(files_.Close(handle), DosOk);
  EXPECT_TRUE(writer.Finish());
  EXPECT_EQ(ReadFile(path), "record1RECORD2");
  sigprocmask(SIG_SETMASK, &maskBefore, nullptr);
}

// An account that may not lease a file it does not own holds it by its
// lock alone, and says why.
TEST_F(HostFiles, AFileTheAccountMayNotLeaseIsHeldByItsLockAlone) {
  if (geteuid() != 0) GTEST_SKIP() << "a file of another owner that this account may open needs root to make";
  if (!testsupport::LeasesWorkIn(dir_.Path().string()))
    GTEST_SKIP() << "the temporary directory's file system does not lease files";
  WriteFile(dir_ / "USER.LST", "records");
  ASSERT_EQ(chown((dir_ / "USER.LST").c_str(), 1234, 1234), 0);
  const int outcome = RunInChild([] {
    if (!testsupport::DropLeaseCapability()) return 100;
    DirectoryHandle directory = NoDirectory;
    FileHandle handle = NoFile;
    bool held = true, broken = true;
    if (PlatformFiles().OpenDirectoryOf("C:\\USER.LST", directory) != DosOk ||
        PlatformFiles().OpenIn(directory, "USER.LST", ReadWriteCompatible, handle) != DosOk)
      return 101;
    const Outcome hold = PlatformFiles().HoldAgainstOpeners(handle, held);
    if (hold != DosOk) return 102;
    if (hold.why.reason != "Permission denied") return 103;
    if (PlatformFiles().HoldBroken(handle, broken) != DosOk || broken) return 104;
    return held ? 105 : 0;
  });
  EXPECT_EQ(outcome, 0);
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
    error = files_.Open("C:\\USER.LST", ReadDenyNone, handle).error;
    if (error == DosOk) handles.push_back(handle);
  }
  for (FileHandle handle : handles) files_.Close(handle);
  setrlimit(RLIMIT_NOFILE, &saved);
  EXPECT_EQ(error, DosTooManyOpenFiles);
}

}  // namespace
}  // namespace host::files::posix
