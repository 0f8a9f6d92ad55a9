// The undo on real files, on every platform's file service: the previous
// file back under USER.LST and the run's file as USER.BAK, whichever way
// the names can change; nothing changed where USER.LST is not what a run
// makes of USER.BAK, where either file is held, or where a step fails
// before the names change; and what a kill at any file operation leaves.
// Another process is this test program in a child (support/child_process.h).

#include "usercolours/undo.h"

#ifdef _WIN32
#include <windows.h>
#endif

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "hostconfig/status_file.h"
#include "host/files/system_files.h"
#include "host/files/temporary_names.h"
#include "support/child_process.h"
#include "support/console_on.h"
#include "support/faulty_files.h"
#include "support/host_drive_test.h"
#include "support/kept_open.h"
#include "support/memory_console.h"
#include "support/permissions.h"
#include "support/stops.h"
#include "support/system_words.h"
#include "support/temp_dir.h"
#include "support/user_files.h"
#include "usercolours/colour_pass.h"

#ifndef _WIN32
#include "support/confinement_answers.h"
#include "support/other_processes.h"
#endif

namespace {

#ifndef _WIN32
// The undo runs in this process, which must not confine itself.
const testsupport::TestProcessUnconfined unconfined;
#endif

using testsupport::EntriesOf;
using testsupport::FaultyFiles;
using testsupport::FileOperation;
using testsupport::Missing;
using testsupport::PermissionsOf;
using testsupport::ReadFile;
using testsupport::UserFileOf;
using testsupport::WriteFile;
using usercolours::UndoFound;
using usercolours::UndoStop;
using usercolours::UndoWay;

using host::files::DosAccessDenied;
using host::files::DosInvalidFunction;

constexpr int ExitReportedFailure = 1;
const std::vector<std::string> Rotated = {"USER.BAK", "USER.LST"};
const std::string NotARunsFile = "USER.LST is not what a run makes of USER.BAK";
// What a host program saves as USER.LST in the tests of a save by rename.
const std::string SavedByTheHost = UserFileOf(3);

// Windows cannot exchange two names: its undo always renames.
#ifdef _WIN32
constexpr bool NamesExchangeHere = false;
#else
constexpr bool NamesExchangeHere = true;
#endif

std::string DosDir(const std::string& name) { return "X:\\" + name + "\\"; }

// What the twin refuses, as a file system or a platform that cannot.
struct Refusals {
  bool exchange = false;
  bool links = false;
  bool replaceOfAnOpenFile = false;
};

void Arrange(FaultyFiles& twin, const Refusals& refused) {
  if (refused.exchange) twin.FailEvery(FileOperation::Exchange, DosInvalidFunction);
  if (refused.links) twin.FailEvery(FileOperation::Link, DosAccessDenied);
  if (refused.replaceOfAnOpenFile) twin.FailEvery(FileOperation::Replace, DosInvalidFunction);
}

// A program's save of USER.LST the editor's way: a new file put in its
// place by a rename (on Windows ReplaceFileW, which the undo's sharing of
// deletion lets through).
void SaveByRename(const std::string& dir, const std::string& saved) {
  WriteFile(dir + "/SAVED.TMP", saved);
#ifdef _WIN32
  const std::wstring user = (std::filesystem::path(dir) / "USER.LST").wstring();
  const std::wstring saving = (std::filesystem::path(dir) / "SAVED.TMP").wstring();
  ASSERT_TRUE(ReplaceFileW(user.c_str(), saving.c_str(), nullptr, 0, nullptr, nullptr)) << GetLastError();
#else
  std::filesystem::rename(dir + "/SAVED.TMP", dir + "/USER.LST");
#endif
}

// The undo, or with `foreseeOnly` its look, on the host directory NAME of
// drive X:, through the fault twin that `arrange` prepares.
std::optional<UndoStop> Undo(const std::string& name, const std::function<void(FaultyFiles&)>& arrange,
                             bool foreseeOnly, UndoFound& found, FaultyFiles* counter = nullptr) {
  FaultyFiles twin;
  FaultyFiles& files = counter != nullptr ? *counter : twin;
  const testsupport::InstalledFiles installed(files);
  arrange(files);
  hostconfig::OpenMode = hostconfig::ShareCompatible;
  usercolours::UserDirectory directory{console::PString(DosDir(name))};
  if (const auto error = directory.OpenDirectory())
    return UndoStop{ExitReportedFailure, "Unable to access USER.LST!", host::files::Explained(error)};
  return usercolours::UndoInDirectory(directory, hostconfig::OpenMode, foreseeOnly, found);
}

std::optional<UndoStop> Undo(const std::string& name, const Refusals& refused = {}) {
  UndoFound found;
  return Undo(name, [&](FaultyFiles& twin) { Arrange(twin, refused); }, false, found);
}

std::string Printed(const std::optional<UndoStop>& stop) {
  if (!stop) return "<none>";
  return std::to_string(stop->exitCode) + " " + stop->message + " (" + stop->why + ")";
}

// The undo in a child, on the host directory NAME: "NAME REFUSALS kill
// CALL AFTER" kills it at that file operation as the fault twin's
// KillAtCall does, "NAME REFUSALS hold OPERATION ENTRY NTH" holds it
// before the nth call of the operation on the entry until the test lets
// it go on, and "NAME REFUSALS savekill CALL" saves USER.LST by rename
// right before the exchange and kills the undo right after the CALLth
// operation. REFUSALS is three digits, each 1 where the twin refuses the
// exchange, links, the replacement of an open file. The child's exit
// code is the stop's, 0 where the undo is done; its standard error the
// stop's message and why.
int UndoInChild(const std::string& argument) {
  std::istringstream words(argument);
  std::string name, refusals, verb, entry;
  int first = 0, second = 0;
  words >> name >> refusals >> verb;
  if (verb == "kill") words >> first >> second;
  if (verb == "hold") words >> first >> entry >> second;
  if (verb == "savekill") words >> first;
  const Refusals refused{refusals[0] == '1', refusals[1] == '1', refusals[2] == '1'};
  const std::string dir = (std::filesystem::path(std::getenv("VEXTINT_DRIVE_X")) / name).string();
  UndoFound found;
  const std::optional<UndoStop> stop = Undo(name, [&](FaultyFiles& twin) {
    Arrange(twin, refused);
    if (verb == "kill") twin.KillAtCall(first, second != 0);
    if (verb == "savekill") {
      twin.RunBefore(FileOperation::Exchange, "USER.LST", 1, [dir] { SaveByRename(dir, SavedByTheHost); });
      twin.KillAtCall(first, true);
    }
    if (verb == "hold") twin.RunBefore(static_cast<FileOperation>(first), entry, second, testsupport::WaitForParent);
  }, false, found);
  if (!stop) return 0;
  std::fprintf(stderr, "%s (%s)\n", stop->message.c_str(), stop->why.c_str());
  return stop->exitCode;
}
const testsupport::ChildTaskNamed undoInChild("Undo", UndoInChild);

std::string RefusalsArgument(const Refusals& refused) {
  return std::string(refused.exchange ? "1" : "0") + (refused.links ? "1" : "0") +
         (refused.replaceOfAnOpenFile ? "1" : "0");
}

// Every test has drive X: on its own temporary directory, and hosts
// there as a run leaves them: USER.LST the old file rewritten (52
// records; the old one's fragment of 11 bytes is in USER.BAK alone).
class UndoTest : public testsupport::HostDriveTest {
 protected:
  std::string MakeRunHost(const std::string& name) {
    const std::string dir = dir_ / name;
    WriteFile(dir + "/USER.LST", new_);
    WriteFile(dir + "/USER.BAK", old_);
    return dir;
  }
  // USER.LST and USER.BAK hold these, and nothing else is in the
  // directory.
  static void ExpectUserFiles(const std::string& dir, const std::string& userFile, const std::string& backup) {
    EXPECT_TRUE(ReadFile(dir + "/USER.LST") == userFile) << "USER.LST is not as it should be";
    EXPECT_TRUE(ReadFile(dir + "/USER.BAK") == backup) << "USER.BAK is not as it should be";
    EXPECT_EQ(EntriesOf(dir), Rotated);
  }
  // A file of the host as its messages name it.
  std::string PathOf(const std::string& name, const std::string& entry) const {
    return (dir_.Path() / name / entry).make_preferred().string();
  }
};

// --- The job ---------------------------------------------------------

// Whichever way the names can change, USER.LST is the previous file byte
// for byte, its fragment included, and USER.BAK the run's; each keeps its
// own permissions, so that neither becomes more open than it was; and
// nothing else stays in the directory.
TEST_F(UndoTest, PutsThePreviousFileBackAndKeepsTheRunsFileAsBackup) {
  struct Case {
    const char* name;
    Refusals refused;
    UndoWay way;
  };
  const Case cases[] = {
      {"AsTheSystemCan", {}, NamesExchangeHere ? UndoWay::Exchanged : UndoWay::Renamed},
      {"NoExchange", {true, false, false}, UndoWay::Renamed},
      {"NoExchangeNoLinks", {true, true, false}, UndoWay::Renamed},
      {"NoReplacementOfAnOpenFile", {true, false, true}, UndoWay::Renamed},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string dir = MakeRunHost(c.name);
    ASSERT_TRUE(testsupport::GiveUncommonPermissions(dir + "/USER.LST"));
    const std::string runsPermissions = PermissionsOf(dir + "/USER.LST");
    const std::string previousPermissions = PermissionsOf(dir + "/USER.BAK");
    ASSERT_NE(runsPermissions, previousPermissions);
    UndoFound found;

    EXPECT_EQ(Printed(Undo(c.name, [&](FaultyFiles& twin) { Arrange(twin, c.refused); }, false, found)), "<none>");

    EXPECT_TRUE(ReadFile(dir + "/USER.LST") == old_) << "USER.LST is not the previous file";
    EXPECT_TRUE(ReadFile(dir + "/USER.BAK") == new_) << "USER.BAK is not the run's file";
    EXPECT_EQ(EntriesOf(dir), Rotated);
    EXPECT_EQ(PermissionsOf(dir + "/USER.LST"), previousPermissions);
    EXPECT_EQ(PermissionsOf(dir + "/USER.BAK"), runsPermissions);
    EXPECT_EQ(found.way, c.way);
    EXPECT_TRUE(found.compared);
    EXPECT_EQ(found.comparison.userRecords, 52u);
    EXPECT_EQ(found.comparison.backupRecords, 52u);
    EXPECT_EQ(found.comparison.backupFragment, 11u);
  }
}

// The pass and then the undo: the host's file as it was before the run.
// A second undo finds USER.LST no run's file (its colours are the old
// ones, and it has its fragment back) and changes nothing.
TEST_F(UndoTest, AfterARunGivesBackTheOriginalAndASecondUndoChangesNothing) {
  const std::string dir = MakeHost("AFTERRUN");
  {
    testsupport::MemoryConsole screen;
    const testsupport::ConsoleOn started(screen);
    hostconfig::OpenMode = hostconfig::ShareCompatible;
    testing::internal::CaptureStderr();
    const int ran = testsupport::ExitCodeOf([] { usercolours::ChangeAllUserColours(testsupport::StatusFor("X:\\AFTERRUN\\")); });
    testing::internal::GetCapturedStderr();
    ASSERT_EQ(ran, -1);
  }
  ASSERT_TRUE(ReadFile(dir + "/USER.LST") == new_);

  EXPECT_EQ(Printed(Undo("AFTERRUN")), "<none>");
  EXPECT_TRUE(ReadFile(dir + "/USER.LST") == old_);
  EXPECT_TRUE(ReadFile(dir + "/USER.BAK") == new_);

  EXPECT_EQ(Printed(Undo("AFTERRUN")),
            "1 " + NotARunsFile +
                " (0 records of USER.LST differ from USER.BAK's beyond the colours, 51 in the colours alone; USER.LST "
                "ends in a fragment of 11 bytes)");
  ExpectUserFiles(dir, old_, new_);
}

// --- What the host wrote since -----------------------------------------

// A record the host wrote after the run, a user's new colours, a user
// added or gone, a torn end: USER.LST is not the run's file, and both
// files stay as they are, with what tells them apart said in numbers.
TEST_F(UndoTest, ChangesNothingWhereTheHostWroteUserLstSinceTheRun) {
  const std::string none = "0 records of USER.LST differ from USER.BAK's beyond the colours";
  struct Case {
    const char* name;
    std::function<void(std::string&)> write;
    std::string why;
  };
  const Case cases[] = {
      {"ARECORD", [](std::string& file) { file[3 * testsupport::RecordSize + 10] ^= 1; },
       "1 record of USER.LST differs from USER.BAK's beyond the colours"},
      {"RECORDS",
       [](std::string& file) {
         for (std::size_t k : {0, 7, 51}) file[k * testsupport::RecordSize + 570] ^= 1;
       },
       "3 records of USER.LST differ from USER.BAK's beyond the colours"},
      {"COLOURS", [](std::string& file) { file[5 * testsupport::RecordSize + testsupport::ColoursAt + 3] ^= 1; },
       none + ", 1 in the colours alone"},
      {"ADDED", [](std::string& file) { file += file.substr(0, testsupport::RecordSize); },
       none + "; USER.LST holds 1 record more"},
      {"GONE", [](std::string& file) { file.resize(file.size() - 2 * testsupport::RecordSize); },
       none + "; USER.LST holds 2 records fewer"},
      {"TORN", [](std::string& file) { file += std::string(100, 'x'); },
       none + "; USER.LST ends in a fragment of 100 bytes"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string dir = MakeRunHost(c.name);
    std::string written = new_;
    c.write(written);
    WriteFile(dir + "/USER.LST", written);
    UndoFound found;

    EXPECT_EQ(Printed(Undo(c.name, [](FaultyFiles&) {}, false, found)), "1 " + NotARunsFile + " (" + c.why + ")");

    EXPECT_TRUE(found.compared);
    ExpectUserFiles(dir, written, old_);
  }
}

// --- No previous file, or one held -------------------------------------

// No USER.BAK, one that is USER.LST itself under a second name (as a run
// stopped right after its backup leaves it), a directory under the name,
// no USER.LST: refused, nothing opened that is not a regular file,
// nothing changed.
TEST_F(UndoTest, RefusesWithoutAPreviousFileAndChangesNothing) {
  struct Case {
    const char* name;
    std::function<void(const std::string&)> arrange;
    std::string said;  // after "1 ", with {dir} for the host's directory
  };
  const std::string missing = testsupport::MissingFileWords();
  const Case cases[] = {
      {"NOBACKUP", [](const std::string& dir) { std::filesystem::remove(dir + "/USER.BAK"); },
       "Unable to access USER.BAK! ({dir}USER.BAK: " + missing + ")"},
      {"LINKED",
       [](const std::string& dir) {
         std::filesystem::remove(dir + "/USER.BAK");
         std::filesystem::create_hard_link(dir + "/USER.LST", dir + "/USER.BAK");
       },
       "USER.BAK is no previous user file ({dir}USER.BAK: a second name of USER.LST itself, as a run that was "
       "stopped before its new file took USER.LST's place leaves it)"},
      {"DIRECTORY",
       [](const std::string& dir) {
         std::filesystem::remove(dir + "/USER.BAK");
         std::filesystem::create_directory(dir + "/USER.BAK");
       },
       "Unable to access USER.BAK! ({dir}USER.BAK: a directory, not a regular file)"},
      {"NOUSERFILE", [](const std::string& dir) { std::filesystem::remove(dir + "/USER.LST"); },
       "Unable to access USER.LST! ({dir}USER.LST: " + missing + ")"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string dir = MakeRunHost(c.name);
    c.arrange(dir);
    const std::vector<std::string> entries = EntriesOf(dir);
    const std::string userFile = ReadFile(dir + "/USER.LST");
    std::string said = c.said;
    said.replace(said.find("{dir}"), 5, PathOf(c.name, ""));

    EXPECT_EQ(Printed(Undo(c.name)), "1 " + said);

    EXPECT_TRUE(ReadFile(dir + "/USER.LST") == userFile);
    EXPECT_EQ(EntriesOf(dir), entries);
  }
}

// Another program's lock on USER.LST, or an open of it without one
// (which the hold against every opener meets: on Windows its sharing
// mode), refuses the undo as it refuses a run; a lock on USER.BAK
// refuses it too. Nothing changes.
TEST_F(UndoTest, AHeldUserFileOrBackupRefusesTheUndoAsItRefusesARun) {
  struct Case {
    const char* name;
    const char* file;
    bool withoutALock;
    std::string why;  // after the file's path
  };
#ifdef _WIN32
  const std::string openElsewhere = "held by another process";
#else
  const std::string openElsewhere = "open in another process";
#endif
  const Case cases[] = {
      {"LOCKED", "USER.LST", false, "held by another process"},
      {"OPEN", "USER.LST", true, openElsewhere},
      {"BACKUPLOCKED", "USER.BAK", false, "held by another process"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string dir = MakeRunHost(c.name);
#ifndef _WIN32
    // Without leases an open without a lock goes unnoticed, as the run's
    // own tests show.
    if (c.withoutALock && !testsupport::LeasesWorkIn(dir)) continue;
#endif
    const std::string path = dir + "/" + c.file;
    std::optional<testsupport::LockHolder> lock;
    std::optional<testsupport::KeptOpenElsewhere> open;
    if (c.withoutALock) {
      open.emplace(path);
      ASSERT_TRUE(open->Opened());
    } else {
      lock.emplace(path);
      ASSERT_TRUE(lock->Locked());
    }

    EXPECT_EQ(Printed(Undo(c.name)),
              "1 Unable to access " + std::string(c.file) + "! (" + PathOf(c.name, c.file) + ": " + c.why + ")");

    lock.reset();
    open.reset();
    ExpectUserFiles(dir, new_, old_);
  }
}

// --- Foreseen -----------------------------------------------------------

// The look reads both files through and foresees the change, and stops
// there: every name keeps its file.
TEST_F(UndoTest, ForeseeingChangesNothing) {
  const std::string dir = MakeRunHost("FORESEEN");
  FaultyFiles counter;
  UndoFound found;
  EXPECT_EQ(Printed(Undo("FORESEEN", [](FaultyFiles&) {}, true, found, &counter)), "<none>");
  EXPECT_TRUE(found.compared);
  EXPECT_TRUE(found.comparison.Matches());
  ExpectUserFiles(dir, new_, old_);
  for (const FileOperation changes : {FileOperation::Exchange, FileOperation::Rename, FileOperation::Replace,
                                      FileOperation::Link, FileOperation::Copy, FileOperation::Delete,
                                      FileOperation::Create, FileOperation::Write})
    EXPECT_EQ(counter.Calls(changes), 0) << static_cast<int>(changes);
}

// The look foresees the note the exchange writes first: where a directory
// stands under the note's name, the undo cannot write the note, and the
// look says so as the undo does; both leave every file as it was. Where
// names are never exchanged, no note is made, so neither is stopped by it.
TEST_F(UndoTest, TheLookAndTheUndoAgreeWhereTheNoteOfTheExchangeCannotBeWritten) {
  const std::string dir = MakeRunHost("NOTEDIR");
  std::filesystem::create_directory(dir + "/.vextint-exchange");
  const std::vector<std::string> entries = {".vextint-exchange", "USER.BAK", "USER.LST"};
  const std::string refused = "1 Runtime error 005 at Exchange " + DosDir("NOTEDIR") + "USER.LST. (" +
                              PathOf("NOTEDIR", ".vextint-exchange") + ": " + std::strerror(EISDIR) + ")";
  UndoFound found;

  const std::string looked = Printed(Undo("NOTEDIR", [](FaultyFiles&) {}, true, found));
  EXPECT_TRUE(ReadFile(dir + "/USER.LST") == new_);
  EXPECT_TRUE(ReadFile(dir + "/USER.BAK") == old_);
  EXPECT_EQ(EntriesOf(dir), entries);
  const std::string undone = Printed(Undo("NOTEDIR", [](FaultyFiles&) {}, false, found));

  if (host::files::NamesCanBeExchanged()) {
    EXPECT_EQ(looked, refused);
    EXPECT_EQ(undone, refused);
    EXPECT_TRUE(ReadFile(dir + "/USER.LST") == new_);
    EXPECT_TRUE(ReadFile(dir + "/USER.BAK") == old_);
  } else {
    EXPECT_EQ(looked, "<none>");
    EXPECT_EQ(undone, "<none>");
    EXPECT_TRUE(ReadFile(dir + "/USER.LST") == old_);
    EXPECT_TRUE(ReadFile(dir + "/USER.BAK") == new_);
  }
  EXPECT_EQ(EntriesOf(dir), entries);
  EXPECT_TRUE(std::filesystem::is_directory(dir + "/.vextint-exchange"));
}

// --- A step that fails --------------------------------------------------

// A failure before the names change leaves every file as it was, and no
// NEWUSER.LST; one once they have begun to change says where each file
// is, and its DOS error is the exit code. A flush of the directory that
// fails after the names have changed leaves the undo done.
TEST_F(UndoTest, AFailedStepChangesNothingOrSaysWhereEachFileIs) {
  struct Case {
    const char* name;
    Refusals refused;
    FileOperation operation;
    const char* entry;
    int nth;
    std::string said;  // with {X} for the host's DOS directory, {dir} for its path and separator
    const std::string& userFile;
    const std::string& backup;
    std::string newUserFile;
  };
  const std::string denied = host::files::DosErrorText(DosAccessDenied);
  const std::string& previous = old_;
  const std::string& runs = new_;
  const Case cases[] = {
      {"EXCHANGE", {}, FileOperation::Exchange, "USER.LST", 1,
       "1 Runtime error 005 at Exchange {X}USER.LST. ({dir}USER.LST: " + denied + ")", runs, previous, Missing},
      {"COPY", {true, true, false}, FileOperation::Copy, "NEWUSER.LST", 1,
       "1 Runtime error 005 at Copy {X}NEWUSER.LST. ({dir}NEWUSER.LST: " + denied + ")", runs, previous, Missing},
      {"REPLACE", {true, false, false}, FileOperation::Replace, "USER.BAK", 1,
       "1 Runtime error 005 at Rename {X}USER.BAK. ({dir}USER.BAK: " + denied + ")", runs, previous, Missing},
      {"LASTRENAME", {true, false, false}, FileOperation::Rename, "NEWUSER.LST", 1,
       "5 Runtime error 005 at Rename {X}NEWUSER.LST. ({dir}NEWUSER.LST: " + denied +
           "; USER.LST is the previous user file again; the file the run made is NEWUSER.LST, and there is no "
           "USER.BAK)",
       previous, Missing, runs},
      {"FLUSH", {}, FileOperation::FlushDirectory, "", 1,
       "0 Runtime error 005 at FlushDirectory {X}USER.LST. ({self}: " + denied + ")", previous, runs, Missing},
  };
  for (const Case& c : cases) {
    // Where names can never be exchanged, the undo renames at once.
    if (c.operation == FileOperation::Exchange && !host::files::NamesCanBeExchanged()) continue;
    SCOPED_TRACE(c.name);
    const std::string dir = MakeRunHost(c.name);
    UndoFound found;
    std::string said = c.said;
    const std::pair<std::string, std::string> fills[] = {
        {"{X}", DosDir(c.name)}, {"{dir}", PathOf(c.name, "")}, {"{self}", (dir_.Path() / c.name).string()}};
    for (const auto& [mark, text] : fills)
      for (std::size_t at; (at = said.find(mark)) != std::string::npos;) said.replace(at, mark.size(), text);

    EXPECT_EQ(Printed(Undo(c.name, [&](FaultyFiles& twin) {
                Arrange(twin, c.refused);
                twin.Fail(c.operation, c.entry, DosAccessDenied, c.nth);
              }, false, found)),
              said);

    EXPECT_TRUE(ReadFile(dir + "/USER.LST") == c.userFile);
    EXPECT_TRUE(ReadFile(dir + "/USER.BAK") == c.backup);
    EXPECT_TRUE(ReadFile(dir + "/NEWUSER.LST") == c.newUserFile);
  }
}

// --- Other programs ---------------------------------------------------

// A save by rename breaks no hold: before the names change the undo sees
// another file under USER.LST and gives way; a save in the moment before
// the exchange is moved to USER.BAK by it, which the undo sees right
// after and exchanges back. Either way the saved file stays USER.LST and
// the previous one USER.BAK. A save once the exchange is done is a save
// over the previous file, which the undo leaves in place.
TEST_F(UndoTest, ASaveByRenameDuringTheUndoStaysAsUserLst) {
  const std::string& saved = SavedByTheHost;
  struct Case {
    const char* name;
    Refusals refused;
    FileOperation before;
    const char* entry;
    int nth;
    std::string reason;  // "" where the undo is done
  };
  std::vector<Case> cases = {
      {"BEFORECHECK", {}, FileOperation::CheckName, "USER.LST", 1, "replaced by another process during the undo"},
      {"AFTERLINK", {true, false, false}, FileOperation::CheckName, "USER.LST", 2,
       "replaced by another process during the undo"},
  };
  if (NamesExchangeHere) {
    cases.push_back({"BEFOREEXCHANGE", {}, FileOperation::Exchange, "USER.LST", 1,
                     "replaced by another process as the undo exchanged it"});
    cases.push_back({"AFTEREXCHANGE", {}, FileOperation::CheckName, "USER.BAK", 3, ""});
  }
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string dir = MakeRunHost(c.name);
    bool savedThen = false;
    UndoFound found;
    const auto stop = Undo(c.name, [&](FaultyFiles& twin) {
      Arrange(twin, c.refused);
      twin.RunBefore(c.before, c.entry, c.nth, [&] {
        savedThen = true;
        SaveByRename(dir, saved);
      });
    }, false, found);
    ASSERT_TRUE(savedThen);
    if (c.reason.empty()) {
      EXPECT_EQ(Printed(stop), "<none>");
      ExpectUserFiles(dir, saved, new_);
    } else {
      EXPECT_EQ(Printed(stop), "1 Unable to access USER.LST! (" + PathOf(c.name, "USER.LST") + ": " + c.reason + ")");
      ExpectUserFiles(dir, saved, old_);
    }
  }
}

// Where the system cannot replace an open file, the undo closes USER.LST
// for the rename of USER.BAK over it; a host program may open, write and
// close it in that moment. Its write went into the run's file, which
// NEWUSER.LST still names: the undo sees it, by its time and size or its
// bytes, and puts that file back as USER.LST, with the previous one as
// USER.BAK, and reports it as it reports an open during the undo.
TEST_F(UndoTest, AWriteToUserLstWhileItIsClosedForTheRenameEndsInUserLst) {
  const std::string dir = MakeRunHost("CLOSED");
  const std::string record = testsupport::UserRecordBytes(77);
  std::string written = new_;
  written.replace(2 * testsupport::RecordSize, record.size(), record);
  bool closed = false;
  UndoFound found;
  const auto stop = Undo("CLOSED", [&](FaultyFiles& twin) {
    Arrange(twin, {true, false, true});
    twin.RunBefore(FileOperation::Rename, "USER.BAK", 1, [&] {
      closed = true;
      WriteFile(dir + "/USER.LST", written);
    });
  }, false, found);
  ASSERT_TRUE(closed);
  EXPECT_EQ(Printed(stop), "1 Unable to access USER.LST! (" + PathOf("CLOSED", "USER.LST") +
                               ": written by another process in the moment it was closed for USER.BAK to take its "
                               "place; that file is USER.LST again)");
  ExpectUserFiles(dir, written, old_);
}

// --- A kill at any moment ---------------------------------------------

// Every file operation of the undo in turn is the last: the process is
// killed just before it or just after it. Wherever that is, USER.LST is
// one of the two files whole, the previous file is USER.LST or USER.BAK,
// and the run's file has a name; where the names are exchanged the two
// files are under the two names. The next undo then finishes the job, or
// finds it done.
TEST_F(UndoTest, AKillAtAnyFileOperationLeavesBothFilesUnderNamesAndTheNextUndoFinishes) {
  struct Variant {
    const char* name;
    Refusals refused;
  };
  std::vector<Variant> variants = {{"no exchange", {true, false, false}},
                                   {"no exchange, no links", {true, true, false}},
                                   {"no replacement of an open file", {true, false, true}}};
  if (NamesExchangeHere) variants.insert(variants.begin(), Variant{"exchange", {}});
  for (const Variant& variant : variants) {
    SCOPED_TRACE(variant.name);
    const std::string count = std::string("COUNT") + RefusalsArgument(variant.refused);
    MakeRunHost(count);
    FaultyFiles counter;
    UndoFound found;
    ASSERT_EQ(Printed(Undo(count, [&](FaultyFiles& twin) { Arrange(twin, variant.refused); }, false, found, &counter)),
              "<none>");
    const std::vector<testsupport::SeenCall> calls = counter.Seen();
    ASSERT_GT(calls.size(), 15u);
    for (std::size_t call = 1; call <= calls.size(); ++call) {
      for (const bool afterOperation : {false, true}) {
        // A refused operation does nothing, so a kill right after it is
        // the kill before the next one.
        const FileOperation operation = calls[call - 1].operation;
        if (afterOperation && ((variant.refused.exchange && operation == FileOperation::Exchange) ||
                               (variant.refused.links && operation == FileOperation::Link) ||
                               (variant.refused.replaceOfAnOpenFile && operation == FileOperation::Replace)))
          continue;
        SCOPED_TRACE("killed " + std::string(afterOperation ? "after" : "before") + " operation " +
                     std::to_string(call) + ": " + calls[call - 1].line);
        const std::string name = "K" + RefusalsArgument(variant.refused) + "_" + std::to_string(call) + "_" +
                                 std::to_string(afterOperation);
        const std::string dir = MakeRunHost(name);
        const testsupport::ChildEnd end = testsupport::RunChild(
            "Undo", name + " " + RefusalsArgument(variant.refused) + " kill " + std::to_string(call) + " " +
                        (afterOperation ? "1" : "0"));
        ASSERT_TRUE(end.killed) << end.exitCode << " " << end.log;

        const std::string userFile = ReadFile(dir + "/USER.LST");
        const std::string backup = ReadFile(dir + "/USER.BAK");
        const std::string newUserFile = ReadFile(dir + "/NEWUSER.LST");
        EXPECT_TRUE(userFile == old_ || userFile == new_);
        EXPECT_TRUE(userFile == old_ || backup == old_) << "the previous file has no name";
        EXPECT_TRUE(userFile == new_ || backup == new_ || newUserFile == new_) << "the run's file has no name";
        if (!variant.refused.exchange) {
          EXPECT_EQ(newUserFile, Missing);
        }

        const std::optional<UndoStop> next = Undo(name, variant.refused);
        if (userFile == new_) {
          EXPECT_EQ(Printed(next), "<none>");
        } else if (backup == new_) {
          EXPECT_EQ(next ? next->message : "", NotARunsFile);
        } else {
          EXPECT_EQ(next ? next->message : "", "Unable to access USER.BAK!");
        }
        EXPECT_TRUE(ReadFile(dir + "/USER.LST") == old_);
        if (userFile == new_) {
          ExpectUserFiles(dir, old_, new_);
        } else if (backup == new_) {
          // A kill before the note of the exchange was ended leaves it; it
          // names USER.BAK's file, and the next run ends it, or an undo that
          // goes ahead.
          std::vector<std::string> entries = EntriesOf(dir);
          std::erase(entries, std::string(host::files::ExchangeNoteName));
          EXPECT_TRUE(ReadFile(dir + "/USER.BAK") == new_);
          EXPECT_EQ(entries, Rotated);
        } else {
          EXPECT_TRUE(ReadFile(dir + "/NEWUSER.LST") == new_);
        }
      }
    }
  }
}

#ifndef _WIN32
// A save by rename in the instant before the exchange, and a kill right
// after it, before the undo could tell: the saved file is USER.BAK, with
// the note of the exchange beside it. A run stops before it changes
// anything, and so does an undo, both saying whose file it may be; the
// saved file stays.
TEST_F(UndoTest, ASaveThatAStoppedExchangePutAsideStaysAsUserBakAndNoRunRemovesIt) {
  MakeRunHost("SAVECOUNT");
  FaultyFiles counter;
  UndoFound found;
  ASSERT_EQ(Printed(Undo("SAVECOUNT", [](FaultyFiles&) {}, false, found, &counter)), "<none>");
  const std::vector<testsupport::SeenCall>& calls = counter.Seen();
  const auto exchange = std::find_if(calls.begin(), calls.end(), [](const testsupport::SeenCall& call) {
    return call.operation == FileOperation::Exchange;
  });
  ASSERT_NE(exchange, calls.end());
  const std::string dir = MakeRunHost("SAVED");
  const testsupport::ChildEnd end =
      testsupport::RunChild("Undo", "SAVED 000 savekill " + std::to_string(exchange - calls.begin() + 1));
  ASSERT_TRUE(end.killed) << end.exitCode << " " << end.log;
  ASSERT_TRUE(ReadFile(dir + "/USER.BAK") == SavedByTheHost);
  const std::vector<std::string> entries = EntriesOf(dir);
  const std::string why = PathOf("SAVED", "USER.BAK") +
                          ": another program's file, saved as USER.LST in the instant a stopped undo put USER.BAK in "
                          "its place, which a run never removes: see whether it is to be USER.LST again, then move "
                          "it away";
  {
    testsupport::MemoryConsole screen;
    const testsupport::ConsoleOn started(screen);
    hostconfig::OpenMode = hostconfig::ShareCompatible;
    testing::internal::CaptureStderr();
    const int ran = testsupport::ExitCodeOf([] { usercolours::ChangeAllUserColours(testsupport::StatusFor("X:\\SAVED\\")); });
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "Unable to create NEWUSER.LST! (" + why + ")\n");
    EXPECT_EQ(ran, ExitReportedFailure);
  }
  EXPECT_EQ(Printed(Undo("SAVED")), "1 Another program's file stands aside (" + why + ")");
  EXPECT_TRUE(ReadFile(dir + "/USER.LST") == old_);
  EXPECT_TRUE(ReadFile(dir + "/USER.BAK") == SavedByTheHost);
  EXPECT_EQ(EntriesOf(dir), entries);
}
#endif

// A stopped exchange's note beside USER.BAK keeps it from the undo, and
// the refusal says only what the note tells: a whole note that names
// USER.BAK and two other files says whose it is; a note cut short cannot
// tell, and is what the sysop is to remove. Nothing changes.
TEST_F(UndoTest, ANoteOfAStoppedExchangeRefusesTheUndoAndTheRefusalSaysWhatTheNoteTells) {
  struct Case {
    const char* name;
    const char* note;
    std::string said;  // with {dir} for the host's directory and separator
  };
  const Case cases[] = {
      {"WHOLENOTE", "USER.BAK\n1:1\n1:2\n",
       "1 Another program's file stands aside ({dir}USER.BAK: another program's file, saved as USER.LST in the "
       "instant a stopped undo put USER.BAK in its place, which a run never removes: see whether it is to be "
       "USER.LST again, then move it away)"},
      {"CUTNOTE", "USER.BAK\n1:",
       "1 A file may be another program's ({dir}USER.BAK: perhaps another program's file: the note of a stopped "
       "exchange, {dir}.vextint-exchange, is not whole and cannot tell; see whether it is to be USER.LST again, "
       "then remove the note)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string dir = MakeRunHost(c.name);
    WriteFile(dir + "/.vextint-exchange", c.note);
    std::string said = c.said;
    for (std::size_t at; (at = said.find("{dir}")) != std::string::npos;) said.replace(at, 5, PathOf(c.name, ""));

    for (const bool foreseeOnly : {true, false}) {
      UndoFound found;
      EXPECT_EQ(Printed(Undo(c.name, [](FaultyFiles&) {}, foreseeOnly, found)), said);
    }

    EXPECT_TRUE(ReadFile(dir + "/USER.LST") == new_);
    EXPECT_TRUE(ReadFile(dir + "/USER.BAK") == old_);
    EXPECT_TRUE(ReadFile(dir + "/.vextint-exchange") == c.note);
    EXPECT_EQ(EntriesOf(dir), (std::vector<std::string>{".vextint-exchange", "USER.BAK", "USER.LST"}));
  }
}

// A second undo, or a run, while the first undo holds the directory:
// it learns of the first from the directory (on Windows from the sharing
// mode of USER.LST), opens none of its files, and changes nothing; the
// first then does the job.
TEST_F(UndoTest, ASecondUndoWhileTheFirstWorksIsRefusedAndTheFirstFinishes) {
  const std::string dir = MakeRunHost("SECOND");
  testsupport::HeldChild first(
      "Undo", "SECOND 000 hold " + std::to_string(static_cast<int>(FileOperation::Read)) + " USER.BAK 2");
  ASSERT_TRUE(first.Held());
#ifdef _WIN32
  const std::string why = PathOf("SECOND", "USER.LST") + ": held by another process";
#else
  const std::string why = PathOf("SECOND", "USER.LST") + ": its directory is in use by another run";
#endif
  const testsupport::ChildEnd second = testsupport::RunChild("Undo", "SECOND 000 run");
  EXPECT_EQ(second.exitCode, ExitReportedFailure);
  EXPECT_EQ(second.log, "Unable to access USER.LST! (" + why + ")\n");

  const testsupport::ChildEnd done = first.Finish();
  EXPECT_EQ(done.exitCode, 0) << done.log;
  ExpectUserFiles(dir, old_, new_);
}

#ifndef _WIN32
// A host that opens USER.LST without a lock (as a DOS emulator does) and
// writes a record while the undo works: its open waits on the undo's
// hold, the undo sees it, puts the names back where it had changed them,
// and lets go, and the write lands in the run's file, USER.LST again.
// The open here reaches the run's file under the name it has then.
TEST_F(UndoTest, AnOpenWithoutALockDuringTheUndoMakesItGiveWayAndTheWriteLandsInUserLst) {
  if (!testsupport::LeasesWorkIn(dir_.Path().string()))
    GTEST_SKIP() << "the temporary directory's file system does not lease files";
  const std::string record = testsupport::UserRecordBytes(99);
  struct Case {
    const char* name;
    Refusals refused;
    FileOperation after;  // held at the first check of the hold after it; Open: before the second read
    const char* runsFileThen;
    std::string reason;
  };
  const Case cases[] = {
      {"READING", {}, FileOperation::Open, "USER.LST", "opened by another process during the undo"},
      {"EXCHANGED", {}, FileOperation::Exchange, "USER.BAK", "opened by another process as the undo exchanged it"},
      {"RENAMED", {true, false, false}, FileOperation::Replace, "NEWUSER.LST",
       "opened by another process as USER.BAK took its place"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Where the undo is held: before a read of USER.LST, or at the check
    // of its hold that comes right after the names change.
    FileOperation operation = FileOperation::Read;
    int nth = 2;
    if (c.after != FileOperation::Open) {
      MakeRunHost(std::string(c.name) + "COUNT");
      FaultyFiles counter;
      UndoFound found;
      ASSERT_EQ(Printed(Undo(std::string(c.name) + "COUNT", [&](FaultyFiles& twin) { Arrange(twin, c.refused); }, false,
                             found, &counter)),
                "<none>");
      operation = FileOperation::CheckHold;
      nth = 0;
      bool changed = false;
      for (const testsupport::SeenCall& call : counter.Seen()) {
        changed = changed || call.operation == c.after;
        if (call.operation != FileOperation::CheckHold) continue;
        ++nth;
        if (changed) break;
      }
    }
    const std::string dir = MakeRunHost(c.name);
    testsupport::HeldChild undo("Undo", std::string(c.name) + " " + RefusalsArgument(c.refused) + " hold " +
                                            std::to_string(static_cast<int>(operation)) + " USER.LST " +
                                            std::to_string(nth));
    ASSERT_TRUE(undo.Held());
    testsupport::UnlockedWriter writer(dir + "/" + c.runsFileThen, 0, record);
    ASSERT_TRUE(writer.WaitUntilWaiting());

    const testsupport::ChildEnd end = undo.Finish();
    EXPECT_EQ(end.exitCode, ExitReportedFailure);
    EXPECT_EQ(end.log, "Unable to access USER.LST! (" + PathOf(c.name, "USER.LST") + ": " + c.reason + ")\n");
    EXPECT_TRUE(writer.Finish());
    std::string written = new_;
    written.replace(0, record.size(), record);
    ExpectUserFiles(dir, written, old_);
  }
}
#endif

}  // namespace
