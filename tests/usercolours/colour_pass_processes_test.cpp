// The colour pass against what only other processes can do to it: a kill
// at any moment, and a second run on the same host at the same time.

#include <fcntl.h>
#include <seccomp.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <initializer_list>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "hostconfig/status_file.h"
#include "host/files/posix/landlock.h"
#include "host/files/temporary_names.h"
#include "host/terminal/terminal.h"
#include "host/files/posix/system_call_filter.h"
#include "support/console_on.h"
#include "support/faulty_files.h"
#include "support/host_drive_test.h"
#include "support/confinement_answers.h"
#include "support/memory_console.h"
#include "support/other_processes.h"
#include "support/stops.h"
#include "support/temp_dir.h"
#include "support/user_files.h"
#include "usercolours/colour_pass.h"

namespace {

// The passes run here stay unconfined; those run in children are confined
// as the program's own run is.
const testsupport::TestProcessUnconfined unconfined;

using testsupport::EntriesOf;
using testsupport::FaultyFiles;
using testsupport::FileOperation;
using testsupport::Missing;
using testsupport::PreviousBackup;
using testsupport::ReadFile;
using testsupport::StatusFor;
using testsupport::WriteFile;

const std::vector<std::string> Rotated = {"USER.BAK", "USER.LST"};

// Runs the pass in a child on the in-memory console and through the
// fault twin, which `prepare` may arrange first, and gives the child's
// wait status. A stop unwinds to the child's top, as the program's does
// to main, and the child ends there with its exit code; a pass that
// returns ends it with what `afterwards` gives.
int RunPassInChild(const hostconfig::StatusRecord& status,
                   const std::function<void(FaultyFiles&)>& prepare = [](FaultyFiles&) {},
                   const std::function<int()>& afterwards = [] { return 0; }) {
  const pid_t child = fork();
  if (child == 0) {
    testsupport::MemoryConsole screen;
    const testsupport::ConsoleOn started(screen);
    FaultyFiles twin;
    const testsupport::InstalledFiles installed(twin);
    hostconfig::OpenMode = hostconfig::ShareCompatible;
    prepare(twin);
    const int exitCode = testsupport::ExitCodeOf([&] { usercolours::ChangeAllUserColours(status); });
    _exit(exitCode == -1 ? afterwards() : exitCode);
  }
  int waitStatus = 0;
  waitpid(child, &waitStatus, 0);
  return waitStatus;
}

// The pass in this process; true when it returned.
bool RunPassHere(const hostconfig::StatusRecord& status) {
  testsupport::MemoryConsole screen;
  const testsupport::ConsoleOn started(screen);
  hostconfig::OpenMode = hostconfig::ShareCompatible;
  return testsupport::ExitCodeOf([&] { usercolours::ChangeAllUserColours(status); }) == -1;
}

// The calls a run makes before it stops or returns, the closes on a
// stop's way out included: a kill may land there too.
int CallsBeforeTheEnd(const hostconfig::StatusRecord& status, FaultyFiles& counter) {
  testsupport::MemoryConsole screen;
  const testsupport::ConsoleOn started(screen);
  const testsupport::InstalledFiles installed(counter);
  hostconfig::OpenMode = hostconfig::ShareCompatible;
  testsupport::ExitCodeOf([&] { usercolours::ChangeAllUserColours(status); });
  return counter.TotalCalls();
}

class ColourPassProcessTest : public testsupport::HostDriveTest {
 protected:
  // A directory that its owner, this test, may search and write but not
  // list, once it lacks root's rights to read any directory.
  static std::string MakeUnlistedIf(bool unlisted, const std::string& dir) {
    if (unlisted) std::filesystem::permissions(dir, std::filesystem::perms(0333));
    return dir;
  }

  // The number of the check of the hold that comes right after the new
  // file takes USER.LST's place (by exchange, or by rename where that is
  // refused), counted in a run of its own.
  int ChecksUntilReplaced(bool exchangeRefused) {
    FaultyFiles counter;
    if (exchangeRefused) counter.FailEvery(FileOperation::Exchange, host::files::DosInvalidFunction);
    const std::string name = std::string("CHECKS") + (exchangeRefused ? "R" : "X");
    MakeHost(name);
    {
      const testsupport::InstalledFiles installed(counter);
      if (!RunPassHere(StatusFor("X:\\" + name + "\\"))) ADD_FAILURE() << "the counting run failed";
    }
    int checks = 0;
    bool replaced = false;
    for (const testsupport::SeenCall& call : counter.Seen()) {
      replaced = replaced || call.operation == (exchangeRefused ? FileOperation::Replace : FileOperation::Exchange);
      if (call.operation != FileOperation::CheckHold) continue;
      ++checks;
      if (replaced) break;
    }
    return checks;
  }
};

// A pass run in a child is confined as the program's own run is: once it
// is done, the child can neither create nor read a file beside its user
// directory, nor change a file's mode by its name. Where the kernel is
// said to filter no system calls, the pass goes on all the same, and the
// child is confined by Landlock alone.
TEST_F(ColourPassProcessTest, APassInAChildIsConfinedToItsUserDirectory) {
  if (host::files::posix::PlatformLandlock().Ask().abi <= 0) GTEST_SKIP() << "this kernel has no Landlock";
  struct Case {
    const char* name;
    bool kernelFilters;
  } const cases[] = {{"FILTERED", true}, {"LANDLOCK", false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.kernelFilters && host::files::posix::PlatformSystemCallFilter().Ask() != 0) continue;
    const std::string dir = MakeHost(c.name);
    const std::string beside = dir_ / "BESIDE.DAT";
    const std::string status = dir_ / "STATUS.DAT";
    WriteFile(status, "read before the pass, refused after it");
    // Installed here, for the child that this process forks.
    testsupport::NoSystemCallFilter noFilter;
    std::optional<testsupport::InstalledSystemCallFilter> unfiltered;
    if (!c.kernelFilters) unfiltered.emplace(noFilter);
    const int waitStatus = RunPassInChild(StatusFor(std::string("X:\\") + c.name + "\\"), [](FaultyFiles&) {}, [&] {
      const bool created = open(beside.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600) >= 0;
      const bool read = open(status.c_str(), O_RDONLY | O_CLOEXEC) >= 0;
      const bool remoded = chmod(status.c_str(), 0640) == 0;
      return created || read || remoded == c.kernelFilters ? 1 : 0;
    });
    ASSERT_TRUE(WIFEXITED(waitStatus));
    EXPECT_EQ(WEXITSTATUS(waitStatus), 0);
    EXPECT_FALSE(std::filesystem::exists(beside));
    EXPECT_TRUE(ReadFile(dir + "/USER.LST") == new_);
  }
}

// Every file operation of the pass in turn is the last: the process is
// killed just before it, or just after it. Wherever that is, USER.LST is
// the whole old file or the whole new one, a backup is never torn, and
// the next run finishes the job.
TEST_F(ColourPassProcessTest, AKillAtAnyFileOperationLeavesAWholeUserFileAndTheNextRunSucceeds) {
  // Two give way once the new file has taken its place, as after an open
  // of the old file then (a check of the hold that fails is taken as
  // one), so that the way back is killed at too. One can replace no open
  // file, as Windows without renames of POSIX semantics, and lets go of
  // USER.LST for the rename. The last runs in a directory it may search
  // but not list, which it can neither hold nor flush, and keeps the new
  // file open to the end instead.
  struct Variant {
    const char* name;
    bool linksRefused;
    bool exchangeRefused;
    bool givesWayAfterReplacing;
    bool replaceRefused;
    bool unlisted = false;
  };
  for (const Variant variant : {Variant{"backup by link", false, false, false, false},
                                Variant{"backup by copy", true, false, false, false},
                                Variant{"no exchange of names", false, true, false, false},
                                Variant{"giving way after the exchange", false, false, true, false},
                                Variant{"giving way after the rename", false, true, true, false},
                                Variant{"no replacement of an open file", false, true, false, true},
                                Variant{"a directory that cannot be listed", false, false, false, false, true}}) {
    SCOPED_TRACE(variant.name);
    if (variant.unlisted && geteuid() != 0) continue;
    const bool linksRefused = variant.linksRefused;
    const int replacedAtCheck = ChecksUntilReplaced(variant.exchangeRefused);
    auto arrange = [variant, replacedAtCheck](FaultyFiles& twin) {
      if (variant.unlisted && !testsupport::SetReadingEveryDirectory(false)) _exit(97);
      if (variant.linksRefused) twin.FailEvery(FileOperation::Link, host::files::DosAccessDenied);
      if (variant.exchangeRefused) twin.FailEvery(FileOperation::Exchange, host::files::DosInvalidFunction);
      if (variant.replaceRefused) twin.FailEvery(FileOperation::Replace, host::files::DosInvalidFunction);
      if (variant.givesWayAfterReplacing)
        twin.Fail(FileOperation::CheckHold, "USER.LST", host::files::DosInvalidHandle, replacedAtCheck);
    };
    FaultyFiles counter;
    arrange(counter);
    const std::string name = std::string("COUNT") + (linksRefused ? "C" : "L") +
                             (variant.exchangeRefused ? "R" : "X") + (variant.givesWayAfterReplacing ? "G" : "") +
                             (variant.replaceRefused ? "H" : "") + (variant.unlisted ? "U" : "");
    MakeUnlistedIf(variant.unlisted, MakeHost(name));
    int operations = 0;
    {
      std::optional<testsupport::WithoutReadingEveryDirectory> lowered;
      if (variant.unlisted) {
        ASSERT_TRUE(lowered.emplace().Lowered());
      }
      operations = CallsBeforeTheEnd(StatusFor("X:\\" + name + "\\"), counter);
    }
    ASSERT_GT(operations, 12);
    const std::vector<std::string>& log = counter.Log();
    int checks = 0, failedCheck = 0;
    for (int call = 1; call <= operations; ++call)
      if (log[static_cast<std::size_t>(call - 1)].starts_with("CheckHold ") && ++checks == replacedAtCheck)
        failedCheck = variant.givesWayAfterReplacing ? call : 0;

    for (int call = 1; call <= operations; ++call) {
      for (const bool afterOperation : {false, true}) {
        // A refused link or exchange, or a failed check, does nothing, so
        // a kill right after it is the kill before the next operation.
        const std::string& operation = log[static_cast<std::size_t>(call - 1)];
        if (afterOperation && linksRefused && operation.starts_with("Link ")) continue;
        if (afterOperation && variant.exchangeRefused && operation.starts_with("Exchange ")) continue;
        if (afterOperation && variant.replaceRefused && operation.starts_with("Replace ")) continue;
        if (afterOperation && call == failedCheck) continue;
        SCOPED_TRACE("killed " + std::string(afterOperation ? "after" : "before") +
                     " operation " + std::to_string(call) + ": " + operation);
        const std::string name = "K" + std::to_string(linksRefused) + std::to_string(variant.exchangeRefused) +
                                 std::to_string(variant.givesWayAfterReplacing) +
                                 std::to_string(variant.replaceRefused) + std::to_string(variant.unlisted) + "_" +
                                 std::to_string(call) + "_" + std::to_string(afterOperation);
        const std::string dir = MakeUnlistedIf(variant.unlisted, MakeHost(name));
        const auto status = StatusFor("X:\\" + name + "\\");

        const int waitStatus = RunPassInChild(status, [&](FaultyFiles& twin) {
          arrange(twin);
          twin.KillAtCall(call, afterOperation);
        });
        ASSERT_TRUE(WIFSIGNALED(waitStatus) && WTERMSIG(waitStatus) == SIGKILL);
        const std::string afterKill = ReadFile(dir + "/USER.LST");
        EXPECT_TRUE(afterKill == old_ || afterKill == new_);
        const std::string backup = ReadFile(dir + "/USER.BAK");
        EXPECT_TRUE(backup == PreviousBackup || backup == old_ || backup == Missing);

        // A kill that left the new file in place came after the backup;
        // the next run then finds nothing to change and keeps it.
        ASSERT_TRUE(RunPassHere(status));
        EXPECT_TRUE(ReadFile(dir + "/USER.LST") == new_);
        EXPECT_TRUE(ReadFile(dir + "/USER.BAK") == old_);
        EXPECT_EQ(EntriesOf(dir), Rotated);
      }
    }
  }
}

// Kills this process, as a crash would, at the first of the system calls
// that it makes from now on; false where the filter cannot be loaded.
bool KillAtTheFirstOf(std::initializer_list<const char*> calls) {
  const rlimit noCore{0, 0};
  setrlimit(RLIMIT_CORE, &noCore);
  scmp_filter_ctx filter = seccomp_init(SCMP_ACT_ALLOW);
  bool loaded = filter != nullptr;
  for (const char* call : calls) {
    // A call this architecture lacks (rename on arm64) is never made.
    const int number = seccomp_syscall_resolve_name(call);
    if (loaded && number != __NR_SCMP_ERROR) loaded = seccomp_rule_add(filter, SCMP_ACT_KILL_PROCESS, number, 0) == 0;
  }
  loaded = loaded && seccomp_load(filter) == 0;
  seccomp_release(filter);
  return loaded;
}

// Within the operations that make a file under a temporary name and then
// give it its name (the note of the exchange; the backup's copy, where
// links are refused), a crash as the file's bytes are flushed, or once
// they are and the file takes its name. Neither leaves a name on a torn
// file: the whole file stands under its temporary name alone, and the next
// run removes it and finishes the job.
TEST_F(ColourPassProcessTest, ACrashAsANoteOrACopyIsFlushedOrTakesItsNameLeavesAWholeUserFile) {
  struct Step {
    const char* name;
    char tag;
    std::initializer_list<const char*> calls;
  };
  const Step steps[] = {{"at its flush", 'F', {"fsync", "fdatasync"}},
                        {"at its rename", 'R', {"rename", "renameat", "renameat2"}}};
  for (const bool linksRefused : {false, true}) {
    SCOPED_TRACE(linksRefused ? "backup by copy" : "backup by link");
    auto arrange = [linksRefused](FaultyFiles& twin) {
      if (linksRefused) twin.FailEvery(FileOperation::Link, host::files::DosAccessDenied);
    };
    FaultyFiles counter;
    arrange(counter);
    const std::string counted = linksRefused ? "MADEC" : "MADEL";
    MakeHost(counted);
    CallsBeforeTheEnd(StatusFor("X:\\" + counted + "\\"), counter);
    std::vector<testsupport::SeenCall> made;
    for (const testsupport::SeenCall& call : counter.Seen())
      if (call.operation == FileOperation::NoteExchange || call.operation == FileOperation::Copy) made.push_back(call);
    ASSERT_EQ(made.size(), linksRefused ? 2u : 1u);

    for (const testsupport::SeenCall& call : made) {
      const bool note = call.operation == FileOperation::NoteExchange;
      for (const Step& step : steps) {
        SCOPED_TRACE((note ? "the note " : "the copy ") + std::string(step.name));
        const std::string name = std::string("CRASH") + (linksRefused ? "C" : "L") + (note ? "N" : "B") + step.tag;
        const std::string dir = MakeHost(name);
        const auto status = StatusFor("X:\\" + name + "\\");
        const int waitStatus = RunPassInChild(status, [&](FaultyFiles& twin) {
          arrange(twin);
          twin.RunBefore(call.operation, call.entry, call.nth, [&step] {
            if (!KillAtTheFirstOf(step.calls)) _exit(98);
          });
        });
        ASSERT_TRUE(WIFSIGNALED(waitStatus) && WTERMSIG(waitStatus) == SIGSYS) << waitStatus;

        // The note comes after the backup; the copy once the previous
        // backup is removed.
        EXPECT_TRUE(ReadFile(dir + "/USER.LST") == old_);
        EXPECT_TRUE(ReadFile(dir + "/USER.BAK") == (note ? old_ : Missing));
        EXPECT_TRUE(ReadFile(dir + "/.vextint-exchange") == Missing);
        std::vector<std::string> temporary;
        for (const std::string& entry : EntriesOf(dir))
          if (host::files::IsTemporaryName(entry)) temporary.push_back(entry);
        ASSERT_EQ(temporary.size(), 1u) << testing::PrintToString(EntriesOf(dir));
        const std::string unnamed = ReadFile(dir + "/" + temporary[0]);
        if (note) {
          EXPECT_TRUE(unnamed.starts_with("NEWUSER.LST\n") && unnamed.ends_with("\n") &&
                      std::count(unnamed.begin(), unnamed.end(), '\n') == 3)
              << unnamed;
        } else {
          EXPECT_TRUE(unnamed == old_);
        }

        ASSERT_TRUE(RunPassHere(status));
        EXPECT_TRUE(ReadFile(dir + "/USER.LST") == new_);
        EXPECT_TRUE(ReadFile(dir + "/USER.BAK") == old_);
        EXPECT_EQ(EntriesOf(dir), Rotated);
      }
    }
  }
}

// What a child writes to its standard error, read back.
class LogPipe {
 public:
  LogPipe() {
    if (pipe(ends_) != 0) throw std::runtime_error("pipe");
  }
  ~LogPipe() {
    for (int end : ends_)
      if (end >= 0) close(end);
  }
  LogPipe(const LogPipe&) = delete;
  LogPipe& operator=(const LogPipe&) = delete;
  int operator[](int end) const { return ends_[end]; }
  // Everything written, once every writer has gone.
  std::string Read() {
    close(ends_[1]);
    ends_[1] = -1;
    std::string text;
    char buffer[512];
    for (ssize_t got; (got = read(ends_[0], buffer, sizeof buffer)) > 0;)
      text.append(buffer, static_cast<std::size_t>(got));
    return text;
  }

 private:
  int ends_[2] = {-1, -1};
};

// A stop at every instant around the exchange of names, by each signal
// that asks the run to end, by a fault's signal (SIGABRT) and by SIGKILL,
// with and without another program's save by rename in the moment before
// the exchange; then a next run. The save is never gone: it is USER.LST,
// or, where the run ended before it could put it back, it stays under
// NEWUSER.LST, and the next run leaves it there and names it. The signals
// that ask the run to end wait while the new file takes its place, so
// only a kill or a fault leaves it there. The stopped run exits 0 exactly
// when its new file is in place, and has then said so; otherwise the next
// run does the job.
TEST_F(ColourPassProcessTest, AStopAroundTheExchangeLosesNoSaveAndEndsDoneExactlyWhenTheJobIsDone) {
  const std::string saved = testsupport::UserFileOf(7);
  for (const bool saving : {false, true}) {
    SCOPED_TRACE(saving ? "a save before the exchange" : "no save");
    // The save comes right before the exchange, and tells the test so on
    // the descriptor, so that a save that was made is told from one never
    // made (a run in a child can reach nothing beside its user directory).
    const auto plant = [&](FaultyFiles& twin, const std::string& dir, int told) {
      if (!saving) return;
      twin.RunBefore(FileOperation::Exchange, "NEWUSER.LST", 1, [&saved, dir, told] {
        if (told >= 0 && write(told, "s", 1) != 1) _exit(96);
        WriteFile(dir + "/SAVING.TMP", saved);
        if (std::rename((dir + "/SAVING.TMP").c_str(), (dir + "/USER.LST").c_str()) != 0) _exit(97);
      });
    };
    FaultyFiles counter;
    const std::string countName = saving ? "AROUNDS" : "AROUND";
    plant(counter, MakeHost(countName), -1);
    const int operations = CallsBeforeTheEnd(StatusFor("X:\\" + countName + "\\"), counter);
    const std::vector<std::string>& log = counter.Log();
    const auto noted = std::find_if(log.begin(), log.end(), [](const std::string& call) {
      return call.starts_with("NoteExchange ");
    });
    ASSERT_NE(noted, log.end());
    const int first = static_cast<int>(noted - log.begin());  // the call before the note, counted from 1

    for (const int signal : {SIGTERM, SIGHUP, SIGQUIT, SIGABRT, SIGKILL}) {
      const bool asksToEnd = signal != SIGABRT && signal != SIGKILL;
      for (int call = first; call <= operations; ++call) {
        for (const bool afterOperation : {false, true}) {
          SCOPED_TRACE(std::string(sigabbrev_np(signal)) + (afterOperation ? " after " : " before ") + "operation " +
                       std::to_string(call) + ": " + log[static_cast<std::size_t>(call - 1)]);
          const std::string name = "S" + std::to_string(saving) + std::to_string(signal) + "_" + std::to_string(call) +
                                   "_" + std::to_string(afterOperation);
          const std::string dir = MakeHost(name);
          const auto status = StatusFor("X:\\" + name + "\\");
          LogPipe stopped, told;
          const int waitStatus = RunPassInChild(status, [&](FaultyFiles& twin) {
            dup2(stopped[1], STDERR_FILENO);
            // The handlers of the signals that end a run, as the program's
            // console installs them.
            host::terminal::OpenHeadlessConsole().release();
            const rlimit noCore{0, 0};
            setrlimit(RLIMIT_CORE, &noCore);
            plant(twin, dir, told[1]);
            if (signal == SIGKILL) {
              twin.KillAtCall(call, afterOperation);
            } else {
              twin.RaiseAtCall(call, afterOperation, signal);
            }
          });
          const std::string stoppedLog = stopped.Read();
          const bool made = told.Read() == "s";
          const bool done = ReadFile(dir + "/USER.LST") == new_;
          const bool endedDone = WIFEXITED(waitStatus) && WEXITSTATUS(waitStatus) == 0;
          EXPECT_EQ(endedDone, done && asksToEnd) << waitStatus;
          if (endedDone) {
            EXPECT_TRUE(stoppedLog.ends_with(DoneLine(dir))) << stoppedLog;
          }
          const bool putAside = made && ReadFile(dir + "/NEWUSER.LST") == saved;
          if (made) {
            EXPECT_TRUE(putAside || ReadFile(dir + "/USER.LST") == saved);
          }
          if (putAside) {
            EXPECT_FALSE(asksToEnd);
          }

          LogPipe next;
          const int nextStatus = RunPassInChild(status, [&](FaultyFiles&) { dup2(next[1], STDERR_FILENO); });
          const std::string nextLog = next.Read();
          ASSERT_TRUE(WIFEXITED(nextStatus));
          if (putAside) {
            EXPECT_EQ(WEXITSTATUS(nextStatus), 1);
            EXPECT_EQ(nextLog, "Unable to create NEWUSER.LST! (" + dir + "/NEWUSER.LST: another program's file, saved "
                               "as USER.LST in the instant a stopped run put its new file in USER.LST's place, which "
                               "a run never removes: see whether it is to be USER.LST again, then move it away)\n");
            EXPECT_EQ(ReadFile(dir + "/NEWUSER.LST"), saved);
            continue;
          }
          EXPECT_EQ(WEXITSTATUS(nextStatus), 0) << nextLog;
          EXPECT_TRUE(ReadFile(dir + "/USER.LST") == (made ? testsupport::Rewritten(saved) : new_));
          EXPECT_TRUE(ReadFile(dir + "/USER.BAK") == (made ? saved : old_));
          EXPECT_EQ(EntriesOf(dir), Rotated);
        }
      }
    }
  }
}

// What identifies a file and its last change, without opening it.
std::string StatusOf(const std::string& path) {
  struct stat status {};
  if (stat(path.c_str(), &status) != 0) return Missing;
  return std::to_string(status.st_ino) + " " + std::to_string(status.st_size) + " " +
         std::to_string(status.st_mtim.tv_sec) + "." + std::to_string(status.st_mtim.tv_nsec);
}

// A run held before a file operation of its own goes on only when the
// test says so.
int readyPipe[2];
int goPipe[2];

void PauseUntilTold() {
  char byte = 'r';
  if (write(readyPipe[1], &byte, 1) != 1 || read(goPipe[0], &byte, 1) != 1) _exit(90);
}

// The ready and go pipes of a first run held before a file operation.
class HeldRun {
 public:
  // The pass in a child, held before the nth call of the operation on the
  // entry; the constructor returns once it is held there.
  HeldRun(const hostconfig::StatusRecord& status, FileOperation operation, const std::string& entry, int nth,
          const std::function<void(FaultyFiles&)>& arrange = [](FaultyFiles&) {}) {
    if (pipe(readyPipe) != 0 || pipe(goPipe) != 0) throw std::runtime_error("pipe");
    child_ = fork();
    if (child_ == 0) {
      // Only the test keeps the other ends: should it go, the held run
      // reads the end of its pipe and ends too.
      close(readyPipe[0]);
      close(goPipe[1]);
      close(errors_[0]);
      const int waitStatus = RunPassInChild(status, [&](FaultyFiles& twin) {
        dup2(errors_[1], STDERR_FILENO);
        arrange(twin);
        twin.RunBefore(operation, entry, nth, PauseUntilTold);
      });
      _exit(WIFEXITED(waitStatus) ? WEXITSTATUS(waitStatus) : 99);
    }
    char byte = 0;
    held_ = read(readyPipe[0], &byte, 1) == 1;
  }
  ~HeldRun() {
    testsupport::EndChild(child_);
    for (int fd : {readyPipe[0], readyPipe[1], goPipe[0], goPipe[1]}) close(fd);
  }
  bool Held() const { return held_; }
  // Lets the run go on, and gives its exit code and what it logged.
  int Finish(std::string& log) {
    char byte = 'g';
    if (write(goPipe[1], &byte, 1) != 1) return -1;
    int status = 0;
    waitpid(child_, &status, 0);
    child_ = 0;
    log = errors_.Read();
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }

 private:
  pid_t child_ = 0;
  bool held_ = false;
  LogPipe errors_;
};

// A second run while the first holds the user directory, at the start of
// the copy and as the rotation begins: the second learns of the first from
// the directory, opens none of its files, and changes nothing; with the
// fallback allowed it does not take the alternate directory either. The
// first run then does the whole job.
TEST_F(ColourPassProcessTest, ASecondRunWhileTheFirstHoldsTheUserDirectoryReportsAndChangesNothing) {
  struct Case {
    const char* moment;
    FileOperation operation;
    const char* entry;
    bool alternateAllowed;
  };
  const Case cases[] = {
      {"copying", FileOperation::Read, "USER.LST", false},
      {"rotating", FileOperation::Delete, "USER.BAK", false},
      {"fallback", FileOperation::Read, "USER.LST", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.moment);
    const std::string dir = MakeHost(c.moment);
    const std::string alternate = MakeHost(std::string(c.moment) + "ALT");
    const std::string dosDir = "X:\\" + std::string(c.moment) + "\\";
    const auto status = StatusFor(dosDir, "X:\\" + std::string(c.moment) + "ALT\\", c.alternateAllowed ? 1 : 0);
    HeldRun first(status, c.operation, c.entry, 1);
    ASSERT_TRUE(first.Held());
    // Opening USER.LST now would make the first run give way: it is
    // looked at, not read.
    const std::string userFileBefore = StatusOf(dir + "/USER.LST");
    const std::vector<std::string> before = EntriesOf(dir);
    const std::string newUserBefore = ReadFile(dir + "/NEWUSER.LST");

    LogPipe log;
    const int second = RunPassInChild(status, [&](FaultyFiles&) { dup2(log[1], STDERR_FILENO); });

    EXPECT_TRUE(WIFEXITED(second) && WEXITSTATUS(second) == 1);
    EXPECT_EQ(log.Read(),
              "Unable to access USER.LST! (" + dir + "/USER.LST: its directory is in use by another run)\n");
    EXPECT_EQ(StatusOf(dir + "/USER.LST"), userFileBefore);
    EXPECT_EQ(ReadFile(dir + "/USER.BAK"), PreviousBackup);
    EXPECT_TRUE(ReadFile(dir + "/NEWUSER.LST") == newUserBefore);
    EXPECT_EQ(EntriesOf(dir), before);
    EXPECT_TRUE(ReadFile(alternate + "/USER.LST") == old_);
    EXPECT_EQ(EntriesOf(alternate), Rotated);

    std::string firstLog;
    EXPECT_EQ(first.Finish(firstLog), 0);
    EXPECT_EQ(firstLog, DoneLine(dir));
    EXPECT_TRUE(ReadFile(dir + "/USER.LST") == new_);
    EXPECT_TRUE(ReadFile(dir + "/USER.BAK") == old_);
    EXPECT_EQ(EntriesOf(dir), Rotated);
  }
}

// Where the directory can be searched but not listed, no run can hold
// it: USER.LST's lock keeps a second run out instead, the old file's
// until the new one takes its place and the new file's, which the pass
// keeps open for it, from then to the pass's end. The first run holds
// USER.LST by its lock alone here, as an account that may not lease it
// does, so that the second's open breaks no hold of the first's.
TEST_F(ColourPassProcessTest, WhereTheDirectoryCannotBeListedUserLstsLockKeepsASecondRunOutToTheEnd) {
  if (geteuid() != 0) GTEST_SKIP() << "taking the rights to read every directory from a run needs root's";
  struct Case {
    const char* moment;
    FileOperation operation;
    const char* entry;
    int nth;
  };
  const Case cases[] = {
      {"copying", FileOperation::Read, "USER.LST", 1},
      {"as the names are exchanged", FileOperation::Exchange, "NEWUSER.LST", 1},
      {"as the old file's name goes", FileOperation::Delete, "NEWUSER.LST", 2},
      {"as the old file is closed", FileOperation::Close, "USER.LST", 1},
      {"as the new file is closed", FileOperation::Close, "NEWUSER.LST", 1},
  };
  int run = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.moment);
    const std::string name = "UNLISTED" + std::to_string(run++);
    const std::string dir = MakeHost(name);
    ASSERT_EQ(chown((dir + "/USER.LST").c_str(), 1234, 1234), 0);
    ASSERT_EQ(chmod((dir + "/USER.LST").c_str(), 0666), 0);
    MakeUnlistedIf(true, dir);
    const auto status = StatusFor("X:\\" + name + "\\");
    HeldRun first(status, c.operation, c.entry, c.nth, [](FaultyFiles&) {
      if (!testsupport::SetReadingEveryDirectory(false) || !testsupport::DropLeaseCapability()) _exit(97);
    });
    ASSERT_TRUE(first.Held());
    const std::string userFileBefore = StatusOf(dir + "/USER.LST");
    const std::string newUserBefore = StatusOf(dir + "/NEWUSER.LST");

    LogPipe log;
    const int second = RunPassInChild(status, [&](FaultyFiles&) {
      dup2(log[1], STDERR_FILENO);
      if (!testsupport::SetReadingEveryDirectory(false)) _exit(97);
    });

    EXPECT_TRUE(WIFEXITED(second) && WEXITSTATUS(second) == 1);
    EXPECT_EQ(log.Read(), "Unable to access USER.LST! (" + dir + "/USER.LST: held by another process)\n");
    EXPECT_EQ(StatusOf(dir + "/USER.LST"), userFileBefore);
    EXPECT_EQ(StatusOf(dir + "/NEWUSER.LST"), newUserBefore);

    std::string firstLog;
    EXPECT_EQ(first.Finish(firstLog), 0);
    EXPECT_EQ(firstLog,
              "USER.LST is held by its lock alone: a process that opens it without a lock goes unnoticed (" + dir +
                  "/USER.LST: Permission denied)\n"
                  "The user directory is not held against a second run, which USER.LST's lock alone keeps out, and "
                  "its new names are not flushed to the disk (" + dir +
                  ": this account may search it but not list it, so it can be neither held against another run nor "
                  "flushed)\n"
                  "What a stopped run may have left in the user file's directory was not looked through (" + dir +
                  ": Permission denied)\n" + DoneLine(dir));
    EXPECT_TRUE(ReadFile(dir + "/USER.LST") == new_);
    EXPECT_TRUE(ReadFile(dir + "/USER.BAK") == old_);
    EXPECT_EQ(EntriesOf(dir), Rotated);
  }
}

// A host that opens USER.LST without a lock (as a DOS emulator does) and
// writes a record while the run works: its open waits, the run sees it,
// gives up its work and lets go, and the write lands in USER.LST, which is
// otherwise as it was.
TEST_F(ColourPassProcessTest, AnOpenWithoutALockDuringThePassMakesItGiveWayAndTheWriteLands) {
  if (!testsupport::LeasesWorkIn(dir_.Path().string()))
    GTEST_SKIP() << "the temporary directory's file system does not lease files";
  const std::string record = testsupport::UserRecordBytes(99);
  struct Case {
    const char* moment;
    FileOperation operation;
    const char* entry;
    int nth;
    off_t offset;
  };
  const Case cases[] = {
      {"between blocks", FileOperation::Read, "USER.LST", 2, static_cast<off_t>(testsupport::RecordSize)},
      {"after the last read", FileOperation::Flush, "NEWUSER.LST", 1, static_cast<off_t>(52 * testsupport::RecordSize)},
      {"as the backup is made", FileOperation::Link, "USER.BAK", 1, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.moment);
    const std::string name = "W" + std::to_string(c.offset) + std::to_string(static_cast<int>(c.operation));
    const std::string dir = MakeHost(name);
    HeldRun run(StatusFor("X:\\" + name + "\\"), c.operation, c.entry, c.nth);
    ASSERT_TRUE(run.Held());
    testsupport::UnlockedWriter writer(dir + "/USER.LST", c.offset, record);
    ASSERT_TRUE(writer.WaitUntilWaiting());

    std::string log;
    EXPECT_EQ(run.Finish(log), 1);
    EXPECT_TRUE(writer.Finish());
    EXPECT_EQ(log, "Unable to access USER.LST! (" + dir + "/USER.LST: opened by another process during the run)\n");
    std::string expected = old_;
    expected.replace(static_cast<std::size_t>(c.offset), record.size(), record);
    EXPECT_TRUE(ReadFile(dir + "/USER.LST") == expected);
    const std::string backup = ReadFile(dir + "/USER.BAK");
    if (c.operation == FileOperation::Link) {
      // The backup was already a second name of USER.LST's file.
      EXPECT_TRUE(backup == expected);
    } else {
      EXPECT_EQ(backup, PreviousBackup);
    }
    EXPECT_EQ(EntriesOf(dir), Rotated);
  }
}

// An open that found the old file just before the new one took its
// place: the run sees it after the exchange (or rename), puts the old
// file back as USER.LST and keeps the new one as NEWUSER.LST, and then
// lets go. The open here reaches the old file under the name it has then.
// Should the way back fail, the new file stays in place, the job is done,
// and the write lands in the old file under the name it has.
TEST_F(ColourPassProcessTest, AnOpenOfTheOldFileAsItIsReplacedPutsItBackAsTheUserFile) {
  if (!testsupport::LeasesWorkIn(dir_.Path().string()))
    GTEST_SKIP() << "the temporary directory's file system does not lease files";
  const std::string record = testsupport::UserRecordBytes(77);
  std::string written = old_;
  written.replace(0, record.size(), record);
  const std::string& changed = new_;
  const std::string rewritten = new_;
  const std::string putBack = "opened by another process as the new file took its place";
  struct Case {
    const char* name;
    bool linksRefused;
    bool exchangeRefused;
    bool wayBackRefused;
    const char* oldFileNow;  // the old file's name once the new one is in place
    int exitCode;
    std::string logged;  // after "X:\NAME\", and in a fatal line after the place
    const std::string& userFile;
    const std::string& newUserFile;
    const std::string& backup;
  };
  const Case cases[] = {
      {"exchanged, backup linked", false, false, false, "NEWUSER.LST", 1, "USER.LST: " + putBack, written,
       rewritten, written},
      {"exchanged, backup copied", true, false, false, "NEWUSER.LST", 1, "USER.LST: " + putBack, written,
       rewritten, old_},
      {"renamed, backup linked", false, true, false, "USER.BAK", 1, "USER.LST: " + putBack, written, rewritten,
       written},
      {"exchanged, the exchange back refused", false, false, true, "NEWUSER.LST", 0,
       "Runtime error 005 at Exchange X:\\", changed, written, written},
      {"renamed, the relink refused", false, true, true, "USER.BAK", 0, "Runtime error 005 at Relink X:\\",
       changed, rewritten, written},
  };
  int run = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto arrange = [c](FaultyFiles& twin) {
      if (c.linksRefused) twin.FailEvery(FileOperation::Link, host::files::DosAccessDenied);
      if (c.exchangeRefused) twin.FailEvery(FileOperation::Exchange, host::files::DosInvalidFunction);
      if (c.wayBackRefused && c.exchangeRefused) twin.FailEvery(FileOperation::Relink, host::files::DosAccessDenied);
      // The exchange back is named from USER.LST's side.
      if (c.wayBackRefused && !c.exchangeRefused) twin.Fail(FileOperation::Exchange, "USER.LST", host::files::DosAccessDenied);
    };
    // The run is held where the hold is asked after, right after the new
    // file takes its place.
    const std::string name = "R" + std::to_string(run++);
    const std::string dir = MakeHost(name);
    HeldRun held(StatusFor("X:\\" + name + "\\"), FileOperation::CheckHold, "USER.LST",
                 ChecksUntilReplaced(c.exchangeRefused), arrange);
    ASSERT_TRUE(held.Held());
    ASSERT_TRUE(ReadFile(dir + "/USER.LST") == new_);
    testsupport::UnlockedWriter writer(dir + "/" + c.oldFileNow, 0, record);
    ASSERT_TRUE(writer.WaitUntilWaiting());

    std::string log;
    EXPECT_EQ(held.Finish(log), c.exitCode);
    EXPECT_TRUE(writer.Finish());
    // The log names the file as this machine does; the fatal line's
    // place, as the screen shows it, by its DOS name.
    EXPECT_EQ(log, c.exitCode == 1 ? "Unable to access USER.LST! (" + dir + "/" + c.logged + ")\n"
                                   : c.logged + name + "\\USER.LST. (" + dir + "/USER.LST: access denied)\n");
    EXPECT_TRUE(ReadFile(dir + "/USER.LST") == c.userFile);
    EXPECT_TRUE(ReadFile(dir + "/NEWUSER.LST") == c.newUserFile);
    EXPECT_TRUE(ReadFile(dir + "/USER.BAK") == c.backup);
    EXPECT_EQ(EntriesOf(dir), (std::vector<std::string>{"NEWUSER.LST", "USER.BAK", "USER.LST"}));
  }
}

// Where the account may not lease USER.LST (a file of another owner,
// without the right to lease any file), the run holds it by its lock
// alone, says so, and does the job.
TEST_F(ColourPassProcessTest, WithoutTheRightToLeaseTheRunGoesOnWithTheLockAloneAndSaysSo) {
  if (geteuid() != 0) GTEST_SKIP() << "a user file of another owner that the run may write needs root to make";
  if (!testsupport::LeasesWorkIn(dir_.Path().string()))
    GTEST_SKIP() << "the temporary directory's file system does not lease files";
  const std::string dir = MakeHost("NOLEASE");
  ASSERT_EQ(chown((dir + "/USER.LST").c_str(), 1234, 1234), 0);
  LogPipe log;
  const int waitStatus = RunPassInChild(StatusFor("X:\\NOLEASE\\"), [&](FaultyFiles&) {
    dup2(log[1], STDERR_FILENO);
    if (!testsupport::DropLeaseCapability()) _exit(98);
  });
  EXPECT_TRUE(WIFEXITED(waitStatus) && WEXITSTATUS(waitStatus) == 0);
  EXPECT_EQ(log.Read(), "USER.LST is held by its lock alone: a process that opens it without a lock goes unnoticed "
                        "(" + dir + "/USER.LST: Permission denied)\n" + DoneLine(dir));
  EXPECT_TRUE(ReadFile(dir + "/USER.LST") == new_);
  EXPECT_TRUE(ReadFile(dir + "/USER.BAK") == old_);
}

// A filter of the kind some sandboxes put on what they start: it refuses
// every further filter, by either of the two calls that load one.
bool RefuseFurtherFilters() {
  scmp_filter_ctx filter = seccomp_init(SCMP_ACT_ALLOW);
  const scmp_arg_cmp setsAFilter{0, SCMP_CMP_EQ, PR_SET_SECCOMP, 0};
  const bool loaded = filter != nullptr &&
                      seccomp_rule_add(filter, SCMP_ACT_ERRNO(EACCES), seccomp_syscall_resolve_name("seccomp"), 0) == 0 &&
                      seccomp_rule_add_array(filter, SCMP_ACT_ERRNO(EACCES), seccomp_syscall_resolve_name("prctl"), 1,
                                             &setsAFilter) == 0 &&
                      seccomp_load(filter) == 0;
  seccomp_release(filter);
  return loaded;
}

// Where the kernel refuses the system-call filter, the run goes on
// confined by Landlock alone, says so, and does the job.
TEST_F(ColourPassProcessTest, AFilterTheKernelRefusesIsLoggedAndTheRunDoesTheJob) {
  if (host::files::posix::PlatformLandlock().Ask().abi <= 0) GTEST_SKIP() << "this kernel has no Landlock";
  if (host::files::posix::PlatformSystemCallFilter().Ask() != 0) GTEST_SKIP() << "this kernel filters no calls";
  const std::string dir = MakeHost("REFUSED");
  LogPipe log;
  const int waitStatus = RunPassInChild(StatusFor("X:\\REFUSED\\"), [&](FaultyFiles&) {
    dup2(log[1], STDERR_FILENO);
    if (!RefuseFurtherFilters()) _exit(98);
  });
  EXPECT_TRUE(WIFEXITED(waitStatus) && WEXITSTATUS(waitStatus) == 0);
  EXPECT_EQ(log.Read(), "The run goes on without its system-call filter: " + dir +
                            ": seccomp_load: Permission denied\n" + DoneLine(dir));
  EXPECT_TRUE(ReadFile(dir + "/USER.LST") == new_);
  EXPECT_TRUE(ReadFile(dir + "/USER.BAK") == old_);
}

}  // namespace
