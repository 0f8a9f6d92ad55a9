#include "usercolours/colour_pass.h"

#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <functional>
#include <map>
#include <new>
#include <optional>
#include <string>
#include <vector>

#include "console/console.h"
#include "support/faulty_files.h"
#include "support/file_attributes.h"
#include "support/confinement_answers.h"
#include "support/memory_console.h"
#include "support/kept_open.h"
#include "support/other_processes.h"
#include "support/permissions.h"
#include "support/screen_dump.h"
#include "support/screen_frames.h"
#include "support/screen_picture.h"
#include "support/stops.h"
#include "support/temp_dir.h"
#include "support/user_files.h"

namespace {

// The pass runs in this process, which must not confine itself.
const testsupport::TestProcessUnconfined unconfined;

bool failNothrowArrays = false;

}  // namespace

// The record block is the pass's only allocation that may fail without
// throwing; this is the one way to run the pass out of memory.
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept {
  if (failNothrowArrays) return nullptr;
  try {
    return ::operator new[](size);
  } catch (...) {
    return nullptr;
  }
}

namespace {

using testsupport::FileOperation;
using testsupport::DriveSetting;
using testsupport::EntriesOf;
using testsupport::ReadFile;
using testsupport::TempDir;
using testsupport::WriteFile;
using testsupport::LockHolder;
using testsupport::Missing;
using testsupport::PermissionsOf;
using testsupport::PreviousBackup;
using testsupport::Rewritten;
using testsupport::StatusFor;
using testsupport::UserFileOf;
using testsupport::Rows;

std::string Padded(const std::string& row) { return row + std::string(80 - row.size(), ' '); }

// Every test has drive X: on its own temporary directory, the console on
// the in-memory twin, the open mode the pass finds after STATUS.DAT, and
// the real file service unless it puts the fault twin in place.
class ColourPassTest : public ::testing::Test {
 protected:
  ColourPassTest() { hostconfig::OpenMode = hostconfig::ShareCompatible; }

  // A host directory under the drive, and its DOS directory text.
  std::string HostDir(const std::string& name) const { return dir_ / name; }
  static std::string DosDir(const std::string& name) { return "X:\\" + name + "\\"; }

  // The pass's exit code, or -1 when it returned.
  static int RunPass(const hostconfig::StatusRecord& status) {
    return testsupport::ExitCodeOf([&] { usercolours::ChangeAllUserColours(status); });
  }

  // The screen rows as they stood at the 2-second hold of the message or
  // of the pass's end.
  std::string HeldRow(int row) const {
    if (recorder_.Frames().empty()) return "<no hold>";
    return testsupport::DumpText(recorder_.Frames().front(), row, row);
  }

  void ExpectReported(const std::string& message, int row) const {
    EXPECT_EQ(HeldRow(row), Rows({Padded(message)}));
    EXPECT_EQ(twin_.Beeps(), 3);
  }

  TempDir dir_;
  DriveSetting drive_{'X', dir_.Path().string()};
  testsupport::MemoryConsole twin_;
  testsupport::FrameRecorder recorder_{twin_};
  testsupport::ConsoleOn console_{recorder_};
};

// --- The job ---------------------------------------------------------

// Where every record has the first record's colours already and there is
// no trailing fragment to drop (one record, none at all), the new file
// would be the old one byte for byte: both user files stay as they were,
// USER.BAK too, which may hold the only copy of older colours.
TEST_F(ColourPassTest, GivesEveryWholeRecordTheFirstRecordsColoursAndKeepsTheOldFileAsBackup) {
  struct Case {
    const char* name;
    std::size_t records;
    std::size_t fragment;
    bool oldBackup;
    bool nothingToChange;
  };
  const Case cases[] = {
      {"one record", 1, 0, true, true},          {"one full block", 51, 0, true, false},
      {"a block and one more", 52, 0, false, false}, {"a trailing fragment", 52, 100, true, false},
      {"no record at all", 0, 0, false, true},   {"only a fragment", 0, 300, false, false},
      {"one record and a fragment", 1, 10, true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string dir = HostDir(c.name);
    const std::string old = UserFileOf(c.records, c.fragment);
    WriteFile(dir + "/user.lst", old);
    ASSERT_EQ(chmod((dir + "/user.lst").c_str(), 0604), 0);
    if (c.oldBackup) WriteFile(dir + "/USER.BAK", PreviousBackup);
    const std::string backupBefore = ReadFile(dir + "/USER.BAK");
    testsupport::FaultyFiles counter;
    const testsupport::InstalledFiles installed(counter);

    EXPECT_EQ(RunPass(StatusFor(DosDir(c.name))), -1);

    // The user file keeps the name the host gave it.
    EXPECT_EQ(ReadFile(dir + "/user.lst"), Rewritten(old));
    EXPECT_EQ(ReadFile(dir + "/USER.BAK"), c.nothingToChange ? backupBefore : old);
    std::vector<std::string> entries = {"USER.BAK", "user.lst"};
    if (c.nothingToChange && !c.oldBackup) entries.erase(entries.begin());
    EXPECT_EQ(EntriesOf(dir), entries);
    struct stat status {};
    ASSERT_EQ(stat((dir + "/user.lst").c_str(), &status), 0);
    EXPECT_EQ(status.st_mode & 07777, 0604u);
    // One read and one write a block, and the read that finds the end.
    const int blocks = static_cast<int>((c.records + 50) / 51);
    EXPECT_EQ(counter.Calls(FileOperation::Read), blocks + 1);
    EXPECT_EQ(counter.Calls(FileOperation::Write), blocks);
  }
}

// What the run says it did names only what is there, each entry as the
// directory spells it ("@" is the host directory).
TEST_F(ColourPassTest, SaysWhatItDidNamingOnlyWhatIsThere) {
  struct Case {
    const char* name;
    std::size_t records;
    std::size_t fragment;
    const char* userFile;
    const char* backup;  // none where empty
    std::string said;
  };
  const std::string rewritten = "Done: 52 records rewritten with the first record's colours in ";
  const Case cases[] = {
      {"one record, no backup", 1, 0, "USER.LST", "",
       "Nothing to change: @/USER.LST holds the first record alone, so it is kept as it was, and no USER.BAK is made"},
      {"one record and a backup", 1, 0, "USER.LST", "USER.BAK",
       "Nothing to change: @/USER.LST holds the first record alone, so it and @/USER.BAK are kept as they were"},
      {"no record, no backup", 0, 0, "USER.LST", "",
       "Nothing to change: @/USER.LST holds no record, so it is kept as it was, and no USER.BAK is made"},
      {"names in lower case, nothing to change", 1, 0, "user.lst", "user.bak",
       "Nothing to change: @/user.lst holds the first record alone, so it and @/user.bak are kept as they were"},
      {"only a fragment", 0, 300, "USER.LST", "",
       "Done: @/USER.LST is now empty: it held no whole record, only a fragment of 300 bytes, which was not copied; "
       "the previous user file is @/USER.BAK"},
      {"records and a fragment", 52, 100, "USER.LST", "USER.BAK",
       rewritten + "@/USER.LST; the previous user file is @/USER.BAK, with the trailing fragment of 100 bytes that "
                   "was not copied"},
      // The old backup goes, and the new one takes the name the run gives it.
      {"names in lower case, rewritten", 52, 0, "user.lst", "user.bak",
       rewritten + "@/user.lst; the previous user file is @/USER.BAK"},
  };
  int run = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string name = "SAID" + std::to_string(run++);
    const std::string dir = HostDir(name);
    WriteFile(dir + "/" + c.userFile, UserFileOf(c.records, c.fragment));
    if (*c.backup != '\0') WriteFile(dir + "/" + c.backup, PreviousBackup);
    testing::internal::CaptureStderr();
    EXPECT_EQ(RunPass(StatusFor(DosDir(name))), -1);
    std::string said = c.said;
    for (std::size_t at; (at = said.find('@')) != std::string::npos;) said.replace(at, 1, dir);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), said + "\n");
  }
}

// A second run finds nothing to change: it shows the whole pass, and
// keeps USER.LST and the original in USER.BAK byte for byte, each the
// very file it was, and says so. The first run says what it did.
TEST_F(ColourPassTest, ASecondRunChangesNothingAndKeepsTheOriginalAsBackup) {
  const std::string dir = HostDir("DATA");
  const std::string old = UserFileOf(60, 7);
  WriteFile(dir + "/USER.LST", old);
  testing::internal::CaptureStderr();
  ASSERT_EQ(RunPass(StatusFor(DosDir("DATA"))), -1);
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "Done: 60 records rewritten with the first record's colours in " + dir +
                "/USER.LST; the previous user file is " + dir +
                "/USER.BAK, with the trailing fragment of 7 bytes that was not copied\n");
  struct stat userFile {}, backup {};
  ASSERT_EQ(stat((dir + "/USER.LST").c_str(), &userFile), 0);
  ASSERT_EQ(stat((dir + "/USER.BAK").c_str(), &backup), 0);
  const int beepsBefore = twin_.Beeps();

  testsupport::FaultyFiles twin;
  const testsupport::InstalledFiles installed(twin);
  testing::internal::CaptureStderr();
  EXPECT_EQ(RunPass(StatusFor(DosDir("DATA"))), -1);
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "Nothing to change: the 60 records of " + dir + "/USER.LST have the first record's colours, so it and " +
                dir + "/USER.BAK are kept as they were\n");

  EXPECT_EQ(ReadFile(dir + "/USER.LST"), Rewritten(old));
  EXPECT_EQ(ReadFile(dir + "/USER.BAK"), old);
  EXPECT_EQ(EntriesOf(dir), (std::vector<std::string>{"USER.BAK", "USER.LST"}));
  struct stat userFileAfter {}, backupAfter {};
  ASSERT_EQ(stat((dir + "/USER.LST").c_str(), &userFileAfter), 0);
  ASSERT_EQ(stat((dir + "/USER.BAK").c_str(), &backupAfter), 0);
  EXPECT_EQ(userFileAfter.st_ino, userFile.st_ino);
  EXPECT_EQ(backupAfter.st_ino, backup.st_ino);
  EXPECT_EQ(userFileAfter.st_mtim.tv_nsec, userFile.st_mtim.tv_nsec);
  // The whole pass was shown, the last record held for its two seconds,
  // and no name but NEWUSER.LST's changed.
  EXPECT_EQ(twin_.Beeps(), beepsBefore);
  ASSERT_EQ(recorder_.Frames().size(), 2u);
  EXPECT_EQ(testsupport::DumpText(recorder_.Frames().back(), 8, 8), Rows({Padded("Changing Record: 59")}));
  for (const std::string& call : twin.Log())
    EXPECT_FALSE(call.starts_with("Exchange") || call.starts_with("Link") || call.starts_with("Rename") ||
                 call.starts_with("Copy ") || call == "Delete X:\\DATA\\USER.BAK")
        << call;
}

// A NEWUSER.LST that the run cannot remove again (made immutable, chattr
// +i, in the moment before a run that found nothing to change removes it)
// stays, and the log says so and names it. The user file is as it was.
TEST_F(ColourPassTest, ANewUserLstThatCannotBeRemovedIsNamedInTheLog) {
  if (!testsupport::FileAttributesCanBeSetIn(dir_.Path().string()))
    GTEST_SKIP() << "this account or file system cannot make a file immutable";
  const std::string dir = HostDir("DATA");
  const std::string kept = Rewritten(UserFileOf(3));
  WriteFile(dir + "/USER.LST", kept);
  std::optional<testsupport::FileAttributesSet> immutable;
  testsupport::FaultyFiles twin;
  // The first removal frees the name for the new file; the second removes it.
  twin.RunBefore(FileOperation::Delete, "NEWUSER.LST", 2,
                 [&] { immutable.emplace(dir + "/NEWUSER.LST", testsupport::Immutable); });
  const testsupport::InstalledFiles installed(twin);
  testing::internal::CaptureStderr();
  EXPECT_EQ(RunPass(StatusFor(DosDir("DATA"))), -1);
  const std::string log = testing::internal::GetCapturedStderr();
  ASSERT_TRUE(immutable && immutable->Set());
  EXPECT_TRUE(log.starts_with("NEWUSER.LST is left behind, as it could not be removed: " + dir +
                              "/NEWUSER.LST: Operation not permitted\n"))
      << log;
  EXPECT_EQ(ReadFile(dir + "/USER.LST"), kept);
  EXPECT_EQ(EntriesOf(dir), (std::vector<std::string>{"NEWUSER.LST", "USER.LST"}));
}

// The order of the file operations is what keeps a user file in place
// whatever fails: the new file is on the disk and closed before any name
// changes, and USER.LST is held until the new one has its name.
TEST_F(ColourPassTest, RotatesOnlyAfterTheNewFileIsOnTheDiskAndHoldsUserLstUntilThen) {
  WriteFile(HostDir("DATA") + "/USER.LST", UserFileOf(52));
  WriteFile(HostDir("DATA") + "/USER.BAK", PreviousBackup);
  testsupport::FaultyFiles twin;
  const testsupport::InstalledFiles installed(twin);
  ASSERT_EQ(RunPass(StatusFor("X:\\DATA\\")), -1);
  // The directory is opened once, the run confined to it before USER.LST
  // is opened, USER.LST held against every opener before anything is
  // written (and the directory asked whether it is held too), NEWUSER.LST
  // made only where it could be removed again, and USER.LST's hold asked
  // after between blocks and around the moment the new file takes its
  // place; its name is checked to be still the file held before the
  // backup and the exchange, and the old file's name after it. The note
  // of the exchange is foreseen with the rest of the rotation.
  // NEWUSER.LST is made provisional: until the exchange moves it, a
  // signal that ends the process removes it. What stands under the name
  // goes only where no stopped exchange put another program's file there
  // (nor under USER.BAK, where a stopped undo's exchange would put it);
  // this run's exchange is noted from before it until the old file's name
  // is known to hold the file the run read.
  EXPECT_EQ(twin.Log(), (std::vector<std::string>{
                            "OpenDirectory X:\\DATA\\",
                            "Confine X:\\DATA\\",
                            "Open X:\\DATA\\USER.LST",
                            "Hold X:\\DATA\\USER.LST",
                            "CheckDirectoryHold X:\\DATA\\",
                            "RemoveLeftovers X:\\DATA\\",
                            "ForeseeChange X:\\DATA\\NEWUSER.LST",
                            "CheckPutAside X:\\DATA\\NEWUSER.LST",
                            "CheckPutAside X:\\DATA\\USER.BAK",
                            "Delete X:\\DATA\\NEWUSER.LST",
                            "EndExchangeNote X:\\DATA\\",
                            "CreateProvisional X:\\DATA\\NEWUSER.LST",
                            "CopyPermissions X:\\DATA\\USER.LST X:\\DATA\\NEWUSER.LST",
                            "Read X:\\DATA\\USER.LST",
                            "Write X:\\DATA\\NEWUSER.LST",
                            "CheckHold X:\\DATA\\USER.LST",
                            "Read X:\\DATA\\USER.LST",
                            "Write X:\\DATA\\NEWUSER.LST",
                            "CheckHold X:\\DATA\\USER.LST",
                            "Read X:\\DATA\\USER.LST",
                            "CheckHold X:\\DATA\\USER.LST",
                            "ForeseeChange X:\\DATA\\USER.BAK",
                            "ForeseeChange X:\\DATA\\USER.LST",
                            "ForeseeNote X:\\DATA\\",
                            "Flush X:\\DATA\\NEWUSER.LST",
                            "Close X:\\DATA\\NEWUSER.LST",
                            "CheckHold X:\\DATA\\USER.LST",
                            "CheckName X:\\DATA\\USER.LST X:\\DATA\\USER.LST",
                            "Delete X:\\DATA\\USER.BAK",
                            "Link X:\\DATA\\USER.LST X:\\DATA\\USER.BAK",
                            "CheckHold X:\\DATA\\USER.LST",
                            "CheckName X:\\DATA\\USER.LST X:\\DATA\\USER.LST",
                            "NoteExchange X:\\DATA\\NEWUSER.LST X:\\DATA\\USER.LST",
                            "Exchange X:\\DATA\\NEWUSER.LST X:\\DATA\\USER.LST",
                            "CheckName X:\\DATA\\NEWUSER.LST X:\\DATA\\USER.LST",
                            "EndExchangeNote X:\\DATA\\",
                            "CheckHold X:\\DATA\\USER.LST",
                            "Delete X:\\DATA\\NEWUSER.LST",
                            "FlushDirectory X:\\DATA\\",
                            "Close X:\\DATA\\USER.LST",
                            "CloseDirectory X:\\DATA\\",
                        }));
}

// Where the kernel has no Landlock (as this test process's answer has it)
// the run goes on as ever; where the system refuses the confinement, it
// goes on too, and the log says why.
TEST_F(ColourPassTest, UnconfinedTheRunStillDoesTheJob) {
  const std::string old = UserFileOf(52, 9);
  for (const bool refused : {false, true}) {
    SCOPED_TRACE(refused ? "refused" : "no Landlock");
    const std::string name = refused ? "REFUSED" : "NONE";
    WriteFile(HostDir(name) + "/USER.LST", old);
    testsupport::FaultyFiles twin;
    if (refused) twin.Fail(FileOperation::Confine, testsupport::TheDirectory, host::files::DosInvalidFunction);
    const testsupport::InstalledFiles installed(twin);

    testing::internal::CaptureStderr();
    ASSERT_EQ(RunPass(StatusFor(DosDir(name))), -1);
    // Before the line that says the job is done.
    const std::string log = testing::internal::GetCapturedStderr();
    EXPECT_TRUE(log.find("\nDone: ") != std::string::npos || log.starts_with("Done: ")) << log;
    EXPECT_EQ(log.substr(0, log.find("Done: ")),
              refused ? "The run goes on unconfined: " + HostDir(name) + ": invalid function\n" : "");
    EXPECT_EQ(ReadFile(HostDir(name) + "/USER.LST"), Rewritten(old));
    EXPECT_EQ(ReadFile(HostDir(name) + "/USER.BAK"), old);
  }
}

// What a stopped run left takes none of the job's names: where the look
// for it fails, the run does the job beside it, and the log says why.
TEST_F(ColourPassTest, AFailedLookForLeftoversIsLoggedAndTheRunDoesTheJob) {
  const std::string old = UserFileOf(52, 9);
  WriteFile(HostDir("DATA") + "/USER.LST", old);
  testsupport::FaultyFiles twin;
  twin.Fail(FileOperation::RemoveLeftovers, testsupport::TheDirectory, host::files::DosHardwareFailure);
  const testsupport::InstalledFiles installed(twin);
  testing::internal::CaptureStderr();
  ASSERT_EQ(RunPass(StatusFor(DosDir("DATA"))), -1);
  const std::string log = testing::internal::GetCapturedStderr();
  EXPECT_EQ(log.substr(0, log.find("Done: ")),
            "What a stopped run may have left in the user file's directory was not looked through (" +
                HostDir("DATA") + ": general failure)\n");
  EXPECT_EQ(ReadFile(HostDir("DATA") + "/USER.LST"), Rewritten(old));
  EXPECT_EQ(ReadFile(HostDir("DATA") + "/USER.BAK"), old);
}

TEST_F(ColourPassTest, WhereLinksAreRefusedTheBackupIsACompleteCopy) {
  const std::string old = UserFileOf(52, 9);
  WriteFile(HostDir("DATA") + "/USER.LST", old);
  ASSERT_EQ(chmod((HostDir("DATA") + "/USER.LST").c_str(), 0640), 0);
  WriteFile(HostDir("DATA") + "/USER.BAK", PreviousBackup);
  testsupport::FaultyFiles twin;
  twin.FailEvery(FileOperation::Link, host::files::DosAccessDenied);
  const testsupport::InstalledFiles installed(twin);
  ASSERT_EQ(RunPass(StatusFor(DosDir("DATA"))), -1);
  EXPECT_EQ(ReadFile(HostDir("DATA") + "/USER.LST"), Rewritten(old));
  EXPECT_EQ(ReadFile(HostDir("DATA") + "/USER.BAK"), old);
  EXPECT_EQ(EntriesOf(HostDir("DATA")), (std::vector<std::string>{"USER.BAK", "USER.LST"}));
  struct stat status {};
  ASSERT_EQ(stat((HostDir("DATA") + "/USER.BAK").c_str(), &status), 0);
  EXPECT_EQ(status.st_mode & 07777, 0640u);
}

// --- What stands under the names ------------------------------------

// Whatever an earlier run or someone else left under NEWUSER.LST or
// USER.BAK goes by its name: a link is never followed, so that no file it
// leads to is opened, emptied or written, and the new file is always one
// this run made.
TEST_F(ColourPassTest, WhatStandsUnderNewUserLstOrUserBakIsRemovedByItsNameNeverFollowed) {
  TempDir outside;
  const std::string target = outside / "STATUS.DAT";
  const std::string gone = outside / "GONE";
  struct Case {
    const char* name;
    const char* entry;
    std::function<void(const std::string& at)> plant;
    std::string watched;  // what must not be opened
  };
  const bool root = testsupport::DevicesCanBeMadeIn(dir_.Path().string());
  std::vector<Case> cases = {
      {"NEWUSER.LST a link to a file outside", "NEWUSER.LST",
       [&](const std::string& at) { ASSERT_EQ(symlink(target.c_str(), at.c_str()), 0); }, target},
      {"NEWUSER.LST a dangling link", "NEWUSER.LST",
       [&](const std::string& at) { ASSERT_EQ(symlink(gone.c_str(), at.c_str()), 0); }, outside.Path().string()},
      {"NEWUSER.LST a hard link to a file outside", "NEWUSER.LST",
       [&](const std::string& at) { ASSERT_EQ(link(target.c_str(), at.c_str()), 0); }, target},
      {"NEWUSER.LST an earlier run's", "NEWUSER.LST",
       [](const std::string& at) { WriteFile(at, "half of an earlier run's file"); }, ""},
      {"USER.BAK a link to a file outside", "USER.BAK",
       [&](const std::string& at) { ASSERT_EQ(symlink(target.c_str(), at.c_str()), 0); }, target},
      {"USER.BAK a FIFO", "USER.BAK", [](const std::string& at) { ASSERT_EQ(mkfifo(at.c_str(), 0600), 0); }, ""},
  };
  if (root)
    cases.push_back({"USER.BAK a device", "USER.BAK",
                     [](const std::string& at) { ASSERT_EQ(mknod(at.c_str(), S_IFCHR | 0600, makedev(1, 3)), 0); },
                     ""});
  int run = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    WriteFile(target, "the host's configuration");
    const std::string name = "RUN" + std::to_string(run++);
    const std::string dir = HostDir(name);
    const std::string old = UserFileOf(3, 5);
    WriteFile(dir + "/USER.LST", old);
    const std::string at = dir + "/" + c.entry;
    c.plant(at);
    const testsupport::OpenWatch watch(c.watched.empty() ? at : c.watched);
    ASSERT_TRUE(watch.Watching());

    EXPECT_EQ(RunPass(StatusFor(DosDir(name))), -1);

    EXPECT_FALSE(watch.SawOpen());
    EXPECT_EQ(ReadFile(target), "the host's configuration");
    EXPECT_EQ(EntriesOf(outside.Path()), std::vector<std::string>{"STATUS.DAT"});
    EXPECT_EQ(EntriesOf(dir), (std::vector<std::string>{"USER.BAK", "USER.LST"}));
    EXPECT_TRUE(ReadFile(dir + "/USER.LST") == Rewritten(old));
    EXPECT_TRUE(ReadFile(dir + "/USER.BAK") == old);
    struct stat status {};
    ASSERT_EQ(lstat((dir + "/USER.LST").c_str(), &status), 0);
    EXPECT_TRUE(S_ISREG(status.st_mode));
  }
  if (!root) GTEST_SKIP() << "no device node can be made here (it takes root); the other kinds were checked";
}

// A USER.LST that is no regular file is refused, and nothing it might lead
// to is opened or replaced.
TEST_F(ColourPassTest, AUserLstThatIsNoRegularFileIsRefusedAndNothingChanges) {
  TempDir outside;
  const std::string elsewhere = outside / "USERS";
  const std::string old = UserFileOf(3);
  struct Case {
    const char* name;
    std::function<void(const std::string& at)> plant;
    std::string watched;
    std::string reason;
  };
  const bool root = testsupport::DevicesCanBeMadeIn(dir_.Path().string());
  std::vector<Case> cases = {
      {"a link to a user file elsewhere",
       [&](const std::string& at) { ASSERT_EQ(symlink(elsewhere.c_str(), at.c_str()), 0); }, elsewhere,
       "a symbolic link, not a regular file"},
      {"a FIFO", [](const std::string& at) { ASSERT_EQ(mkfifo(at.c_str(), 0600), 0); }, "",
       "a FIFO, not a regular file"},
      {"a directory", [](const std::string& at) { std::filesystem::create_directories(at); }, "",
       "a directory, not a regular file"},
  };
  if (root)
    cases.push_back({"a device",
                     [](const std::string& at) { ASSERT_EQ(mknod(at.c_str(), S_IFCHR | 0600, makedev(1, 3)), 0); },
                     "", "a device, not a regular file"});
  int run = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    WriteFile(elsewhere, old);
    const std::string name = "RUN" + std::to_string(run++);
    const std::string dir = HostDir(name);
    std::filesystem::create_directories(dir);
    WriteFile(dir + "/USER.BAK", PreviousBackup);
    c.plant(dir + "/USER.LST");
    const std::vector<std::string> before = EntriesOf(dir);
    const testsupport::OpenWatch watch(c.watched.empty() ? dir + "/USER.LST" : c.watched);
    ASSERT_TRUE(watch.Watching());
    const int beepsBefore = twin_.Beeps();

    testing::internal::CaptureStderr();
    EXPECT_EQ(RunPass(StatusFor(DosDir(name))), 1);
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "Unable to access USER.LST! (" + dir + "/USER.LST: " + c.reason + ")\n");

    EXPECT_EQ(twin_.Beeps() - beepsBefore, 3);
    EXPECT_FALSE(watch.SawOpen());
    EXPECT_EQ(EntriesOf(dir), before);
    EXPECT_EQ(ReadFile(dir + "/USER.BAK"), PreviousBackup);
    EXPECT_TRUE(ReadFile(elsewhere) == old);
    EXPECT_EQ(EntriesOf(outside.Path()), std::vector<std::string>{"USERS"});
  }
  if (!root) GTEST_SKIP() << "no device node can be made here (it takes root); the other kinds were checked";
}

bool SetAccessList(const std::string& options, const std::string& path) {
  return std::system(("setfacl " + options + " '" + path + "'").c_str()) == 0;
}

// NEWUSER.LST is never more open than USER.LST: it has USER.LST's owner,
// group, mode and access list before its first record, though its
// directory's default list would give another account more; the new
// USER.LST and a copied USER.BAK keep them.
TEST_F(ColourPassTest, TheNewFileHasTheOldOnesOwnerModeAndAccessListBeforeItsFirstRecord) {
  if (geteuid() != 0) GTEST_SKIP() << "giving a file to another owner needs root";
  if (std::system("command -v setfacl >/dev/null") != 0) GTEST_SKIP() << "needs setfacl (Debian's acl package)";
  for (const bool linksRefused : {false, true}) {
    SCOPED_TRACE(linksRefused ? "backup by copy" : "backup by link");
    const std::string name = linksRefused ? "COPY" : "LINK";
    const std::string dir = HostDir(name);
    const std::string file = dir + "/USER.LST";
    WriteFile(file, UserFileOf(52));
    ASSERT_EQ(chown(file.c_str(), 1234, 5678), 0);
    ASSERT_EQ(chmod(file.c_str(), 0640), 0);
    if (!SetAccessList("-m u:4321:r--", file) || !SetAccessList("-d -m u:4322:rwx", dir))
      GTEST_SKIP() << "the temporary directory's file system keeps no access lists";
    const std::string wanted = PermissionsOf(file);
    if (wanted.find("user:4321:r--") == std::string::npos)
      GTEST_SKIP() << "the temporary directory's file system keeps no access lists";
    testsupport::FaultyFiles twin;
    if (linksRefused) twin.FailEvery(FileOperation::Link, host::files::DosAccessDenied);
    std::string atFirstRecord;
    twin.RunBefore(FileOperation::Write, "NEWUSER.LST", 1, [&] { atFirstRecord = PermissionsOf(dir + "/NEWUSER.LST"); });
    const testsupport::InstalledFiles installed(twin);

    ASSERT_EQ(RunPass(StatusFor(DosDir(name))), -1);

    EXPECT_EQ(atFirstRecord, wanted);
    EXPECT_EQ(PermissionsOf(file), wanted);
    EXPECT_EQ(PermissionsOf(dir + "/USER.BAK"), wanted);
  }
}

// The run works in the directory it opened: one put in its place under
// the same name meanwhile is not touched, whenever that happens.
TEST_F(ColourPassTest, ADirectorySwappedInUnderTheUserDirectorysNameIsNeverTouched) {
  struct Case {
    const char* moment;
    FileOperation operation;
    const char* entry;
  };
  const Case cases[] = {
      {"before the copy", FileOperation::Read, "USER.LST"},
      {"as the rotation begins", FileOperation::Delete, "USER.BAK"},
      {"as the new file takes its place", FileOperation::Exchange, "NEWUSER.LST"},
  };
  int run = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.moment);
    const std::string name = "RUN" + std::to_string(run);
    const std::string moved = HostDir("MOVED" + std::to_string(run++));
    const std::string dir = HostDir(name);
    const std::string old = UserFileOf(52, 1);
    WriteFile(dir + "/USER.LST", old);
    WriteFile(dir + "/USER.BAK", PreviousBackup);
    testsupport::FaultyFiles twin;
    twin.RunBefore(c.operation, c.entry, 1, [&] {
      std::filesystem::rename(dir, moved);
      WriteFile(dir + "/USER.LST", "another host's users");
      WriteFile(dir + "/USER.BAK", "another host's backup");
    });
    const testsupport::InstalledFiles installed(twin);

    testing::internal::CaptureStderr();
    EXPECT_EQ(RunPass(StatusFor(DosDir(name))), -1);

    // The report names the files the run changed, where they are now.
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "Done: 52 records rewritten with the first record's colours in " + moved +
                  "/USER.LST; the previous user file is " + moved +
                  "/USER.BAK, with the trailing fragment of 1 byte that was not copied\n");
    EXPECT_EQ(EntriesOf(dir), (std::vector<std::string>{"USER.BAK", "USER.LST"}));
    EXPECT_EQ(ReadFile(dir + "/USER.LST"), "another host's users");
    EXPECT_EQ(ReadFile(dir + "/USER.BAK"), "another host's backup");
    EXPECT_EQ(EntriesOf(moved), (std::vector<std::string>{"USER.BAK", "USER.LST"}));
    EXPECT_TRUE(ReadFile(moved + "/USER.LST") == Rewritten(old));
    EXPECT_TRUE(ReadFile(moved + "/USER.BAK") == old);
  }
}

// A run stopped while it copied the backup leaves its temporary file; the
// next run that holds the user file removes it, and only what has the
// temporary names.
TEST_F(ColourPassTest, WhatAStoppedCopyLeftIsRemovedOnceTheRunHoldsTheUserFile) {
  const std::string dir = HostDir("DATA");
  const std::string old = UserFileOf(3);
  WriteFile(dir + "/USER.LST", old);
  const std::vector<std::string> leftovers = {".vextint-copy.4242.0", ".vextint-copy.4242.1"};
  for (const std::string& leftover : leftovers) WriteFile(dir + "/" + leftover, old.substr(0, 700));
  WriteFile(dir + "/.vextint-copy.notes", "not ours");
  WriteFile(dir + "/NOTES.TXT", "the sysop's");
  {
    LockHolder holder(dir + "/USER.LST");
    ASSERT_TRUE(holder.Locked());
    EXPECT_EQ(RunPass(StatusFor(DosDir("DATA"))), 1);
    EXPECT_EQ(EntriesOf(dir), (std::vector<std::string>{".vextint-copy.4242.0", ".vextint-copy.4242.1",
                                                         ".vextint-copy.notes", "NOTES.TXT", "USER.LST"}));
  }
  EXPECT_EQ(RunPass(StatusFor(DosDir("DATA"))), -1);
  EXPECT_EQ(EntriesOf(dir),
            (std::vector<std::string>{".vextint-copy.notes", "NOTES.TXT", "USER.BAK", "USER.LST"}));
}

// --- Which directory -------------------------------------------------

TEST_F(ColourPassTest, FallsBackToTheAlternateDirectoryOnlyWhenAllowedAndNeeded) {
  enum Outcome { UsesPrimary, UsesAlternate, CannotAccess };
  struct Case {
    const char* name;
    bool primaryHasFile;
    bool primaryLocked;
    bool alternateHasFile;
    std::uint8_t flag;
    Outcome outcome;
  };
  const Case cases[] = {
      {"no fallback allowed", false, false, true, 0, CannotAccess},
      {"no fallback needed", true, false, true, 0, UsesPrimary},
      {"fallback taken", false, false, true, 7, UsesAlternate},
      {"fallback not needed", true, false, true, 1, UsesPrimary},
      // Another program's hold is use, not absence: its file is not
      // given up for the alternate directory's.
      {"a held file counts as present", true, true, true, 1, CannotAccess},
      {"in neither directory", false, false, false, 1, CannotAccess},
  };
  int run = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string primary = "P" + std::to_string(run);
    const std::string alternate = "A" + std::to_string(run++);
    const std::string primaryFile = UserFileOf(3, 1);
    const std::string alternateFile = UserFileOf(5, 2);
    std::filesystem::create_directories(HostDir(primary));
    std::filesystem::create_directories(HostDir(alternate));
    if (c.primaryHasFile) WriteFile(HostDir(primary) + "/USER.LST", primaryFile);
    if (c.alternateHasFile) WriteFile(HostDir(alternate) + "/USER.LST", alternateFile);
    std::optional<LockHolder> holder;
    if (c.primaryLocked) holder.emplace(HostDir(primary) + "/USER.LST");
    const int beepsBefore = twin_.Beeps();

    const int exitCode = RunPass(StatusFor(DosDir(primary), DosDir(alternate), c.flag));

    const std::vector<std::string> untouched = {"USER.LST"};
    const std::vector<std::string> done = {"USER.BAK", "USER.LST"};
    const std::vector<std::string> none = {};
    switch (c.outcome) {
      case UsesPrimary:
        EXPECT_EQ(exitCode, -1);
        EXPECT_EQ(ReadFile(HostDir(primary) + "/USER.LST"), Rewritten(primaryFile));
        EXPECT_EQ(EntriesOf(HostDir(primary)), done);
        EXPECT_EQ(EntriesOf(HostDir(alternate)), untouched);
        break;
      case UsesAlternate:
        EXPECT_EQ(exitCode, -1);
        EXPECT_EQ(ReadFile(HostDir(alternate) + "/USER.LST"), Rewritten(alternateFile));
        EXPECT_EQ(ReadFile(HostDir(alternate) + "/USER.BAK"), alternateFile);
        EXPECT_EQ(EntriesOf(HostDir(alternate)), done);
        EXPECT_EQ(EntriesOf(HostDir(primary)), c.primaryHasFile ? untouched : none);
        break;
      case CannotAccess:
        EXPECT_EQ(exitCode, 1);
        EXPECT_EQ(twin_.Beeps() - beepsBefore, 3);
        ASSERT_FALSE(recorder_.Frames().empty());
        EXPECT_EQ(testsupport::DumpText(recorder_.Frames().back(), 8, 8).substr(0, 27),
                  "Unable to access USER.LST! ");
        EXPECT_EQ(EntriesOf(HostDir(primary)), c.primaryHasFile ? untouched : none);
        EXPECT_EQ(EntriesOf(HostDir(alternate)), c.alternateHasFile ? untouched : none);
        if (c.alternateHasFile) {
          EXPECT_EQ(ReadFile(HostDir(alternate) + "/USER.LST"), alternateFile);
        }
        break;
    }
  }
}

TEST_F(ColourPassTest, RefusesADirectoryWhoseLongestNameWouldNotFitWhole) {
  // Directory texts of 244 and 245 characters: with "NEWUSER.LST" the
  // first makes 255, the most a name holds; the second would be cut.
  const std::string base = dir_.Path().string() + "/";
  ASSERT_LT(base.size(), 200u);
  const std::string fits = base + std::string(244 - base.size() - 1, 'f') + "/";
  const std::string tooLong = base + std::string(245 - base.size() - 1, 'g') + "/";
  ASSERT_EQ(fits.size(), 244u);
  ASSERT_EQ(tooLong.size(), 245u);
  const std::string old = UserFileOf(2);
  WriteFile(fits + "USER.LST", old);
  WriteFile(tooLong + "USER.LST", old);

  EXPECT_EQ(RunPass(StatusFor(tooLong)), 1);
  ExpectReported("Unable to access USER.LST!", 8);
  EXPECT_EQ(EntriesOf(tooLong), (std::vector<std::string>{"USER.LST"}));
  EXPECT_EQ(ReadFile(tooLong + "USER.LST"), old);

  EXPECT_EQ(RunPass(StatusFor(fits)), -1);
  EXPECT_EQ(ReadFile(fits + "USER.LST"), Rewritten(old));
  EXPECT_EQ(EntriesOf(fits), (std::vector<std::string>{"USER.BAK", "USER.LST"}));
}

TEST_F(ColourPassTest, FileExistsForAFileThatOpensWithTheOpenModeInForceOrIsHeldByAnother) {
  WriteFile(HostDir("DATA") + "/USER.LST", "x");
  std::filesystem::create_directories(HostDir("DATA") + "/SUBDIR");
  ASSERT_EQ(symlink((HostDir("DATA") + "/USER.LST").c_str(), (HostDir("DATA") + "/LINK").c_str()), 0);
  EXPECT_TRUE(usercolours::FileExists("X:\\DATA\\USER.LST"));
  EXPECT_TRUE(usercolours::FileExists((HostDir("DATA") + "/USER.LST").c_str()));
  EXPECT_FALSE(usercolours::FileExists("X:\\DATA\\USER.BAK"));
  EXPECT_FALSE(usercolours::FileExists("X:\\DATA\\SUBDIR"));
  EXPECT_FALSE(usercolours::FileExists("X:\\DATA\\LINK"));
  EXPECT_FALSE(usercolours::FileExists("X:\\MISSING\\USER.LST"));
  EXPECT_FALSE(usercolours::FileExists("X:\\DATA\\"));
  EXPECT_FALSE(usercolours::FileExists(""));
  {
    LockHolder holder(HostDir("DATA") + "/USER.LST");
    ASSERT_TRUE(holder.Locked());
    EXPECT_TRUE(usercolours::FileExists("X:\\DATA\\USER.LST"));
    // Reading with others unrestricted asks for no hold of its own.
    hostconfig::OpenMode = 0x40;
    EXPECT_TRUE(usercolours::FileExists("X:\\DATA\\USER.LST"));
  }
  // A file that cannot be opened for another reason is missing.
  ASSERT_EQ(chmod((HostDir("DATA") + "/USER.LST").c_str(), 0), 0);
  if (geteuid() != 0) {
    EXPECT_FALSE(usercolours::FileExists("X:\\DATA\\USER.LST"));
  }
}

// --- The screen ------------------------------------------------------

// Record 0 and record 51 of a 52-record file get colours of their own,
// one legend letter each, so the rows read as pictures.
class ColourDisplayTest : public ColourPassTest {
 protected:
  static constexpr std::uint8_t FirstMonochrome = 0x40;  // a..j
  static constexpr std::uint8_t FirstAnsi = 0x50;        // k..t
  static constexpr std::uint8_t LastMonochrome = 0x20;   // A..J
  static constexpr std::uint8_t LastAnsi = 0x30;         // K..T

  static void SetColours(std::string& file, std::size_t record, std::uint8_t mono,
                         std::uint8_t ansi) {
    for (std::size_t slot = 0; slot < 10; ++slot) {
      file[record * testsupport::RecordSize + testsupport::ColoursAt + slot] =
          static_cast<char>(mono + slot);
      file[record * testsupport::RecordSize + testsupport::ColoursAt + 10 + slot] =
          static_cast<char>(ansi + slot);
    }
  }

  static std::string Attributes(const host::terminal::ScreenImage& screen, int first, int last) {
    testsupport::AttributeLegend legend{{0x0F, 'W'}, {0x07, '-'}};
    for (std::uint8_t slot = 0; slot < 10; ++slot) {
      legend[FirstMonochrome + slot] = static_cast<char>('a' + slot);
      legend[FirstAnsi + slot] = static_cast<char>('k' + slot);
      legend[LastMonochrome + slot] = static_cast<char>('A' + slot);
      legend[LastAnsi + slot] = static_cast<char>('K' + slot);
    }
    return testsupport::AttributeRows(screen, first, last, legend);
  }

  // The last screen on which row 8 read the given text: the display of
  // that record complete, before the next one began.
  const host::terminal::ScreenImage* LastShowing(const std::string& row8) const {
    const host::terminal::ScreenImage* found = nullptr;
    for (const host::terminal::ScreenImage& screen : recorder_.Changes())
      if (testsupport::DumpText(screen, 8, 8) == Rows({Padded(row8)})) found = &screen;
    return found;
  }

  static std::string SwatchRowAttributes(char firstMono, char firstAnsi) {
    std::string row;
    for (char slot = 0; slot < 10; ++slot) row += std::string(1, char(firstMono + slot)) + "--";
    row += "---";
    for (char slot = 0; slot < 10; ++slot) row += std::string(1, char(firstAnsi + slot)) + "--";
    return row + std::string(80 - 63, '-');
  }
};

const std::string SwatchRow =
    Padded("0  1  2  3  4  5  6  7  8  9     0  1  2  3  4  5  6  7  8  9  ");
const std::string Heading = Padded("Black And White                  ANSI");
const std::string BlankRow = Padded("");

std::string BlankRows(int count) {
  std::string rows;
  for (int i = 0; i < count; ++i) rows += BlankRow + "\n";
  return rows;
}

TEST_F(ColourDisplayTest, ShowsEachRecordsOldColoursAboveTheNewOnesForTheFirstAndTheLast) {
  std::string file = UserFileOf(52);
  SetColours(file, 0, FirstMonochrome, FirstAnsi);
  SetColours(file, 51, LastMonochrome, LastAnsi);
  WriteFile(HostDir("DATA") + "/USER.LST", file);
  ASSERT_EQ(RunPass(StatusFor(DosDir("DATA"))), -1);

  const std::string newColours = Rows({Padded("New Colors: "), BlankRow, Heading, SwatchRow});
  const std::string newColourAttributes =
      Rows({std::string(12, 'W') + std::string(68, '-'), std::string(80, '-'),
            std::string(37, 'W') + std::string(43, '-'), SwatchRowAttributes('a', 'k')});
  auto recordRows = [](const std::string& number) {
    return Rows({Padded("Changing Record: " + number), BlankRow, Padded("Old Colors: "), BlankRow,
                 Heading, SwatchRow});
  };
  auto recordAttributes = [](std::size_t numberWidth, char mono, char ansi) {
    const std::size_t width = 17 + numberWidth;
    return Rows({std::string(width, 'W') + std::string(80 - width, '-'), std::string(80, '-'),
                 std::string(12, 'W') + std::string(68, '-'), std::string(80, '-'),
                 std::string(37, 'W') + std::string(43, '-'), SwatchRowAttributes(mono, ansi)});
  };

  const host::terminal::ScreenImage* first = LastShowing("Changing Record: 0");
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(testsupport::DumpText(*first, 8, 13), recordRows("0"));
  EXPECT_EQ(Attributes(*first, 8, 13), recordAttributes(1, 'a', 'k'));
  EXPECT_EQ(testsupport::DumpText(*first, 16, 19), newColours);
  EXPECT_EQ(Attributes(*first, 16, 19), newColourAttributes);

  // At the 2-second hold: the last record's old colours above the new.
  ASSERT_EQ(twin_.Pauses(), (std::vector<std::uint32_t>{2000}));
  const host::terminal::ScreenImage& held = recorder_.Frames().front();
  EXPECT_EQ(testsupport::DumpText(held, 8, 13), recordRows("51"));
  EXPECT_EQ(Attributes(held, 8, 13), recordAttributes(2, 'A', 'K'));
  EXPECT_EQ(testsupport::DumpText(held, 16, 19), newColours);
  EXPECT_EQ(Attributes(held, 16, 19), newColourAttributes);
  EXPECT_EQ(testsupport::DumpText(held, 14, 15) + testsupport::DumpText(held, 20, 25), BlankRows(8));
  EXPECT_EQ(held.cursorShape, (host::terminal::CursorShape{14, 0}));

  // Afterwards: the window of rows 1-24, white on black, the normal cursor.
  EXPECT_EQ(console::CurrentWindow(), (console::Window{1, 1, 80, 24}));
  EXPECT_EQ(console::TextAttribute(), 0x0F);
  EXPECT_EQ(console::Screen().cursorShape, (host::terminal::CursorShape{6, 7}));
  EXPECT_EQ(console::CursorRow(), 1);
  EXPECT_EQ(console::CursorColumn(), 1);
}

TEST_F(ColourDisplayTest, AFileWithoutAWholeRecordShowsTheDisplayOfAnEmptyBlock) {
  WriteFile(HostDir("DATA") + "/USER.LST", UserFileOf(0, 584));
  ASSERT_EQ(RunPass(StatusFor(DosDir("DATA"))), -1);
  const host::terminal::ScreenImage& held = recorder_.Frames().front();
  EXPECT_EQ(testsupport::DumpText(held, 16, 19),
            Rows({Padded("New Colors: "), BlankRow, Heading, SwatchRow}));
  // Twenty black-on-black digits: there, but not to be seen.
  std::string invisible;
  for (int slot = 0; slot < 10; ++slot) invisible += "k--";
  invisible += "---" + invisible + std::string(17, '-');
  EXPECT_EQ(testsupport::AttributeRows(held, 19, 19, {{0x00, 'k'}, {0x07, '-'}}),
            Rows({invisible}));
  EXPECT_EQ(testsupport::DumpText(held, 8, 13), BlankRows(6));
}

// Past 65,535 records, where a 16-bit count would wrap to 0, the display
// shows the true number and the records after it still get the first
// record's colours, not the colours of whichever record came at the wrap.
// The plain twin keeps no screen of every change, which a pass this long
// would make millions of.
TEST(LongColourPass, CountsPastSixteenBitsAndGivesEveryRecordTheFirstRecordsColours) {
  hostconfig::OpenMode = hostconfig::ShareCompatible;
  TempDir dir;
  const DriveSetting drive{'X', dir.Path().string()};
  testsupport::MemoryConsole twin;
  const testsupport::ConsoleOn console{twin};
  constexpr std::size_t Records = 65537;
  std::string old = UserFileOf(Records);
  // The records' colours repeat every 256 records: the one at the wrap
  // gets colours no other record has.
  old.replace((Records - 1) * testsupport::RecordSize + testsupport::ColoursAt, testsupport::ColourBytes,
              testsupport::ColourBytes, '\x99');
  WriteFile((dir.Path() / "DATA" / "USER.LST").string(), old);

  ASSERT_EQ(testsupport::ExitCodeOf([] { usercolours::ChangeAllUserColours(StatusFor("X:\\DATA\\")); }), -1);

  EXPECT_TRUE(ReadFile((dir.Path() / "DATA" / "USER.LST").string()) == Rewritten(old));
  EXPECT_EQ(testsupport::DumpText(console::Screen(), 8, 8), Rows({Padded("Changing Record: 65536")}));
}

// --- Failures --------------------------------------------------------

// Another program holding USER.LST, and a directory where NEWUSER.LST
// goes, are failures of the open and the creation that can be made for
// real, as root too.
TEST_F(ColourPassTest, AFileHeldByAnotherProgramOrANameThatCannotBeFreedIsReportedAndNothingChanges) {
  const std::string old = UserFileOf(4);
  struct Case {
    const char* name;
    std::function<void(const std::string& dir)> arrange;
    std::string message, reason;
  };
  std::optional<LockHolder> holder;
  std::optional<testsupport::KeptOpenElsewhere> openElsewhere;
  std::vector<Case> cases = {
      {"USER.LST held", [&](const std::string& dir) { holder.emplace(dir + "/USER.LST"); },
       "Unable to access USER.LST!", "USER.LST: held by another process"},
      {"NEWUSER.LST a directory",
       [](const std::string& dir) { std::filesystem::create_directories(dir + "/NEWUSER.LST/KEPT"); },
       "Unable to create NEWUSER.LST!", "NEWUSER.LST: Is a directory"},
  };
  // Open without a lock: the run could not tell its writes from none. Only
  // a lease tells that the file is open, and not every file system leases.
  if (testsupport::LeasesWorkIn(dir_.Path().string()))
    cases.push_back({"USER.LST open in another process",
                     [&](const std::string& dir) { openElsewhere.emplace(dir + "/USER.LST"); },
                     "Unable to access USER.LST!", "USER.LST: open in another process"});
  int run = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string name = "RUN" + std::to_string(run++);
    const std::string dir = HostDir(name);
    WriteFile(dir + "/USER.LST", old);
    WriteFile(dir + "/USER.BAK", PreviousBackup);
    c.arrange(dir);
    const std::vector<std::string> before = EntriesOf(dir);
    testsupport::MemoryConsole screen;
    testsupport::FrameRecorder frames(screen);
    const testsupport::ConsoleOn started(frames);
    // As the banner leaves the colours.
    console::SetForeground(15);

    testing::internal::CaptureStderr();
    EXPECT_EQ(RunPass(StatusFor(DosDir(name))), 1);
    const std::string log = testing::internal::GetCapturedStderr();
    ASSERT_EQ(frames.Frames().size(), 1u);
    EXPECT_EQ(testsupport::DumpText(frames.Frames()[0], 8, 8), Rows({Padded(c.message)}));
    EXPECT_EQ(testsupport::AttributeRows(frames.Frames()[0], 8, 8, {{0x0F, 'W'}, {0x07, '-'}}),
              Rows({std::string(c.message.size(), 'W') + std::string(80 - c.message.size(), '-')}));
    EXPECT_EQ(screen.Beeps(), 3);
    // The plain line says why.
    EXPECT_EQ(log, c.message + " (" + dir + "/" + c.reason + ")\n");
    holder.reset();
    openElsewhere.reset();
    EXPECT_EQ(ReadFile(dir + "/USER.LST"), old);
    EXPECT_EQ(ReadFile(dir + "/USER.BAK"), PreviousBackup);
    EXPECT_EQ(EntriesOf(dir), before);
  }
}

// Another program saves USER.LST the editor's way, a new file renamed
// over it, which breaks no hold: at any moment before the new file is in
// place the run gives way to it, and the save stays USER.LST. The backup
// is a second name of the file the run read, whatever had USER.LST's
// name then; one made before the save was seen stays.
TEST_F(ColourPassTest, ASaveByRenameDuringTheRunStaysUserLstAndTheRunGivesWay) {
  using Op = FileOperation;
  const std::string old = UserFileOf(52, 3);
  const std::string saved = UserFileOf(7);
  const std::string during = "replaced by another process during the run";
  struct Case {
    const char* name;
    Op before;  // the save comes right before this call
    const char* entry;
    int nth;
    bool linksRefused;
    std::string reason, backup;
  };
  const Case cases[] = {
      {"during the pass", Op::Read, "USER.LST", 2, false, during, PreviousBackup},
      {"as the backup is linked", Op::Link, "USER.BAK", 1, false, during, old},
      {"as the backup is copied", Op::Copy, "USER.BAK", 1, true, during, old},
      {"between the link and the exchange", Op::CheckName, "USER.LST", 2, false, during, old},
      {"in the moment before the exchange", Op::Exchange, "NEWUSER.LST", 1, false,
       "replaced by another process as the new file took its place", old},
  };
  int run = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string name = "SAVE" + std::to_string(run++);
    const std::string dir = HostDir(name);
    WriteFile(dir + "/USER.LST", old);
    WriteFile(dir + "/USER.BAK", PreviousBackup);
    testsupport::FaultyFiles twin;
    if (c.linksRefused) twin.FailEvery(Op::Link, host::files::DosAccessDenied);
    twin.RunBefore(c.before, c.entry, c.nth, [&] {
      WriteFile(dir + "/SAVING.TMP", saved);
      ASSERT_EQ(std::rename((dir + "/SAVING.TMP").c_str(), (dir + "/USER.LST").c_str()), 0);
    });
    const testsupport::InstalledFiles installed(twin);
    testsupport::MemoryConsole screen;
    testsupport::FrameRecorder frames(screen);
    const testsupport::ConsoleOn started(frames);

    testing::internal::CaptureStderr();
    EXPECT_EQ(RunPass(StatusFor(DosDir(name))), 1);
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "Unable to access USER.LST! (" + dir + "/USER.LST: " + c.reason + ")\n");
    ASSERT_EQ(frames.Frames().size(), 1u);
    EXPECT_EQ(testsupport::DumpText(frames.Frames()[0], 14, 14), Rows({Padded("Unable to access USER.LST!")}));
    EXPECT_EQ(ReadFile(dir + "/USER.LST"), saved);
    EXPECT_TRUE(ReadFile(dir + "/USER.BAK") == c.backup);
    EXPECT_EQ(EntriesOf(dir), (std::vector<std::string>{"USER.BAK", "USER.LST"}));
  }
}

// A save by rename in the instant before the exchange that the run then
// cannot undo, as the exchange back fails: the saved file stays where the
// exchange put it, under NEWUSER.LST, the run does not count the job done,
// and the log says where the file is. No later run removes it: the next
// one stops before it changes anything and names it, and once the sysop
// has put it back as USER.LST, a run does the job on it.
TEST_F(ColourPassTest, ASaveTheRunCannotPutBackIsNamedAndNoRunRemovesIt) {
  using Op = FileOperation;
  const std::string dir = HostDir("DATA");
  const std::string old = UserFileOf(52, 3);
  const std::string saved = UserFileOf(7);
  WriteFile(dir + "/USER.LST", old);
  WriteFile(dir + "/USER.BAK", PreviousBackup);
  {
    testsupport::FaultyFiles twin;
    twin.RunBefore(Op::Exchange, "NEWUSER.LST", 1, [&] {
      WriteFile(dir + "/SAVING.TMP", saved);
      ASSERT_EQ(std::rename((dir + "/SAVING.TMP").c_str(), (dir + "/USER.LST").c_str()), 0);
    });
    // The exchange back is named from USER.LST's side.
    twin.Fail(Op::Exchange, "USER.LST", host::files::DosAccessDenied);
    const testsupport::InstalledFiles installed(twin);
    testing::internal::CaptureStderr();
    EXPECT_EQ(RunPass(StatusFor(DosDir("DATA"))), 5);
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "Runtime error 005 at Exchange X:\\DATA\\USER.LST. (" + dir +
                  "/USER.LST: access denied; the file another program saved as USER.LST as the new file took its "
                  "place is " + dir + "/NEWUSER.LST, which a run never removes: see whether it is to be USER.LST "
                  "again, then move it away)\n");
  }
  const std::vector<std::string> left = {".vextint-exchange", "NEWUSER.LST", "USER.BAK", "USER.LST"};
  EXPECT_EQ(ReadFile(dir + "/NEWUSER.LST"), saved);
  EXPECT_EQ(ReadFile(dir + "/USER.LST"), Rewritten(old));
  EXPECT_EQ(ReadFile(dir + "/USER.BAK"), old);
  EXPECT_EQ(EntriesOf(dir), left);

  testsupport::MemoryConsole screen;
  testsupport::FrameRecorder frames(screen);
  const testsupport::ConsoleOn started(frames);
  testing::internal::CaptureStderr();
  EXPECT_EQ(RunPass(StatusFor(DosDir("DATA"))), 1);
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "Unable to create NEWUSER.LST! (" + dir +
                "/NEWUSER.LST: another program's file, saved as USER.LST in the instant a stopped run put its new "
                "file in USER.LST's place, which a run never removes: see whether it is to be USER.LST again, then "
                "move it away)\n");
  ASSERT_EQ(frames.Frames().size(), 1u);
  EXPECT_EQ(testsupport::DumpText(frames.Frames()[0], 8, 8), Rows({Padded("Unable to create NEWUSER.LST!")}));
  EXPECT_EQ(ReadFile(dir + "/NEWUSER.LST"), saved);
  EXPECT_EQ(ReadFile(dir + "/USER.LST"), Rewritten(old));
  EXPECT_EQ(EntriesOf(dir), left);

  ASSERT_EQ(std::rename((dir + "/NEWUSER.LST").c_str(), (dir + "/USER.LST").c_str()), 0);
  EXPECT_EQ(RunPass(StatusFor(DosDir("DATA"))), -1);
  EXPECT_EQ(ReadFile(dir + "/USER.LST"), Rewritten(saved));
  EXPECT_EQ(ReadFile(dir + "/USER.BAK"), saved);
  EXPECT_EQ(EntriesOf(dir), (std::vector<std::string>{"USER.BAK", "USER.LST"}));
}

// How a row of the failure table arranges its fault.
using Arrangement = std::function<void(testsupport::FaultyFiles&)>;

// The nth call of the operation on the entry fails.
Arrangement Fail(FileOperation operation, std::string_view entry, host::files::DosError error, int nth = 1) {
  return [=](testsupport::FaultyFiles& twin) { twin.Fail(operation, entry, error, nth); };
}
Arrangement FailEvery(FileOperation first, FileOperation second, host::files::DosError error) {
  return [=](testsupport::FaultyFiles& twin) {
    twin.FailEvery(first, error);
    twin.FailEvery(second, error);
  };
}
// A file system that cannot exchange two names, as a network one.
Arrangement NoExchangeAndFail(FileOperation operation, std::string_view entry, host::files::DosError error) {
  return [=](testsupport::FaultyFiles& twin) {
    twin.FailEvery(FileOperation::Exchange, host::files::DosInvalidFunction);
    twin.Fail(operation, entry, error);
  };
}
// A system that can neither exchange names nor replace an open file, as
// Windows without renames of POSIX semantics: the run lets go of USER.LST
// for the rename.
Arrangement NoReplacementOfAnOpenFileAndFail(FileOperation operation, std::string_view entry,
                                             host::files::DosError error) {
  return [=](testsupport::FaultyFiles& twin) {
    twin.FailEvery(FileOperation::Exchange, host::files::DosInvalidFunction);
    twin.FailEvery(FileOperation::Replace, host::files::DosInvalidFunction);
    twin.Fail(operation, entry, error);
  };
}
Arrangement FullDiskAtWrite(int nth) {
  return [=](testsupport::FaultyFiles& twin) { twin.ShortWrite("NEWUSER.LST", nth, 0); };
}
Arrangement NoMemory() {
  return [](testsupport::FaultyFiles&) { failNothrowArrays = true; };
}

// Every failure of the pass, on a 52-record USER.LST beside the backup of
// an earlier run: the report and the files left on the disk. A fatal stop
// shows its line at the cursor; a reported failure holds its message on
// row 8 (before any display) or 14 (after the last record's). The log's
// line says why, on the file as this machine names it: in `log`, "$" is
// the DOS directory text and "@" the host directory. The twin's failures
// read as their DOS error's text; a failed directory open has no host
// directory yet and keeps the DOS name. Until the new file is in place, a
// stop removes the NEWUSER.LST the run made, whatever it held by then.
TEST_F(ColourPassTest, EveryFailureIsReportedWithWhyAndLeavesACompleteUserFile) {
  using Op = FileOperation;
  using testsupport::TheDirectory;
  const std::string old = UserFileOf(52, 3);
  const std::string now = Rewritten(old);
  const std::string& previous = PreviousBackup;
  struct Case {
    const char* name;
    Arrangement arrange;
    int exitCode;
    std::string message;
    int row;  // 0: the fatal stop's line, anywhere on the screen
    std::string log;
    std::string userFile, backup, newUserFile;
  };
  const Case cases[] = {
      {"no memory", NoMemory(), 203, "Runtime error 203 at ", 0,
       "Runtime error 203 at ChangeAllUserColours. (no memory for a block of 51 records)", old, previous, Missing},
      {"first read", Fail(Op::Read, "USER.LST", 100), 100, "Runtime error 100 at BlockRead X:\\", 0,
       "Runtime error 100 at BlockRead $USER.LST. (@/USER.LST: disk read error)", old, previous, Missing},
      {"second read", Fail(Op::Read, "USER.LST", 152, 2), 152, "Runtime error 152 at BlockRead X:\\", 0,
       "Runtime error 152 at BlockRead $USER.LST. (@/USER.LST: drive not ready)", old, previous, Missing},
      {"write", Fail(Op::Write, "NEWUSER.LST", 150, 2), 150, "Runtime error 150 at BlockWrite X:\\", 0,
       "Runtime error 150 at BlockWrite $NEWUSER.LST. (@/NEWUSER.LST: disk write-protected)", old, previous,
       Missing},
      {"full disk", FullDiskAtWrite(2), 1, "Unable to write NEWUSER.LST!", 14,
       "Unable to write NEWUSER.LST! (@/NEWUSER.LST: disk write error)", old, previous, Missing},
      {"the directory", Fail(Op::OpenDirectory, TheDirectory, 3), 1, "Unable to access USER.LST!", 8,
       "Unable to access USER.LST! ($USER.LST: path not found)", old, previous, Missing},
      {"the hold", Fail(Op::Hold, "USER.LST", 5), 1, "Unable to access USER.LST!", 8,
       "Unable to access USER.LST! (@/USER.LST: access denied)", old, previous, Missing},
      {"freeing NEWUSER.LST", Fail(Op::Delete, "NEWUSER.LST", 5), 1, "Unable to create NEWUSER.LST!", 8,
       "Unable to create NEWUSER.LST! (@/NEWUSER.LST: access denied)", old, previous, Missing},
      // NEWUSER.LST that cannot be given USER.LST's permissions is not made.
      {"permissions", Fail(Op::CopyPermissions, "NEWUSER.LST", 5), 1, "Unable to create NEWUSER.LST!", 8,
       "Unable to create NEWUSER.LST! (@/NEWUSER.LST: access denied)", old, previous, Missing},
      // NEWUSER.LST is made only where it could be removed again.
      {"foreseen making of NEWUSER.LST", Fail(Op::ForeseeChange, "NEWUSER.LST", 5), 1, "Unable to create NEWUSER.LST!",
       8, "Unable to create NEWUSER.LST! (@/NEWUSER.LST: access denied)", old, previous, Missing},
      // A rotation that would be refused stops the run as it would, before
      // any name changes.
      {"foreseen removal of USER.BAK", Fail(Op::ForeseeChange, "USER.BAK", 5), 5, "Runtime error 005 at Erase X:\\", 0,
       "Runtime error 005 at Erase $USER.BAK. (@/USER.BAK: access denied)", old, previous, Missing},
      {"foreseen replacement of USER.LST", Fail(Op::ForeseeChange, "USER.LST", 5), 5, "Runtime error 005 at Rename X:\\", 0,
       "Runtime error 005 at Rename $NEWUSER.LST. (@/USER.LST: access denied)", old, previous, Missing},
      // The note of the exchange is written as the new file takes
      // USER.LST's place, and would stop the run there.
      {"foreseen note of the exchange", Fail(Op::ForeseeNote, TheDirectory, 5), 5, "Runtime error 005 at Rename X:\\",
       0, "Runtime error 005 at Rename $NEWUSER.LST. (@: access denied)", old, previous, Missing},
      // A hold that cannot be asked after is taken as broken.
      {"asking after the hold", Fail(Op::CheckHold, "USER.LST", 6), 1, "Unable to access USER.LST!", 14,
       "Unable to access USER.LST! (@/USER.LST: opened by another process during the run)", old, previous,
       Missing},
      // A name that cannot be looked at is taken as another file's.
      {"checking USER.LST's name", Fail(Op::CheckName, "USER.LST", 6), 1, "Unable to access USER.LST!", 14,
       "Unable to access USER.LST! (@/USER.LST: invalid handle)", old, previous, Missing},
      {"checking the old file's name after the exchange", Fail(Op::CheckName, "NEWUSER.LST", 6), 1,
       "Unable to access USER.LST!", 14, "Unable to access USER.LST! (@/USER.LST: invalid handle)", old, old, Missing},
      {"flush", Fail(Op::Flush, "NEWUSER.LST", 101), 1, "Unable to write NEWUSER.LST!", 14,
       "Unable to write NEWUSER.LST! (@/NEWUSER.LST: disk write error)", old, previous, Missing},
      {"close NEWUSER.LST", Fail(Op::Close, "NEWUSER.LST", 152), 1, "Unable to close NEWUSER.LST!", 14,
       "Unable to close NEWUSER.LST! (@/NEWUSER.LST: drive not ready)", old, previous, Missing},
      {"delete USER.BAK", Fail(Op::Delete, "USER.BAK", 5), 5, "Runtime error 005 at Erase X:\\", 0,
       "Runtime error 005 at Erase $USER.BAK. (@/USER.BAK: access denied)", old, previous, Missing},
      {"neither link nor copy", FailEvery(Op::Link, Op::Copy, 101), 101, "Runtime error 101 at Copy X:\\", 0,
       "Runtime error 101 at Copy $USER.BAK. (@/USER.BAK: disk write error)", old, Missing, Missing},
      {"exchange", Fail(Op::Exchange, "NEWUSER.LST", 5), 5, "Runtime error 005 at Rename X:\\", 0,
       "Runtime error 005 at Rename $NEWUSER.LST. (@/NEWUSER.LST: access denied)", old, old, Missing},
      // Once the run has let go of USER.LST for the rename, a failure of
      // the rename is another program's open in that moment.
      {"rename after letting go", NoReplacementOfAnOpenFileAndFail(Op::Rename, "NEWUSER.LST", 5), 1,
       "Unable to access USER.LST!", 14,
       "Unable to access USER.LST! (@/USER.LST: held by another process as the new file was to take its place "
       "(access denied))",
       old, old, Missing},
      {"closing USER.LST to let go of it", NoReplacementOfAnOpenFileAndFail(Op::Close, "USER.LST", 152), 1,
       "Unable to close USER.LST!", 14, "Unable to close USER.LST! (@/USER.LST: drive not ready)", old, old, Missing},
      {"rename where there is no exchange", NoExchangeAndFail(Op::Replace, "NEWUSER.LST", 5), 5,
       "Runtime error 005 at Rename X:\\", 0,
       "Runtime error 005 at Rename $NEWUSER.LST. (@/NEWUSER.LST: access denied)", old, old, Missing},
      // From here on the new file is in place: whatever stops the run
      // then, the exit code says the job is done. The old file's name is
      // NEWUSER.LST's second deletion, after the one that freed it.
      {"removing the old file's name", Fail(Op::Delete, "NEWUSER.LST", 5, 2), 0, "Runtime error 005 at Erase X:\\", 0,
       "Runtime error 005 at Erase $NEWUSER.LST. (@/NEWUSER.LST: access denied)", now, old, old},
      {"flush directory", Fail(Op::FlushDirectory, TheDirectory, 152), 0, "Runtime error 152 at FlushDirectory X:\\", 0,
       "Runtime error 152 at FlushDirectory $USER.LST. (@: drive not ready)", now, old, Missing},
      {"close USER.LST", Fail(Op::Close, "USER.LST", 152), 0, "Unable to close USER.LST!", 14,
       "Done: 52 records rewritten with the first record's colours in @/USER.LST; the previous user file is "
       "@/USER.BAK, with the trailing fragment of 3 bytes that was not copied\n"
       "Unable to close USER.LST! (@/USER.LST: drive not ready)",
       now, old, Missing},
  };
  int run = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string name = "RUN" + std::to_string(run++);
    const std::string dir = HostDir(name);
    WriteFile(dir + "/USER.LST", old);
    WriteFile(dir + "/USER.BAK", PreviousBackup);
    testsupport::FaultyFiles twin;
    c.arrange(twin);
    const testsupport::InstalledFiles installed(twin);
    testsupport::MemoryConsole screen;
    testsupport::FrameRecorder frames(screen);
    const testsupport::ConsoleOn started(frames);

    testing::internal::CaptureStderr();
    EXPECT_EQ(RunPass(StatusFor(DosDir(name))), c.exitCode);
    const std::string log = testing::internal::GetCapturedStderr();
    failNothrowArrays = false;

    if (c.row != 0) {
      ASSERT_EQ(frames.Frames().size(), 1u);
      EXPECT_EQ(testsupport::DumpText(frames.Frames()[0], c.row, c.row), Rows({Padded(c.message)}));
      EXPECT_EQ(screen.Beeps(), 3);
    } else {
      EXPECT_NE(testsupport::DumpText(console::Screen()).find(c.message), std::string::npos)
          << testsupport::DumpText(console::Screen());
    }
    std::string line = c.log;
    for (std::size_t at; (at = line.find_first_of("$@")) != std::string::npos;)
      line.replace(at, 1, line[at] == '$' ? DosDir(name) : dir);
    EXPECT_EQ(log, line + "\n");
    EXPECT_EQ(ReadFile(dir + "/USER.LST"), c.userFile);
    EXPECT_EQ(ReadFile(dir + "/USER.BAK"), c.backup);
    EXPECT_EQ(ReadFile(dir + "/NEWUSER.LST"), c.newUserFile);
    std::vector<std::string> present;
    if (c.backup != Missing) present.push_back("USER.BAK");
    present.push_back("USER.LST");
    if (c.newUserFile != Missing) present.insert(present.begin(), "NEWUSER.LST");
    EXPECT_EQ(EntriesOf(dir), present);
  }
}

}  // namespace
