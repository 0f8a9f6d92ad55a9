// What the file service promises on every platform, one source for both:
// it runs natively on Linux and under Wine for Windows, on real files in a
// temporary directory on drive C:. What only one platform does (links and
// leases, sharing modes and security descriptors) is in its own test,
// posix/posix_files_test.cpp or windows/windows_files_test.cpp.

#include "host/files/file_service.h"

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "support/child_process.h"
#include "support/files_on_drive.h"
#include "support/permissions.h"
#include "support/scratch_disk.h"
#include "support/user_files.h"

namespace host::files {
namespace {

using testsupport::DriveSetting;
using testsupport::EntriesOf;
using testsupport::ReadDenyNone;
using testsupport::ReadDenyWrite;
using testsupport::ReadFile;
using testsupport::ReadWriteCompatible;
using testsupport::WriteDenyAll;
using testsupport::WriteDenyNone;
using testsupport::WriteFile;
using namespace std::string_literals;

using FileServiceContract = testsupport::FilesOnDriveC;

// --- Names -----------------------------------------------------------

// Each failure as its DOS error, and for the log the file as this machine
// names it ("@" the test's directory, drive C:) and why: the layer's own
// words where it refuses, the system's otherwise ("").
TEST_F(FileServiceContract, ReportsEachFailureAsItsDosErrorOnTheFileAsThisMachineNamesIt) {
  WriteFile(dir_ / "USER.LST", "record");
  std::filesystem::create_directory(dir_ / "DATA");
  struct Case {
    std::string name;
    std::uint8_t mode;
    DosError error;
    std::string file;
    std::string reason;
  } const cases[] = {
      {"C:\\MISSING.LST", ReadWriteCompatible, DosFileNotFound, "@MISSING.LST", ""},
      {"C:\\MISSING\\USER.LST", ReadWriteCompatible, DosPathNotFound, "@MISSING/USER.LST", ""},
      {"C:\\DATA", ReadDenyNone, DosAccessDenied, "@DATA", ""},
      {"C:\\DATA\\", ReadDenyNone, DosPathNotFound, "@DATA", "a directory, not a file"},
      {"C:\\DATA\\..", ReadDenyNone, DosPathNotFound, "@", "a directory, not a file"},
      {"C:\\USER.LST", 0x03, DosInvalidAccessCode, "C:\\USER.LST", "invalid open mode"},
      {"C:\\USER.LST", 0x52, DosInvalidAccessCode, "C:\\USER.LST", "invalid open mode"},
      {"C:\\USER.LST\0.BAK"s, ReadDenyNone, DosPathNotFound, "C:\\USER.LST", "the name holds a NUL character"},
      {"", ReadDenyNone, DosFileNotFound, "", "an empty name"},
      {"Q:\\USER.LST", ReadDenyNone, DosPathNotFound, "Q:\\USER.LST",
       "Q: is not mapped; set VEXTINT_DRIVE_Q to the directory that holds drive Q"},
      // As one name, though formed of "Q:\" and "\USER.LST".
      {"Q:\\\\USER.LST", ReadDenyNone, DosPathNotFound, "Q:\\USER.LST",
       "Q: is not mapped; set VEXTINT_DRIVE_Q to the directory that holds drive Q"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Outcome opened = FailedOpen(c.name, c.mode);
    EXPECT_EQ(opened, c.error);
    EXPECT_EQ(opened.why.file, c.file.starts_with('@') ? HostPath(c.file.substr(1)) : c.file);
    if (c.reason.empty()) {
      EXPECT_FALSE(opened.why.reason.empty());
    } else {
      EXPECT_EQ(opened.why.reason, c.reason);
    }
  }
}

// A file's name alone, as an empty directory text in STATUS.DAT makes
// it, is in the current directory: a message names that directory too.
TEST_F(FileServiceContract, NamesAFilesNameAloneInTheCurrentDirectoryInFull) {
  const std::filesystem::path before = std::filesystem::current_path();
  std::filesystem::current_path(dir_.Path());
  const Outcome opened = FailedOpen("MISSING.LST", ReadDenyNone);
  DirectoryHandle directory = NoDirectory;
  const Outcome held = files_.OpenDirectoryOf("USER.LST", directory);
  const std::string directoryPath = files_.HostPathIn(directory, "");
  const std::string entryPath = files_.HostPathIn(directory, "USER.LST");
  files_.CloseDirectory(directory);
  std::filesystem::current_path(before);
  EXPECT_EQ(opened, DosFileNotFound);
  EXPECT_EQ(opened.why.file, HostPath("MISSING.LST"));
  ASSERT_EQ(held, DosOk);
  EXPECT_EQ(directoryPath, HostPath(""));
  EXPECT_EQ(entryPath, HostPath("USER.LST"));
}

// A message names an entry as the directory spells it, whatever case it
// was asked for in: the entry itself, one that an operation failed on,
// and a file opened by it, after its directory is closed too; in a
// directory named in full and in the current one, which is named in full.
TEST_F(FileServiceContract, NamesEachEntryAsTheDirectorySpellsIt) {
  WriteFile(dir_ / "user.lst", "records");
  WriteFile(dir_ / "user.bak", "older");
  const std::filesystem::path before = std::filesystem::current_path();
  for (const char* user : {"C:\\USER.LST", "USER.LST"}) {
    SCOPED_TRACE(user);
    if (user[0] != 'C') std::filesystem::current_path(dir_.Path());
    [&] {
      DirectoryHandle directory = NoDirectory;
      ASSERT_EQ(files_.OpenDirectoryOf(user, directory), DosOk);
      EXPECT_EQ(files_.HostPathIn(directory, "USER.LST"), HostPath("user.lst"));
      EXPECT_EQ(files_.HostPathIn(directory, "NEWUSER.LST"), HostPath("NEWUSER.LST"));
      EXPECT_EQ(files_.LinkIn(directory, "USER.LST", "USER.BAK").why.file, HostPath("user.bak"));
      FileHandle handle = NoFile;
      EXPECT_EQ(Explained(files_.OpenIn(directory, "USER.LST", 0x03, handle)),
                HostPath("user.lst") + ": invalid open mode");
      ASSERT_EQ(files_.OpenIn(directory, "USER.LST", ReadDenyNone, handle), DosOk);
      EXPECT_EQ(files_.CloseDirectory(directory), DosOk);
      std::size_t moved = 0;
      EXPECT_EQ(Explained(files_.Write(handle, "r", 1, 1, moved)), HostPath("user.lst") + ": not open for that");
      EXPECT_EQ(files_.HostPathOf(handle), HostPath("user.lst"));
      EXPECT_EQ(files_.Close(handle), DosOk);
    }();
    std::filesystem::current_path(before);
  }
  EXPECT_EQ(EntriesOf(dir_.Path()), (std::vector<std::string>{"user.bak", "user.lst"}));
}

// The same directory reads the same however it is named, so that one
// can be told to lie within another; what is not there stays as written.
TEST_F(FileServiceContract, ResolvesAHostPathSoThatTheSameDirectoryReadsTheSame) {
  std::filesystem::create_directories(dir_.Path() / "DATA/SUB");
  const std::string data = files_.ResolvedHostPath(HostPath("DATA"));
  EXPECT_FALSE(data.empty());
  EXPECT_EQ(files_.ResolvedHostPath(HostPath("DATA/SUB/..")), data);
  EXPECT_EQ(files_.ResolvedHostPath(HostPath("DATA/SUB")).rfind(data, 0), 0u);
#if defined(_WIN32)
  // Windows's names are one whatever their case.
  EXPECT_EQ(files_.ResolvedHostPath(HostPath("data")), data);
#endif
  const std::filesystem::path before = std::filesystem::current_path();
  std::filesystem::current_path(dir_.Path());
  const std::string relative = files_.ResolvedHostPath("DATA");
  std::filesystem::current_path(before);
  EXPECT_EQ(relative, data);
}

TEST_F(FileServiceContract, ParentOfAMappedDrivesRootIsTheRoot) {
  WriteFile(dir_ / "HOST/STATUS.DAT", "status");
  FileHandle handle = NoFile;
  ASSERT_EQ(files_.Open("C:\\..\\..\\HOST\\STATUS.DAT", ReadDenyNone, handle), DosOk);
  EXPECT_EQ(files_.HostPathOf(handle), HostPath("HOST/STATUS.DAT"));
  EXPECT_EQ(files_.Close(handle), DosOk);
}

// A directory is no file of records; it is refused for what it is.
TEST_F(FileServiceContract, OpenInADirectoryRefusesADirectoryAndFindsNoMissingFile) {
  std::filesystem::create_directory(dir_ / "DATA");
  FileHandle handle = 42;
  const Outcome refused = files_.OpenIn(Root(), "DATA", ReadDenyNone, handle);
  EXPECT_EQ(refused, DosAccessDenied);
  EXPECT_EQ(Explained(refused), HostPath("DATA") + ": a directory, not a regular file");
  EXPECT_EQ(files_.OpenIn(Root(), "MISSING", ReadDenyNone, handle), DosFileNotFound);
  EXPECT_EQ(handle, NoFile);
}

// --- Records and handles ---------------------------------------------

TEST_F(FileServiceContract, ReadsWholeRecordsAndLeavesTheFragmentUncounted) {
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

// Whatever the name's case, a file under it is in the way.
TEST_F(FileServiceContract, CreateMakesANewFileForReadingAndWritingAndRefusesOneThatIsThere) {
  FileHandle handle = NoFile;
  ASSERT_EQ(files_.CreateIn(Root(), "NEWUSER.LST", handle), DosOk);
  std::size_t moved = 0;
  EXPECT_EQ(files_.Write(handle, "112233", 2, 3, moved), DosOk);
  EXPECT_EQ(moved, 3u);
  EXPECT_EQ(files_.Read(handle, nullptr, 2, 0, moved), DosOk);
  EXPECT_EQ(files_.Flush(handle), DosOk);
  EXPECT_EQ(files_.Close(handle), DosOk);
  EXPECT_EQ(ReadFile(dir_ / "NEWUSER.LST"), "112233");
  EXPECT_EQ(files_.CreateIn(Root(), "newuser.lst", handle), DosAccessDenied);
  EXPECT_EQ(handle, NoFile);
  EXPECT_EQ(ReadFile(dir_ / "NEWUSER.LST"), "112233");
  EXPECT_EQ(EntriesOf(dir_.Path()), std::vector<std::string>{"NEWUSER.LST"});
}

TEST_F(FileServiceContract, NumbersHandlesAsDosDoesAndRefusesWhatAHandleWasNotOpenedFor) {
  WriteFile(dir_ / "USER.LST", "recordrecord");
  FileHandle reading = NoFile, writing = NoFile;
  ASSERT_EQ(files_.Open("C:\\USER.LST", ReadDenyNone, reading), DosOk);
  ASSERT_EQ(files_.Open("C:\\USER.LST", WriteDenyNone, writing), DosOk);
  // After the five standard ones.
  EXPECT_EQ(reading, 5);
  EXPECT_EQ(writing, 6);
  char buffer[6];
  std::size_t moved = 0;
  EXPECT_EQ(files_.Write(reading, "xxxxxx", 6, 1, moved), DosAccessDenied);
  EXPECT_EQ(files_.Read(writing, buffer, 6, 1, moved), DosAccessDenied);
  EXPECT_EQ(files_.Close(reading), DosOk);
  EXPECT_EQ(files_.Close(reading), DosInvalidHandle);
  EXPECT_EQ(files_.Read(reading, buffer, 6, 1, moved), DosInvalidHandle);
  // Only handles the service gave count: standard input is not one.
  EXPECT_EQ(files_.Close(0), DosInvalidHandle);
  EXPECT_EQ(files_.Close(NoFile), DosInvalidHandle);
  // The lowest number free is the next one given.
  FileHandle again = NoFile;
  ASSERT_EQ(files_.Open("C:\\USER.LST", ReadDenyNone, again), DosOk);
  EXPECT_EQ(again, 5);
  EXPECT_EQ(files_.Close(again), DosOk);
  EXPECT_EQ(files_.Close(writing), DosOk);
  EXPECT_EQ(ReadFile(dir_ / "USER.LST"), "recordrecord");
}

TEST_F(FileServiceContract, FlushesAFileAndADirectory) {
  FileHandle handle = NoFile;
  ASSERT_EQ(files_.CreateIn(Root(), "USER.LST", handle), DosOk);
  EXPECT_EQ(files_.Flush(handle), DosOk);
  EXPECT_EQ(files_.Close(handle), DosOk);
  EXPECT_EQ(files_.Flush(handle), DosInvalidHandle);
  EXPECT_EQ(files_.FlushDirectory(Root()), DosOk);
  EXPECT_EQ(files_.FlushDirectory(NoDirectory), DosInvalidHandle);
  EXPECT_EQ(files_.MajorDosVersion(), 5);
}

// --- Sharing ---------------------------------------------------------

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

// The sharing belongs to the open: a second open in this process meets
// the first one's as another process's open would. These are the pairs
// that every platform holds alike.
TEST_F(FileServiceContract, AnOpenMeetsTheSharingOfAnotherInThisProcessOrInAnother) {
  WriteFile(dir_ / "USER.LST", "record");
  struct Case {
    std::uint8_t held, asked;
    DosError error;
  } const cases[] = {
      {ReadWriteCompatible, ReadWriteCompatible, DosSharingViolation},
      {ReadWriteCompatible, ReadDenyWrite, DosSharingViolation},
      // Compatibility lets others read, as deny write does.
      {ReadWriteCompatible, ReadDenyNone, DosOk},
      {WriteDenyAll, ReadWriteCompatible, DosSharingViolation},
      {ReadDenyWrite, ReadDenyWrite, DosOk},
      {ReadDenyWrite, ReadWriteCompatible, DosSharingViolation},
      {ReadDenyNone, ReadWriteCompatible, DosOk},
      {ReadDenyNone, WriteDenyNone, DosOk},
  };
  for (const bool elsewhere : {false, true}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(::testing::Message() << "held " << int(c.held) << (elsewhere ? " in another process" : "")
                                        << ", asked " << int(c.asked));
      FileHandle held = NoFile, asked = NoFile;
      std::optional<testsupport::HeldChild> holder;
      if (elsewhere) {
        holder.emplace("HoldFile", std::to_string(c.held) + " C:\\USER.LST");
        ASSERT_TRUE(holder->Held());
      } else {
        ASSERT_EQ(files_.OpenIn(Root(), "USER.LST", c.held, held), DosOk);
      }
      const Outcome outcome = files_.Open("C:\\USER.LST", c.asked, asked);
      EXPECT_EQ(outcome, c.error);
      if (asked != NoFile) {
        EXPECT_EQ(files_.Close(asked), DosOk);
      } else {
        EXPECT_EQ(Explained(outcome), HostPath("USER.LST") + ": held by another process");
      }
      if (holder) {
        EXPECT_EQ(holder->Finish().exitCode, 0);
      } else {
        EXPECT_EQ(files_.Close(held), DosOk);
      }
    }
  }
  EXPECT_EQ(ReadFile(dir_ / "USER.LST"), "record");
}

// An open in the directory meets it too, and the sharing goes with its
// holder.
TEST_F(FileServiceContract, AnotherProcessHoldingTheFileRefusesTheOpensItsModeExcludes) {
  WriteFile(dir_ / "USER.LST", "record");
  {
    testsupport::HeldChild holder("HoldFile", std::to_string(ReadWriteCompatible) + " C:\\USER.LST");
    ASSERT_TRUE(holder.Held());
    FileHandle handle = NoFile;
    EXPECT_EQ(files_.Open("C:\\USER.LST", ReadWriteCompatible, handle), DosSharingViolation);
    EXPECT_EQ(files_.OpenIn(Root(), "USER.LST", ReadDenyWrite, handle), DosSharingViolation);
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

// --- Names given and taken -------------------------------------------

// The rotation's steps while the run still holds USER.LST, as the pass
// makes them: the backup as a second name and as a copy, and the new file
// in USER.LST's place, by an exchange of the names where the file system
// has one and by a rename over the held file where it has not; where the
// system cannot replace an open file either (Wine), the replacement is
// refused with nothing changed, and a plain rename follows USER.LST's
// close.
TEST_F(FileServiceContract, RotatesTheUserFilesWhileTheOldOneIsHeld) {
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
  const Outcome exchanged = files_.ExchangeIn(Root(), "NEWUSER.LST", "USER.LST");
  const Outcome replaced =
      exchanged == DosInvalidFunction ? files_.ReplaceHeldIn(Root(), "NEWUSER.LST", "USER.LST") : exchanged;
  if (exchanged == DosOk) {
    EXPECT_EQ(ReadFile(dir_ / "NEWUSER.LST"), "old records");
    EXPECT_EQ(files_.DeleteIn(Root(), "NEWUSER.LST"), DosOk);
  }
  if (replaced == DosInvalidFunction) {
    EXPECT_EQ(ReadFile(dir_ / "NEWUSER.LST"), "new records");
    EXPECT_EQ(files_.Close(held), DosOk);
    held = NoFile;
    EXPECT_EQ(files_.RenameIn(Root(), "NEWUSER.LST", "USER.LST"), DosOk);
  } else {
    EXPECT_EQ(replaced, DosOk);
  }
  EXPECT_EQ(files_.FlushDirectory(Root()), DosOk);
  // A handle held throughout still reads the old file, now only USER.BAK.
  if (held != NoFile) {
    EXPECT_EQ(files_.CopyIn(Root(), held, "AGAIN.BAK"), DosOk);
    EXPECT_EQ(ReadFile(dir_ / "AGAIN.BAK"), "old records");
    ASSERT_EQ(files_.DeleteIn(Root(), "AGAIN.BAK"), DosOk);
    EXPECT_EQ(files_.Close(held), DosOk);
  }
  EXPECT_EQ(std::string(buffer, 11), "old records");
  EXPECT_EQ(ReadFile(dir_ / "USER.LST"), "new records");
  EXPECT_EQ(ReadFile(dir_ / "USER.BAK"), "old records");
  EXPECT_EQ(ReadFile(dir_ / "COPY.BAK"), "old records");
  EXPECT_EQ(testsupport::PermissionsOf(dir_ / "COPY.BAK"), permissions);
  EXPECT_EQ(EntriesOf(dir_.Path()), (std::vector<std::string>{"COPY.BAK", "USER.BAK", "USER.LST"}));
}

// A file replaced keeps the name the directory has for it; a new name is
// taken as given.
TEST_F(FileServiceContract, RenameReplacesTheTargetUnderTheNameItHasAndFailsOnAMissingFile) {
  WriteFile(dir_ / "user.lst", "current");
  WriteFile(dir_ / "user.bak", "older");
  EXPECT_EQ(files_.RenameIn(Root(), "USER.LST", "USER.BAK"), DosOk);
  EXPECT_EQ(EntriesOf(dir_.Path()), std::vector<std::string>{"user.bak"});
  EXPECT_EQ(ReadFile(dir_ / "user.bak"), "current");
  EXPECT_EQ(files_.RenameIn(Root(), "USER.LST", "USER.BAK"), DosFileNotFound);
  EXPECT_EQ(files_.RenameIn(Root(), "USER.BAK", "User.Lst"), DosOk);
  EXPECT_EQ(EntriesOf(dir_.Path()), std::vector<std::string>{"User.Lst"});
  EXPECT_EQ(files_.RenameIn(Root(), "USER.BAK", "NEW.LST"), DosFileNotFound);
  EXPECT_EQ(ReadFile(dir_ / "User.Lst"), "current");
}

// The provisional file is the one made so, under the name as every entry
// is found, until an operation moves it, removes it or puts another file
// under its name; one that fails leaves it so. A file made plainly never
// is one.
TEST_F(FileServiceContract, AProvisionalFileStaysSoUntilAnOperationMovesOrRemovesIt) {
  using Then = std::function<Outcome(FileService&, DirectoryHandle)>;
  struct Case {
    const char* name;
    Then then;
    bool failed;
    bool provisional;
  } const cases[] = {
      {"made", [](FileService&, DirectoryHandle) { return Outcome{}; }, false, true},
      {"an exchange that fails",
       [](FileService& files, DirectoryHandle in) { return files.ExchangeIn(in, "NEWUSER.LST", "MISSING"); }, true,
       true},
      {"a rename that fails",
       [](FileService& files, DirectoryHandle in) { return files.RenameIn(in, "MISSING", "newuser.lst"); }, true, true},
      {"renamed", [](FileService& files, DirectoryHandle in) { return files.RenameIn(in, "newuser.lst", "MOVED.LST"); },
       false, false},
      {"deleted", [](FileService& files, DirectoryHandle in) { return files.DeleteIn(in, "newuser.lst"); }, false,
       false},
      {"another file renamed onto it",
       [](FileService& files, DirectoryHandle in) { return files.RenameIn(in, "OTHER.LST", "NEWUSER.LST"); }, false,
       false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    for (const std::string& name : EntriesOf(dir_.Path())) std::filesystem::remove(dir_ / name);
    FileHandle made = NoFile, other = NoFile;
    ASSERT_EQ(files_.CreateProvisionalIn(Root(), "NEWUSER.LST", made), DosOk);
    ASSERT_EQ(files_.CreateIn(Root(), "OTHER.LST", other), DosOk);
    EXPECT_EQ(files_.Close(made), DosOk);
    EXPECT_EQ(files_.Close(other), DosOk);
    EXPECT_FALSE(files_.IsProvisionalIn(Root(), "OTHER.LST"));
    EXPECT_EQ(static_cast<bool>(c.then(files_, Root())), c.failed);
    EXPECT_EQ(files_.IsProvisionalIn(Root(), "newuser.lst"), c.provisional);
    EXPECT_FALSE(files_.IsProvisionalIn(Root(), "MOVED.LST"));
  }
}

// Swapped in one step, or, where the file system cannot, refused with 1
// and nothing changed: the caller then renames.
TEST_F(FileServiceContract, ExchangeSwapsTwoFilesInOneStepOrSaysItCannot) {
  WriteFile(dir_ / "NEWUSER.LST", "new");
  WriteFile(dir_ / "user.lst", "old");
  const Outcome exchanged = files_.ExchangeIn(Root(), "NEWUSER.LST", "USER.LST");
  const bool swapped = exchanged == DosOk;
  if (!swapped) {
    EXPECT_EQ(exchanged, DosInvalidFunction);
    EXPECT_EQ(exchanged.why.file, HostPath("NEWUSER.LST"));
  }
  EXPECT_EQ(ReadFile(dir_ / "user.lst"), swapped ? "new" : "old");
  EXPECT_EQ(ReadFile(dir_ / "NEWUSER.LST"), swapped ? "old" : "new");
  EXPECT_EQ(EntriesOf(dir_.Path()), (std::vector<std::string>{"NEWUSER.LST", "user.lst"}));
}

// The file of an entry is told as that file however it was opened: by
// its name, or in another open directory, where it has a second name.
TEST_F(FileServiceContract, TellsTheFileOfAnEntryHoweverItWasOpened) {
  WriteFile(dir_ / "USER.LST", "records");
  WriteFile(dir_ / "OTHER", "other");
  std::filesystem::create_directory(dir_ / "DATA");
  std::filesystem::create_hard_link(dir_ / "USER.LST", dir_ / "DATA/USER.LST");
  FileHandle byName = NoFile, inData = NoFile;
  ASSERT_EQ(files_.Open("C:\\USER.LST", ReadDenyNone, byName), DosOk);
  ASSERT_EQ(files_.OpenIn(DirectoryOf("C:\\DATA\\USER.LST"), "USER.LST", ReadDenyNone, inData), DosOk);
  for (const FileHandle file : {byName, inData}) {
    bool same = false;
    EXPECT_EQ(files_.NamesFileIn(Root(), "USER.LST", file, same), DosOk);
    EXPECT_TRUE(same);
    EXPECT_EQ(files_.NamesFileIn(Root(), "OTHER", file, same), DosOk);
    EXPECT_FALSE(same);
  }
  EXPECT_EQ(files_.Close(byName), DosOk);
  EXPECT_EQ(files_.Close(inData), DosOk);
}

TEST_F(FileServiceContract, LinkGivesTheSameFileASecondName) {
  WriteFile(dir_ / "USER.LST", "records");
  WriteFile(dir_ / "OTHER", "other");
  ASSERT_EQ(files_.LinkIn(Root(), "USER.LST", "USER.BAK"), DosOk);
  EXPECT_TRUE(std::filesystem::equivalent(dir_ / "USER.LST", dir_ / "USER.BAK"));
  EXPECT_EQ(files_.LinkIn(Root(), "USER.LST", "other"), DosAccessDenied);
  EXPECT_EQ(files_.LinkIn(Root(), "MISSING", "NEW"), DosFileNotFound);
  EXPECT_EQ(ReadFile(dir_ / "OTHER"), "other");
}

// A program that saves the held file by putting another under its name
// (here its old file renamed aside, a new one written): the held file is
// told from the new one, wherever its name went. A link of the held file
// is that file or none: where the platform links by a path (Windows), it
// may not find the file under its new name, and then makes nothing.
TEST_F(FileServiceContract, TellsTheHeldFileFromAnotherUnderItsNameAndLinksOnlyTheHeldOne) {
  WriteFile(dir_ / "USER.LST", "old records");
  WriteFile(dir_ / "OTHER", "other");
  FileHandle held = NoFile;
  ASSERT_EQ(files_.OpenIn(Root(), "USER.LST", ReadWriteCompatible, held), DosOk);
  bool same = false;
  EXPECT_EQ(files_.NamesFileIn(Root(), "user.lst", held, same), DosOk);
  EXPECT_TRUE(same);
  EXPECT_EQ(files_.LinkFileIn(Root(), held, "USER.BAK"), DosOk);
  EXPECT_EQ(files_.LinkFileIn(Root(), held, "other"), DosAccessDenied);
  EXPECT_EQ(files_.LinkFileIn(Root(), NoFile, "NEW"), DosInvalidHandle);

  std::filesystem::rename(dir_ / "USER.LST", dir_ / "USER.OLD");
  WriteFile(dir_ / "USER.LST", "saved");
  for (const char* other : {"USER.LST", "OTHER", "MISSING"}) {
    SCOPED_TRACE(other);
    same = true;
    EXPECT_EQ(files_.NamesFileIn(Root(), other, held, same), DosOk);
    EXPECT_FALSE(same);
  }
  EXPECT_EQ(files_.NamesFileIn(Root(), "USER.OLD", held, same), DosOk);
  EXPECT_TRUE(same);
  EXPECT_EQ(files_.NamesFileIn(Root(), "USER.LST", NoFile, same), DosInvalidHandle);
  const Outcome linked = files_.LinkFileIn(Root(), held, "MOVED.BAK");
  EXPECT_EQ(ReadFile(dir_ / "MOVED.BAK"), linked ? testsupport::Missing : "old records");

  EXPECT_EQ(files_.Close(held), DosOk);
  EXPECT_TRUE(std::filesystem::equivalent(dir_ / "USER.OLD", dir_ / "USER.BAK"));
  EXPECT_EQ(ReadFile(dir_ / "OTHER"), "other");
  EXPECT_EQ(ReadFile(dir_ / "USER.LST"), "saved");
}

// What tells a state of a file from another without reading it: a second
// name of the file shows the same, another file of the same bytes
// another, and a change of its size or of its last write time another.
TEST_F(FileServiceContract, StampsAFileByWhichFileItIsItsSizeAndItsLastWriteTime) {
  WriteFile(dir_ / "USER.LST", "records");
  WriteFile(dir_ / "OTHER", "records");
  // Times in whole seconds, which every platform's calls set exactly.
  const std::filesystem::path user = dir_.Path() / "USER.LST";
  const auto written = std::chrono::floor<std::chrono::seconds>(std::filesystem::last_write_time(user));
  std::filesystem::last_write_time(user, written);
  ASSERT_EQ(files_.LinkIn(Root(), "USER.LST", "USER.BAK"), DosOk);
  const auto stampOf = [&](const char* entry) {
    FileHandle handle = NoFile;
    FileStamp stamp;
    EXPECT_EQ(files_.OpenIn(Root(), entry, ReadDenyNone, handle), DosOk);
    EXPECT_EQ(files_.StampOf(handle, stamp), DosOk);
    EXPECT_EQ(files_.Close(handle), DosOk);
    return stamp;
  };
  const FileStamp first = stampOf("USER.LST");
  EXPECT_EQ(first.size, 7u);
  EXPECT_EQ(stampOf("user.bak"), first);
  const FileStamp other = stampOf("OTHER");
  EXPECT_EQ(other.volume, first.volume);
  EXPECT_NE(other.file, first.file);

  std::filesystem::last_write_time(user, written + std::chrono::seconds(2));
  FileStamp later = stampOf("USER.LST");
  EXPECT_NE(later.written, first.written);
  EXPECT_EQ(later.size, first.size);
  std::filesystem::resize_file(user, 8);
  std::filesystem::last_write_time(user, written);
  later = stampOf("USER.LST");
  EXPECT_EQ(later.written, first.written);
  EXPECT_EQ(later.size, 8u);
  EXPECT_EQ(files_.StampOf(NoFile, later), DosInvalidHandle);
}

// The digest reads the open file from its start, wherever its handle
// stands, and only a handle open for reading can.
TEST_F(FileServiceContract, DigestsTheWholeOpenFileWhereverItsHandleStands) {
  std::string records;
  for (int i = 0; i < 100000; ++i) records += static_cast<char>('a' + i % 26);
  WriteFile(dir_ / "USER.LST", records);
  ContentDigest wanted;
  wanted.Add(records.data(), records.size());
  FileHandle handle = NoFile;
  ASSERT_EQ(files_.OpenIn(Root(), "USER.LST", ReadDenyNone, handle), DosOk);
  std::string start(10, '\0');
  std::size_t moved = 0;
  ASSERT_EQ(files_.Read(handle, start.data(), 1, start.size(), moved), DosOk);
  ContentDigest digest;
  EXPECT_EQ(files_.DigestOf(handle, digest), DosOk);
  EXPECT_EQ(digest.Value(), wanted.Value());
  EXPECT_EQ(digest.Length(), records.size());
  EXPECT_EQ(files_.Close(handle), DosOk);
  ASSERT_EQ(files_.OpenIn(Root(), "USER.LST", WriteDenyNone, handle), DosOk);
  EXPECT_EQ(files_.DigestOf(handle, digest), DosAccessDenied);
  EXPECT_EQ(files_.Close(handle), DosOk);
  EXPECT_EQ(files_.DigestOf(NoFile, digest), DosInvalidHandle);
}

TEST_F(FileServiceContract, DeleteRemovesAFileUnderAnyCaseOfItsNameButNeverADirectory) {
  WriteFile(dir_ / "USER.BAK", "x");
  std::filesystem::create_directory(dir_ / "DATA");
  EXPECT_EQ(files_.DeleteIn(Root(), "user.bak"), DosOk);
  EXPECT_EQ(files_.DeleteIn(Root(), "USER.BAK"), DosFileNotFound);
  EXPECT_EQ(files_.DeleteIn(Root(), "DATA"), DosAccessDenied);
  EXPECT_EQ(EntriesOf(dir_.Path()), std::vector<std::string>{"DATA"});
}

// The copy reads the file held open from its start, wherever the handle
// stands, and has its permissions.
TEST_F(FileServiceContract, CopyPutsACompleteCopyOfTheOpenFileInPlaceOfTheTarget) {
  std::string records;
  for (int i = 0; i < 100000; ++i) records += static_cast<char>('a' + i % 26);
  WriteFile(dir_ / "USER.LST", records);
  WriteFile(dir_ / "USER.BAK", "older");
  ASSERT_TRUE(testsupport::GiveUncommonPermissions(dir_ / "USER.LST"));
  FileHandle from = NoFile;
  ASSERT_EQ(files_.OpenIn(Root(), "USER.LST", ReadDenyNone, from), DosOk);
  std::string buffer(records.size(), '\0');
  std::size_t moved = 0;
  ASSERT_EQ(files_.Read(from, buffer.data(), 1, records.size(), moved), DosOk);
  ASSERT_EQ(files_.CopyIn(Root(), from, "user.bak"), DosOk);
  EXPECT_TRUE(ReadFile(dir_ / "USER.BAK") == records);
  EXPECT_EQ(testsupport::PermissionsOf(dir_ / "USER.BAK"), testsupport::PermissionsOf(dir_ / "USER.LST"));
  EXPECT_EQ(files_.CopyIn(Root(), NoFile, "USER.BAK"), DosInvalidHandle);
  EXPECT_EQ(files_.Close(from), DosOk);
  EXPECT_EQ(EntriesOf(dir_.Path()), (std::vector<std::string>{"USER.BAK", "USER.LST"}));
}

// Only names of the layer's own temporaries go, and no directory.
TEST_F(FileServiceContract, RemovesWhatAStoppedRunLeftUnderItsTemporaryNamesAndNothingElse) {
  for (const char* name : {".vextint-copy.123.0", ".vextint-copy.9.17", ".vextint-copy.x.1", ".vextint-copy.12",
                           ".vextint-copy.1.2.3", "vextint-copy.1.2", "USER.LST"})
    WriteFile(dir_ / name, "x");
  std::filesystem::create_directory(dir_ / ".vextint-copy.4.4");
  files_.RemoveLeftoversIn(Root());
  EXPECT_EQ(EntriesOf(dir_.Path()), (std::vector<std::string>{".vextint-copy.1.2.3", ".vextint-copy.12",
                                                               ".vextint-copy.4.4", ".vextint-copy.x.1", "USER.LST",
                                                               "vextint-copy.1.2"}));
}

// --- A full disk -----------------------------------------------------

// Where this machine can make a small disk for the test (scratch_disk.h).
class OnAFullDisk : public FileServiceContract {
 protected:
  void SetUp() override {
    if (!disk_.Mounted()) GTEST_SKIP() << "no small file system can be made here";
  }

  testsupport::ScratchDisk disk_{"size=64k"};
  DriveSetting d_{'D', disk_.Dir().Path().string()};
};

TEST_F(OnAFullDisk, AWriteStopsShortWithoutAnErrorAndSaysWhy) {
  FileHandle handle = NoFile;
  ASSERT_EQ(files_.CreateIn(DirectoryOf("D:\\NEWUSER.LST"), "NEWUSER.LST", handle), DosOk);
  const std::string records(100 * 1000, 'r');
  std::size_t moved = 0;
  const Outcome written = files_.Write(handle, records.data(), 1000, 100, moved);
  EXPECT_EQ(written, DosOk);
  EXPECT_GT(moved, 0u);
  EXPECT_LT(moved, 100u);
  EXPECT_EQ(written.why.file, (disk_.Dir() / "NEWUSER.LST"));
  EXPECT_FALSE(written.why.reason.empty());
  // The torn record is not left behind, and the next write moves nothing.
  EXPECT_EQ(std::filesystem::file_size(disk_.Dir() / "NEWUSER.LST"), moved * 1000);
  std::size_t more = 99;
  EXPECT_EQ(files_.Write(handle, records.data(), 1000, 1, more), DosOk);
  EXPECT_EQ(more, 0u);
  EXPECT_EQ(std::filesystem::file_size(disk_.Dir() / "NEWUSER.LST"), moved * 1000);
  EXPECT_EQ(files_.Close(handle), DosOk);
}

TEST_F(OnAFullDisk, ACopyThatDoesNotFitFailsAndLeavesNothingBehind) {
  WriteFile(dir_ / "USER.LST", std::string(100 * 1000, 'r'));
  WriteFile(disk_.Dir() / "USER.BAK", "older");
  FileHandle from = NoFile;
  ASSERT_EQ(files_.OpenIn(Root(), "USER.LST", ReadDenyNone, from), DosOk);
  EXPECT_EQ(files_.CopyIn(DirectoryOf("D:\\USER.BAK"), from, "USER.BAK"), DosDiskWriteError);
  EXPECT_EQ(files_.Close(from), DosOk);
  EXPECT_EQ(EntriesOf(disk_.Dir().Path()), std::vector<std::string>{"USER.BAK"});
  EXPECT_EQ(ReadFile(disk_.Dir() / "USER.BAK"), "older");
}

// The room for a file is foreseen as the writing then finds it: one that
// does not fit fails as a full disk fails its write, one that fits goes
// through, and a file that stands under the name counts as freed.
TEST_F(OnAFullDisk, TheRoomForAFileIsForeseenAsTheWritingThenFindsIt) {
  const DirectoryHandle root = DirectoryOf("D:\\NEWUSER.LST");
  const Outcome tooLarge = files_.ForeseeRoomIn(root, "NEWUSER.LST", 100 * 1000);
  EXPECT_EQ(tooLarge, DosDiskWriteError);
  // The system's words for a full disk, then the figures.
  EXPECT_EQ(tooLarge.why.file, disk_.Dir() / "NEWUSER.LST");
  EXPECT_TRUE(tooLarge.why.reason.ends_with(": 65536 bytes free on its disk, for a file of 100000")) << tooLarge.why.reason;
  EXPECT_EQ(files_.ForeseeRoomIn(root, "NEWUSER.LST", 40 * 1000), DosOk);
  FileHandle handle = NoFile;
  ASSERT_EQ(files_.CreateIn(root, "NEWUSER.LST", handle), DosOk);
  const std::string records(40 * 1000, 'r');
  std::size_t moved = 0;
  ASSERT_EQ(files_.Write(handle, records.data(), 1000, 40, moved), DosOk);
  ASSERT_EQ(moved, 40u);
  EXPECT_EQ(files_.Close(handle), DosOk);
  EXPECT_EQ(files_.ForeseeRoomIn(root, "NEWUSER.LST", 40 * 1000), DosOk);
  EXPECT_EQ(files_.ForeseeRoomIn(root, "USER.BAK", 40 * 1000), DosDiskWriteError);
  ASSERT_EQ(files_.CreateIn(root, "USER.BAK", handle), DosOk);
  EXPECT_EQ(files_.Write(handle, records.data(), 1000, 40, moved), DosOk);
  EXPECT_LT(moved, 40u);
  EXPECT_EQ(files_.Close(handle), DosOk);
}

TEST_F(OnAFullDisk, AReadOnlyFileSystemIsWriteProtected) {
  WriteFile(disk_.Dir() / "USER.LST", "records");
  ASSERT_TRUE(disk_.MakeReadOnly());
  const DriveSetting readOnly{'D', disk_.Path().string()};
  FileHandle handle = NoFile;
  const DirectoryHandle root = DirectoryOf("D:\\USER.LST");
  EXPECT_EQ(files_.CreateIn(root, "NEWUSER.LST", handle), DosWriteProtected);
  EXPECT_EQ(files_.Open("D:\\USER.LST", ReadWriteCompatible, handle), DosWriteProtected);
  EXPECT_EQ(files_.OpenIn(root, "USER.LST", ReadWriteCompatible, handle), DosWriteProtected);
  EXPECT_EQ(files_.RenameIn(root, "USER.LST", "USER.BAK"), DosWriteProtected);
  EXPECT_EQ(files_.DeleteIn(root, "USER.LST"), DosWriteProtected);
  ASSERT_EQ(files_.Open("D:\\USER.LST", ReadDenyNone, handle), DosOk);
  EXPECT_EQ(files_.Close(handle), DosOk);
}

}  // namespace
}  // namespace host::files
