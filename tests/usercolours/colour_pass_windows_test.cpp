// The colour pass on the Windows file service, on real files: the job
// itself, the sharing modes between two runs and between a run and a
// host program, and what a failure or a kill at each file operation
// leaves on the disk. Another process is this test program started again
// (support/child_process.h).

#include <windows.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <iostream>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "hostconfig/status_file.h"
#include "support/child_process.h"
#include "support/console_on.h"
#include "support/faulty_files.h"
#include "support/host_drive_test.h"
#include "support/kept_open.h"
#include "support/memory_console.h"
#include "support/permissions.h"
#include "support/stops.h"
#include "support/temp_dir.h"
#include "support/user_files.h"
#include "usercolours/colour_pass.h"

namespace {

using testsupport::EntriesOf;
using testsupport::FaultyFiles;
using testsupport::FileOperation;
using testsupport::Missing;
using testsupport::PermissionsOf;
using testsupport::PreviousBackup;
using testsupport::ReadFile;
using testsupport::Rewritten;
using testsupport::StatusFor;
using testsupport::UserFileOf;
using testsupport::WriteFile;

constexpr int ExitJobDone = 0;
constexpr int ExitReportedFailure = 1;
const std::vector<std::string> Rotated = {"USER.BAK", "USER.LST"};

// The file's contents, read sharing everything: a run holds USER.LST
// asking for its deletion too, which a reader that does not share
// deletion (as the C library's) is refused.
std::string ReadHeld(const std::string& path) {
  const HANDLE file = CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                  nullptr, OPEN_EXISTING, 0, nullptr);
  if (file == INVALID_HANDLE_VALUE) return Missing;
  std::string contents;
  char buffer[4096];
  DWORD got = 0;
  while (::ReadFile(file, buffer, sizeof buffer, &got, nullptr) && got > 0) contents.append(buffer, got);
  CloseHandle(file);
  return contents;
}

std::string DosDir(const std::string& name) { return "X:\\" + name + "\\"; }

// Where a host program's write lands in the tests below: the second
// record's first bytes, which hold no colour.
constexpr std::size_t WrittenAt = 585;
const std::string HostsWrite = "WRITTEN-BY-HOST";

std::string WithHostsWrite(std::string contents, const std::string& written = HostsWrite) {
  contents.replace(WrittenAt, written.size(), written);
  return contents;
}

// A host program's write of one record: open (sharing reading and writing,
// as most programs open a file), write, close; the system's error, or
// ERROR_SUCCESS.
DWORD WriteAsAHostDoes(const std::string& path, const std::string& written = HostsWrite) {
  const HANDLE file = CreateFileA(path.c_str(), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                  nullptr, OPEN_EXISTING, 0, nullptr);
  if (file == INVALID_HANDLE_VALUE) return GetLastError();
  OVERLAPPED at{};
  at.Offset = static_cast<DWORD>(WrittenAt);
  DWORD wrote = 0;
  const DWORD size = static_cast<DWORD>(written.size());
  const DWORD error = WriteFile(file, written.data(), size, &wrote, &at) && wrote == size ? ERROR_SUCCESS : GetLastError();
  CloseHandle(file);
  return error;
}

// A host program that writes USER.LST as soon as it can, once: it finds
// the run holding the file ("PATH TEXT" the argument), tells the test so,
// then tries again and again until its open goes through, writes the
// text and ends. USER.LST missing at any try ends it with 3.
int WriteWhenFree(const std::string& argument) {
  const std::size_t blank = argument.rfind(' ');
  const std::string path = argument.substr(0, blank), written = argument.substr(blank + 1);
  if (WriteAsAHostDoes(path, written) != ERROR_SHARING_VIOLATION) return 2;
  testsupport::WaitForParent();
  for (;;) {
    const DWORD error = WriteAsAHostDoes(path, written);
    if (error == ERROR_SUCCESS) return 0;
    if (error != ERROR_SHARING_VIOLATION) return 3;
  }
}
const testsupport::ChildTaskNamed writeWhenFree("WriteWhenFree", WriteWhenFree);

// The entries of a directory named in its long form (\\?\...), which the
// C library's own listing cannot take.
std::vector<std::string> LongPathEntriesOf(const std::wstring& directory) {
  std::vector<std::string> names;
  WIN32_FIND_DATAW found{};
  const HANDLE search = FindFirstFileW((directory + L"\\*").c_str(), &found);
  if (search == INVALID_HANDLE_VALUE) return {"<not listed>"};
  do {
    const std::wstring name = found.cFileName;
    if (name != L"." && name != L"..") names.emplace_back(name.begin(), name.end());
  } while (FindNextFileW(search, &found));
  FindClose(search);
  std::sort(names.begin(), names.end());
  return names;
}

// The pass on the in-memory console, through the fault twin that
// `arrange` prepares: the exit code of its stop, or -1 when it returned;
// the calls the twin saw into `calls` where they are asked for.
int RunPass(const std::string& name, const std::function<void(FaultyFiles&)>& arrange = [](FaultyFiles&) {},
            std::vector<testsupport::SeenCall>* calls = nullptr) {
  testsupport::MemoryConsole screen;
  const testsupport::ConsoleOn started(screen);
  FaultyFiles twin;
  const testsupport::InstalledFiles installed(twin);
  hostconfig::OpenMode = hostconfig::ShareCompatible;
  arrange(twin);
  const int exitCode = testsupport::ExitCodeOf([&] { usercolours::ChangeAllUserColours(StatusFor(DosDir(name))); });
  if (calls != nullptr) *calls = twin.Seen();
  return exitCode;
}

void RefuseLinks(FaultyFiles& twin) { twin.FailEvery(FileOperation::Link, host::files::DosAccessDenied); }

// A host program's write to USER.LST in the moment the run has closed it
// for the rename, where the run does so, in the host directory NAME of
// drive X:.
void WriteWhileClosed(FaultyFiles& twin, const std::string& name) {
  const std::string path = (std::filesystem::path(std::getenv("VEXTINT_DRIVE_X")) / name / "USER.LST").string();
  twin.RunBefore(FileOperation::Rename, "NEWUSER.LST", 1, [path] { ASSERT_EQ(WriteAsAHostDoes(path), ERROR_SUCCESS); });
}

// The pass in a child process, on the host directory NAME of drive X:
// (the child has the test's drive settings), its links refused where
// the argument ends in "links", a host program's write planted in the
// moment USER.LST is closed for the rename where it ends in "write":
// "NAME run" runs it, "NAME kill CALL AFTER" kills it at that file
// operation as the fault twin's KillAtCall does, and "NAME hold OPERATION
// ENTRY NTH" holds it before the nth call of the operation on the entry
// until the test lets it go on. A stop ends the child with the stop's
// exit code, its message on standard error.
int PassInChild(const std::string& argument) {
  std::istringstream words(argument);
  std::string name, verb, entry, links;
  int first = 0, second = 0;
  words >> name >> verb;
  if (verb == "kill") words >> first >> second;
  if (verb == "hold") words >> first >> entry >> second;
  words >> links;
  const int exitCode = RunPass(name, [&](FaultyFiles& twin) {
    if (links == "links") RefuseLinks(twin);
    if (links == "write") WriteWhileClosed(twin, name);
    if (verb == "kill") twin.KillAtCall(first, second != 0);
    if (verb == "hold") twin.RunBefore(static_cast<FileOperation>(first), entry, second, testsupport::WaitForParent);
  });
  return exitCode == -1 ? 0 : exitCode;
}
const testsupport::ChildTaskNamed passInChild("Pass", PassInChild);

std::string HoldArgument(const std::string& name, FileOperation operation, const std::string& entry, int nth) {
  return name + " hold " + std::to_string(static_cast<int>(operation)) + " " + entry + " " + std::to_string(nth);
}

class ColourPassWindowsTest : public testsupport::HostDriveTest {
 protected:
  // The start of the message of a run refused USER.LST in the directory:
  // the file as Windows names it, then why.
  std::string RefusedAt(const std::string& name) const {
    return "Unable to access USER.LST! (" + (dir_.Path() / name / "USER.LST").make_preferred().string() + ": ";
  }
};

// --- The job ---------------------------------------------------------

// The new USER.LST is what the POSIX build writes, byte for byte, and it
// and a copied backup have USER.LST's owner, group and DACL; NEWUSER.LST
// has them before its first record, though its directory would give
// everyone access.
TEST_F(ColourPassWindowsTest, WritesTheSameFileAsThePosixBuildWithTheOldOnesPermissions) {
  struct Case {
    const char* name;
    std::size_t records;
    std::size_t fragment;
    bool linksRefused;
  };
  const Case cases[] = {
      {"ONE", 1, 5, false},
      {"BLOCKS", 103, 0, false},
      {"FRAGMENT", 52, 100, false},
      {"COPY", 52, 9, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string dir = dir_ / c.name;
    const std::string old = UserFileOf(c.records, c.fragment);
    WriteFile(dir + "/user.lst", old);
    WriteFile(dir + "/USER.BAK", PreviousBackup);
    ASSERT_TRUE(testsupport::SetDacl(dir, "D:(A;OICI;FA;;;ME)(A;OICI;FA;;;WD)"));
    ASSERT_TRUE(testsupport::GiveUncommonPermissions(dir + "/user.lst"));
    const std::string wanted = PermissionsOf(dir + "/user.lst");
    std::string atFirstRecord;

    EXPECT_EQ(RunPass(c.name,
                      [&](FaultyFiles& twin) {
                        if (c.linksRefused) RefuseLinks(twin);
                        twin.RunBefore(FileOperation::Write, "NEWUSER.LST", 1,
                                           [&] { atFirstRecord = PermissionsOf(dir + "/NEWUSER.LST"); });
                      }),
              -1);

    // The user file keeps the name the host gave it.
    EXPECT_TRUE(ReadFile(dir + "/user.lst") == Rewritten(old)) << "not the old file with the first record's colours";
    EXPECT_TRUE(ReadFile(dir + "/USER.BAK") == old);
    EXPECT_EQ(EntriesOf(dir), (std::vector<std::string>{"USER.BAK", "user.lst"}));
    EXPECT_EQ(atFirstRecord, wanted);
    EXPECT_EQ(PermissionsOf(dir + "/user.lst"), wanted);
    EXPECT_EQ(PermissionsOf(dir + "/USER.BAK"), wanted);
  }
}

// The summary names each entry as the directory spells it, as the POSIX
// build does: the user file the host wrote as user.lst, the backup the
// run made as USER.BAK, and both as found where there is nothing to change.
TEST_F(ColourPassWindowsTest, TheSummaryNamesTheEntriesAsTheDirectorySpellsThem) {
  const std::string dir = dir_ / "SPELLED";
  const std::string path = (dir_.Path() / "SPELLED").make_preferred().string();
  WriteFile(dir + "/user.lst", UserFileOf(52));
  WriteFile(dir + "/user.bak", PreviousBackup);
  testing::internal::CaptureStderr();
  EXPECT_EQ(RunPass("SPELLED"), -1);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "Done: 52 records rewritten with the first record's colours in " +
                                                        path + "\\user.lst; the previous user file is " + path +
                                                        "\\USER.BAK\n");
  std::filesystem::remove(dir + "/USER.BAK");
  WriteFile(dir + "/user.bak", PreviousBackup);
  testing::internal::CaptureStderr();
  EXPECT_EQ(RunPass("SPELLED"), -1);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "Nothing to change: the 52 records of " + path +
                                                        "\\user.lst have the first record's colours, so it and " +
                                                        path + "\\user.bak are kept as they were\n");
}

// The rename that puts the new file in place carries no attribute over:
// the new USER.LST has the old one's from its making.
TEST_F(ColourPassWindowsTest, TheNewUserFileKeepsTheOldOnesAttributes) {
  const std::string dir = MakeHost("HIDDEN");
  const std::wstring user = (std::filesystem::path(dir) / "USER.LST").wstring();
  constexpr DWORD Kept = FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM;
  ASSERT_TRUE(SetFileAttributesW(user.c_str(), Kept));
  if ((GetFileAttributesW(user.c_str()) & Kept) != Kept) GTEST_SKIP() << "this file system keeps no such attributes";
  testing::internal::CaptureStderr();
  EXPECT_EQ(RunPass("HIDDEN"), -1);
  testing::internal::GetCapturedStderr();
  EXPECT_TRUE(ReadFile(dir + "/USER.LST") == new_);
  EXPECT_EQ(GetFileAttributesW(user.c_str()) & Kept, Kept);
}

// --- Other processes -------------------------------------------------

// A second run while the first works meets the first one's sharing mode
// on USER.LST: it is refused and changes nothing, and the first one
// finishes the job.
TEST_F(ColourPassWindowsTest, ASecondRunAtOnceIsRefusedByTheSharingModeAndTheFirstFinishes) {
  struct Case {
    const char* moment;
    FileOperation operation;
    const char* entry;
    int nth;
  };
  const Case cases[] = {
      {"COPYING", FileOperation::Read, "USER.LST", 2},
      {"ROTATING", FileOperation::Delete, "USER.BAK", 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.moment);
    const std::string dir = MakeHost(c.moment);
    testsupport::HeldChild first("Pass", HoldArgument(c.moment, c.operation, c.entry, c.nth));
    ASSERT_TRUE(first.Held());
    const std::vector<std::string> before = EntriesOf(dir);
    const auto newUserSize = std::filesystem::file_size(dir + "/NEWUSER.LST");

    const testsupport::ChildEnd second = testsupport::RunChild("Pass", std::string(c.moment) + " run");

    EXPECT_EQ(second.exitCode, ExitReportedFailure);
    EXPECT_EQ(second.log, RefusedAt(c.moment) + "held by another process)\n");
    EXPECT_TRUE(ReadHeld(dir + "/USER.LST") == old_);
    EXPECT_EQ(EntriesOf(dir), before);
    EXPECT_EQ(std::filesystem::file_size(dir + "/NEWUSER.LST"), newUserSize);
    if (c.operation == FileOperation::Read) {
      EXPECT_EQ(ReadFile(dir + "/USER.BAK"), PreviousBackup);
    }

    const testsupport::ChildEnd end = first.Finish();
    EXPECT_EQ(end.exitCode, 0);
    EXPECT_EQ(end.log, DoneLine(dir_.Path() / c.moment));
    EXPECT_TRUE(ReadFile(dir + "/USER.LST") == new_);
    EXPECT_TRUE(ReadFile(dir + "/USER.BAK") == old_);
    EXPECT_EQ(EntriesOf(dir), Rotated);
  }
}

// A host program that has USER.LST open, as most programs open a file
// (sharing reading and writing, not its deletion) or refusing other
// writers, makes the run's open fail before anything has changed.
TEST_F(ColourPassWindowsTest, AHostProgramHoldingUserLstRefusesTheRunAndNothingChanges) {
  struct Case {
    const char* name;
    bool writes;
  };
  for (const Case c : {Case{"READER", false}, Case{"WRITER", true}}) {
    SCOPED_TRACE(c.name);
    const std::string dir = MakeHost(c.name);
    std::optional<testsupport::KeptOpenElsewhere> reader;
    std::optional<testsupport::LockHolder> writer;
    if (c.writes) {
      ASSERT_TRUE(writer.emplace(dir + "/USER.LST").Locked());
    } else {
      ASSERT_TRUE(reader.emplace(dir + "/USER.LST").Opened());
    }

    const testsupport::ChildEnd run = testsupport::RunChild("Pass", std::string(c.name) + " run");

    EXPECT_EQ(run.exitCode, ExitReportedFailure);
    EXPECT_EQ(run.log, RefusedAt(c.name) + "held by another process)\n");
    EXPECT_TRUE(ReadFile(dir + "/USER.LST") == old_);
    EXPECT_EQ(ReadFile(dir + "/USER.BAK"), PreviousBackup);
    EXPECT_EQ(EntriesOf(dir), Rotated);
  }
}

// A host program that saves USER.LST by putting a new file in its place
// (ReplaceFileW, which the run's sharing of deletion lets through) breaks
// no hold: the run sees that USER.LST is no longer the file it holds,
// gives way, and the save stays USER.LST. The backup, made by then, is
// the file the run read.
TEST_F(ColourPassWindowsTest, ASaveThatReplacesUserLstDuringTheRunStaysAndTheRunGivesWay) {
  const std::string saved = UserFileOf(7);
  struct Case {
    const char* name;
    FileOperation before;  // the save comes right before this call
    const char* entry;
    int nth;
  };
  const Case cases[] = {
      {"LINKING", FileOperation::Link, "USER.BAK", 1},
      {"REPLACING", FileOperation::CheckName, "USER.LST", 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string dir = MakeHost(c.name);
    const auto save = [&] {
      WriteFile(dir + "/SAVING.TMP", saved);
      const std::wstring user = (std::filesystem::path(dir) / "USER.LST").wstring();
      const std::wstring saving = (std::filesystem::path(dir) / "SAVING.TMP").wstring();
      ASSERT_TRUE(ReplaceFileW(user.c_str(), saving.c_str(), nullptr, 0, nullptr, nullptr)) << GetLastError();
    };
    testing::internal::CaptureStderr();
    EXPECT_EQ(RunPass(c.name, [&](FaultyFiles& twin) { twin.RunBefore(c.before, c.entry, c.nth, save); }),
              ExitReportedFailure);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), RefusedAt(c.name) + "replaced by another process during the run)\n");
    EXPECT_TRUE(ReadFile(dir + "/USER.LST") == saved);
    EXPECT_TRUE(ReadFile(dir + "/USER.BAK") == old_);
    EXPECT_EQ(ReadFile(dir + "/NEWUSER.LST"), Missing);
  }
}

// Windows cannot replace a file that a handle holds, unless its renames
// have POSIX semantics: the run lets go of USER.LST for the rename alone.
// A host program that opens it in that moment makes the rename fail; the
// run gives way, and USER.LST is the old file, open to that program.
TEST_F(ColourPassWindowsTest, AHostProgramThatOpensUserLstAsTheRunLetsGoOfItKeepsTheOldFile) {
  const std::string dir = MakeHost("LETGO");
  std::optional<testsupport::KeptOpenElsewhere> host;
  bool letGo = false;
  testing::internal::CaptureStderr();
  const int exitCode = RunPass("LETGO", [&](FaultyFiles& twin) {
    twin.RunBefore(FileOperation::Rename, "NEWUSER.LST", 1, [&] {
      letGo = true;
      ASSERT_TRUE(host.emplace(dir + "/USER.LST").Opened());
    });
  });
  const std::string log = testing::internal::GetCapturedStderr();
  if (!letGo) GTEST_SKIP() << "this system replaces an open file: the run never lets go of USER.LST";
  EXPECT_EQ(exitCode, ExitReportedFailure);
  EXPECT_TRUE(log.starts_with(RefusedAt("LETGO") + "held by another process as the new file was to take its place ("))
      << log;
  host.reset();
  EXPECT_TRUE(ReadFile(dir + "/USER.LST") == old_);
  EXPECT_TRUE(ReadFile(dir + "/USER.BAK") == old_);
  EXPECT_EQ(EntriesOf(dir), Rotated);
}

// What a host program does to USER.LST in the moment the run has closed
// it for the rename, and what the run then sees of it.
enum class InTheMoment { Nothing, Rewrites, Grows, RewritesKeepingItsTime, RewritesThenHoldsTheNewOne };

FILETIME LastWriteTimeOf(const std::string& path) {
  WIN32_FILE_ATTRIBUTE_DATA data{};
  GetFileAttributesExA(path.c_str(), GetFileExInfoStandard, &data);
  return data.ftLastWriteTime;
}

void Act(InTheMoment act, const std::string& path) {
  const FILETIME before = LastWriteTimeOf(path);
  if (act == InTheMoment::Nothing) {
    ASSERT_EQ(WriteAsAHostDoes(path, ""), ERROR_SUCCESS);
  } else if (act == InTheMoment::Grows) {
    const std::string grown = ReadFile(path) + "MORE";
    WriteFile(path, grown);
  } else {
    ASSERT_EQ(WriteAsAHostDoes(path), ERROR_SUCCESS);
  }
  if (act != InTheMoment::RewritesKeepingItsTime) return;
  const HANDLE file = CreateFileA(path.c_str(), FILE_WRITE_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                  OPEN_EXISTING, 0, nullptr);
  ASSERT_NE(file, INVALID_HANDLE_VALUE);
  EXPECT_TRUE(SetFileTime(file, nullptr, nullptr, &before));
  CloseHandle(file);
}

// Where the run closes USER.LST for the rename, a host program may open,
// write and close it in that moment, before the rename: its write goes
// into the old file, which the backup still names. The run looks at it
// once the new file is in place, by its size and time and, where both are
// as they were, by its bytes, and puts the changed file back as USER.LST
// in one rename: the write is in USER.LST, and the run reports it as it
// reports any process that opens USER.LST during the run. Where a host
// program holds the new USER.LST by then, nothing can be put back, and
// the report says where the write is; the new file's second name
// NEWUSER.LST, which was to keep the rename short, cannot be removed
// while that program holds the file without sharing its deletion, and
// the log says so.
TEST_F(ColourPassWindowsTest, AWriteToUserLstWhileItIsClosedForTheRenameEndsInUserLst) {
  struct Case {
    const char* name;
    InTheMoment act;
    int exitCode;
    const char* logEnd;  // after the directory's USER.LST
    std::function<std::string(const std::string& old)> userFile;
    std::vector<std::string> entries;
  };
  const std::string renamed = "written by another process in the moment it was closed for the new file to take its "
                              "place";
  const auto grown = [](const std::string& old) { return old + "MORE"; };
  const Case cases[] = {
      {"OPENS", InTheMoment::Nothing, -1, nullptr, Rewritten, Rotated},
      {"REWRITES", InTheMoment::Rewrites, ExitReportedFailure, "; that file is USER.LST again)\n",
       [](const std::string& old) { return WithHostsWrite(old); }, {"USER.LST"}},
      {"GROWS", InTheMoment::Grows, ExitReportedFailure, "; that file is USER.LST again)\n", grown, {"USER.LST"}},
      {"KEEPSTIME", InTheMoment::RewritesKeepingItsTime, ExitReportedFailure, "; that file is USER.LST again)\n",
       [](const std::string& old) { return WithHostsWrite(old); }, {"USER.LST"}},
      {"HOLDSNEW", InTheMoment::RewritesThenHoldsTheNewOne, ExitReportedFailure,
       "; that file could not be put back, and is ", Rewritten, {"NEWUSER.LST", "USER.BAK", "USER.LST"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string dir = MakeHost(c.name);
    const std::string user = dir + "/USER.LST";
    std::optional<testsupport::KeptOpenElsewhere> host;
    bool closed = false;
    testing::internal::CaptureStderr();
    const int exitCode = RunPass(c.name, [&](FaultyFiles& twin) {
      twin.RunBefore(FileOperation::Rename, "NEWUSER.LST", 1, [&] {
        closed = true;
        Act(c.act, user);
      });
      if (c.act == InTheMoment::RewritesThenHoldsTheNewOne)
        twin.RunBefore(FileOperation::Rename, "USER.BAK", 1, [&] { ASSERT_TRUE(host.emplace(user).Opened()); });
    });
    const std::string log = testing::internal::GetCapturedStderr();
    if (!closed) GTEST_SKIP() << "this system replaces an open file: the run never closes USER.LST for it";
    host.reset();
    EXPECT_EQ(exitCode, c.exitCode) << log;
    const bool leftBehind = c.act == InTheMoment::RewritesThenHoldsTheNewOne;
    const std::string kept = "NEWUSER.LST is left behind, as it could not be removed: " +
                             (dir_.Path() / c.name / "NEWUSER.LST").make_preferred().string() + ": Sharing violation\n";
    if (c.logEnd == nullptr) {
      EXPECT_EQ(log, DoneLine(dir_.Path() / c.name));
    } else {
      EXPECT_TRUE(log.starts_with((leftBehind ? kept : "") + RefusedAt(c.name) + renamed + c.logEnd)) << log;
    }
    EXPECT_TRUE(ReadFile(user) == c.userFile(old_));
    EXPECT_EQ(EntriesOf(dir), c.entries);
    if (leftBehind) {
      const std::string backup = (dir_.Path() / c.name / "USER.BAK").make_preferred().string();
      EXPECT_NE(log.find(c.logEnd + backup + " ("), std::string::npos) << log;
      EXPECT_TRUE(ReadFile(dir + "/USER.BAK") == WithHostsWrite(old_));
    }
  }
}

// The same as a real race, many times over: a host program tries to
// write USER.LST, again and again from the moment the run holds it, and
// gets through the first moment it can. Wherever that is (the instant the
// run closes the file, or after the new one is in place), its write ends
// in USER.LST, under the job done or with the run backed off.
TEST_F(ColourPassWindowsTest, AHostProgramRacingTheRunForUserLstAlwaysFindsItsWriteInUserLst) {
  constexpr int Tries = 32;
  std::map<std::string, int> ends;
  for (int run = 1; run <= Tries; ++run) {
    const std::string name = "RACE" + std::to_string(run);
    SCOPED_TRACE(name);
    const std::string dir = MakeHost(name);
    const std::string written = "HOST-TRY-" + std::to_string(run);
    std::optional<testsupport::HeldChild> host;
    testing::internal::CaptureStderr();
    const int exitCode = RunPass(name, [&](FaultyFiles& twin) {
      twin.RunBefore(FileOperation::Read, "USER.LST", 1, [&] {
        host.emplace("WriteWhenFree", dir + "/USER.LST " + written);
        ASSERT_TRUE(host->Held());
        host->GoOn();
      });
    });
    const std::string log = testing::internal::GetCapturedStderr();
    ASSERT_TRUE(host.has_value());
    const testsupport::ChildEnd end = host->Finish();
    ASSERT_EQ(end.exitCode, 0) << end.log;
    const std::string left = ReadFile(dir + "/USER.LST");
    if (exitCode == -1) {
      EXPECT_EQ(log, DoneLine(dir_.Path() / name));
      EXPECT_TRUE(left == WithHostsWrite(new_, written)) << "the write is not in the new USER.LST";
      ++ends["done, the host writing the new file"];
    } else {
      EXPECT_EQ(exitCode, ExitReportedFailure);
      EXPECT_TRUE(log.starts_with(RefusedAt(name))) << log;
      EXPECT_TRUE(left == WithHostsWrite(old_, written)) << "the write is not in the old USER.LST: " << log;
      ++ends[log.substr(RefusedAt(name).size(), log.find(';') - RefusedAt(name).size())];
    }
    EXPECT_EQ(ReadFile(dir + "/NEWUSER.LST"), Missing);
  }
  for (const auto& [end, times] : ends) std::cout << times << " of " << Tries << ": " << end << "\n";
}

// A user directory whose path is longer than MAX_PATH: the job done, and
// no file made anywhere else, nor one left behind.
TEST_F(ColourPassWindowsTest, ALongPathIsRotatedInTheUserDirectoryAlone) {
  const std::string name = std::string(120, 'L') + "\\" + std::string(110, 'M');
  const std::string dir = MakeHost(name);
  ASSERT_GT(std::filesystem::path(dir).make_preferred().string().size(), std::size_t{MAX_PATH});
  testing::internal::CaptureStderr();
  EXPECT_EQ(RunPass(name), -1);
  testing::internal::GetCapturedStderr();
  EXPECT_TRUE(ReadFile(dir + "/USER.LST") == new_);
  EXPECT_TRUE(ReadFile(dir + "/USER.BAK") == old_);
  const std::wstring longForm = L"\\\\?\\" + std::filesystem::path(dir).make_preferred().wstring();
  EXPECT_EQ(LongPathEntriesOf(longForm), Rotated);
  EXPECT_EQ(LongPathEntriesOf(longForm.substr(0, longForm.rfind(L'\\'))), std::vector<std::string>{std::string(110, 'M')});
  EXPECT_EQ(EntriesOf(dir_.Path()), std::vector<std::string>{std::string(120, 'L')});
}

// --- Failures and crashes --------------------------------------------

enum class Way { Failed, KilledBefore, KilledAfter };

// Every file operation of the pass in turn fails, or the process is
// killed just before it or just after it: with the backup a link, with it
// a copy, and with a host program's write in the moment USER.LST is
// closed for the rename, which the run puts back. Wherever that is,
// USER.LST is the whole old file, the whole new one or, with the write,
// the whole old one as the host wrote it; a backup is never torn, and the
// next run finishes the job on whichever it finds.
TEST_F(ColourPassWindowsTest, AFailureOrAKillAtAnyFileOperationLeavesAWholeUserFileAndTheNextRunSucceeds) {
  struct Arrangement {
    const char* name;
    const char* argument;  // the child's last word
    bool linksRefused;
    bool writes;
  };
  const Arrangement arrangements[] = {
      {"backup by link", "", false, false},
      {"backup by copy", "links", true, false},
      {"a host's write while USER.LST is closed", "write", false, true},
  };
  const std::string written = WithHostsWrite(old_);
  for (std::size_t a = 0; a < std::size(arrangements); ++a) {
    const Arrangement& arrangement = arrangements[a];
    SCOPED_TRACE(arrangement.name);
    const auto refuseLinks = [&arrangement](FaultyFiles& twin) {
      if (arrangement.linksRefused) RefuseLinks(twin);
    };
    const std::string counting = "COUNT" + std::to_string(a);
    MakeHost(counting);
    std::vector<testsupport::SeenCall> calls;
    testing::internal::CaptureStderr();
    const int counted = RunPass(counting, [&](FaultyFiles& twin) {
      refuseLinks(twin);
      if (arrangement.writes) WriteWhileClosed(twin, counting);
    }, &calls);
    testing::internal::GetCapturedStderr();
    const auto renames = [&calls](const char* entry) {
      return std::any_of(calls.begin(), calls.end(), [entry](const testsupport::SeenCall& call) {
        return call.operation == FileOperation::Rename && call.entry == entry;
      });
    };
    if (arrangement.writes && !renames("NEWUSER.LST")) continue;  // this system never closes USER.LST for it
    ASSERT_EQ(counted, arrangement.writes ? ExitReportedFailure : -1);
    ASSERT_GT(calls.size(), 12u);
    // The write is put back by a rename of the backup, which is killed at too.
    EXPECT_EQ(renames("USER.BAK"), arrangement.writes);
    // The held file itself is linked as the backup, not copied.
    const auto copies = std::count_if(calls.begin(), calls.end(),
                                      [](const testsupport::SeenCall& call) { return call.operation == FileOperation::Copy; });
    EXPECT_EQ(copies, arrangement.linksRefused ? 1 : 0);
    for (std::size_t call = 1; call <= calls.size(); ++call) {
      const std::string& line = calls[call - 1].line;
      const FileOperation operation = calls[call - 1].operation;
      // A refused link does nothing: failing it, or a kill right after it,
      // is what the counting run and the kill before the next one show.
      const bool refused = arrangement.linksRefused && operation == FileOperation::Link;
      for (const Way way : {Way::Failed, Way::KilledBefore, Way::KilledAfter}) {
        if (refused && way != Way::KilledBefore) continue;
        const char* const wayName = way == Way::Failed ? "failed" : way == Way::KilledBefore ? "killed before" : "killed after";
        SCOPED_TRACE(std::string(wayName) + " operation " + std::to_string(call) + ": " + line);
        const std::string name =
            "F" + std::to_string(a) + "_" + std::to_string(call) + "_" + std::to_string(static_cast<int>(way));
        const std::string dir = MakeHost(name);
        if (way == Way::Failed) {
          testing::internal::CaptureStderr();
          const int exitCode = RunPass(name, [&](FaultyFiles& twin) {
            refuseLinks(twin);
            if (arrangement.writes) WriteWhileClosed(twin, name);
            twin.Fail(operation, calls[call - 1].entry, host::files::DosAccessDenied, calls[call - 1].nth);
          });
          testing::internal::GetCapturedStderr();
          // The exit code says what is on the disk: the job done (the pass
          // returned, or stopped once the new file was in place), or a
          // failure, reported or as a runtime error, whichever file it left.
          if (exitCode == -1 || exitCode == ExitJobDone) {
            EXPECT_TRUE(ReadFile(dir + "/USER.LST") == new_) << exitCode;
          } else {
            EXPECT_TRUE(exitCode == ExitReportedFailure || exitCode == host::files::DosAccessDenied) << exitCode;
          }
        } else {
          const std::string kill = " kill " + std::to_string(call) + (way == Way::KilledAfter ? " 1 " : " 0 ");
          const testsupport::ChildEnd end = testsupport::RunChild("Pass", name + kill + arrangement.argument);
          ASSERT_TRUE(end.killed) << "exit code " << std::hex << end.exitCode << ", log: " << end.log;
        }
        const std::string left = ReadFile(dir + "/USER.LST");
        EXPECT_TRUE(left == old_ || left == new_ || (arrangement.writes && left == written));
        const std::string backup = ReadFile(dir + "/USER.BAK");
        EXPECT_TRUE(backup == PreviousBackup || backup == old_ || backup == Missing ||
                    (arrangement.writes && backup == written));

        // A stop that left the new file in place came after the backup;
        // the next run then finds nothing to change and keeps both. Only
        // a stop in the instant between the two renames leaves the host's
        // write in the backup alone.
        testing::internal::CaptureStderr();
        ASSERT_EQ(RunPass(name, refuseLinks), -1);
        testing::internal::GetCapturedStderr();
        const bool jobDone = left == new_;
        EXPECT_TRUE(ReadFile(dir + "/USER.LST") == (jobDone ? new_ : Rewritten(left)));
        EXPECT_TRUE(ReadFile(dir + "/USER.BAK") == (jobDone ? backup : left));
        EXPECT_TRUE(ReadFile(dir + "/USER.BAK") == old_ || arrangement.writes);
        EXPECT_EQ(EntriesOf(dir), Rotated);
      }
    }
  }
  // Nothing was ever made outside the user directories.
  for (const auto& entry : std::filesystem::directory_iterator(dir_.Path()))
    EXPECT_TRUE(entry.is_directory()) << entry.path().string();
}

}  // namespace
