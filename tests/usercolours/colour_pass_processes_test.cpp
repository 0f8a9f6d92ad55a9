// The colour pass against what only other processes can do to it: a kill
// at any moment, and a second run on the same host at the same time.

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "control/status_file.h"
#include "support/console_on.h"
#include "support/faulty_files.h"
#include "support/memory_console.h"
#include "support/stops.h"
#include "support/temp_dir.h"
#include "support/user_files.h"
#include "usercolours/colour_pass.h"

namespace {

using testsupport::DriveSetting;
using testsupport::EntriesOf;
using testsupport::FaultyFiles;
using testsupport::FileOperation;
using testsupport::Missing;
using testsupport::PreviousBackup;
using testsupport::ReadFile;
using testsupport::Rewritten;
using testsupport::StatusFor;
using testsupport::TempDir;
using testsupport::UserFileOf;
using testsupport::WriteFile;

const std::vector<std::string> Rotated = {"USER.BAK", "USER.LST"};

// Runs the pass in a child on the in-memory console and through the
// fault twin, which `prepare` may arrange first, and gives the child's
// wait status. A stop ends the child with its exit code at once, as the
// program's stop would.
int RunPassInChild(const control::StatusRecord& status,
                   const std::function<void(FaultyFiles&)>& prepare = [](FaultyFiles&) {}) {
  const pid_t child = fork();
  if (child == 0) {
    const testsupport::StopsEndedBy stops(_exit);
    testsupport::MemoryConsole screen;
    const testsupport::ConsoleOn started(screen);
    FaultyFiles twin;
    const testsupport::InstalledFiles installed(twin);
    control::OpenMode = control::ShareCompatible;
    prepare(twin);
    usercolours::ChangeAllUserColours(status);
    _exit(0);
  }
  int waitStatus = 0;
  waitpid(child, &waitStatus, 0);
  return waitStatus;
}

// The pass in this process; true when it returned.
bool RunPassHere(const control::StatusRecord& status) {
  testsupport::MemoryConsole screen;
  const testsupport::ConsoleOn started(screen);
  control::OpenMode = control::ShareCompatible;
  return testsupport::ExitCodeOf([&] { usercolours::ChangeAllUserColours(status); }) == -1;
}

class ColourPassProcessTest : public ::testing::Test {
 protected:

  // A host directory with a 52-record user file, a fragment after it, and
  // the backup of an earlier run.
  std::string MakeHost(const std::string& name) {
    const std::string dir = dir_ / name;
    WriteFile(dir + "/USER.LST", old_);
    WriteFile(dir + "/USER.BAK", PreviousBackup);
    return dir;
  }

  TempDir dir_;
  DriveSetting drive_{'X', dir_.Path().string()};
  const std::string old_ = UserFileOf(52, 11);
  const std::string new_ = Rewritten(old_);
};

// Every file operation of the pass in turn is the last: the process is
// killed just before it, or just after it. Wherever that is, USER.LST is
// the whole old file or the whole new one, a backup is never torn, and
// the next run finishes the job.
TEST_F(ColourPassProcessTest, AKillAtAnyFileOperationLeavesAWholeUserFileAndTheNextRunSucceeds) {
  for (const bool linksRefused : {false, true}) {
    SCOPED_TRACE(linksRefused ? "backup by copy" : "backup by link");
    auto arrange = [linksRefused](FaultyFiles& twin) {
      if (linksRefused) twin.FailAlways(FileOperation::Link, host::files::DosAccessDenied);
    };
    FaultyFiles counter;
    arrange(counter);
    const std::string name = linksRefused ? "COUNTC" : "COUNTL";
    MakeHost(name);
    {
      const testsupport::InstalledFiles installed(counter);
      ASSERT_TRUE(RunPassHere(StatusFor("X:\\" + name + "\\")));
    }
    const int operations = counter.TotalCalls();
    ASSERT_GT(operations, 12);

    for (int call = 1; call <= operations; ++call) {
      for (const bool afterOperation : {false, true}) {
        // A refused link does nothing, so a kill right after it is the
        // kill before the next operation.
        const std::string& operation = counter.Log()[static_cast<std::size_t>(call - 1)];
        if (afterOperation && linksRefused && operation.starts_with("Link ")) continue;
        SCOPED_TRACE("killed " + std::string(afterOperation ? "after" : "before") +
                     " operation " + std::to_string(call) + ": " + operation);
        const std::string name = "K" + std::to_string(linksRefused) + "_" +
                                 std::to_string(call) + "_" + std::to_string(afterOperation);
        const std::string dir = MakeHost(name);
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

        ASSERT_TRUE(RunPassHere(status));
        EXPECT_EQ(ReadFile(dir + "/USER.LST"), new_);
        EXPECT_EQ(ReadFile(dir + "/USER.BAK"), afterKill);
        EXPECT_EQ(EntriesOf(dir), Rotated);
      }
    }
  }
}

// The first run stops before a file operation of its own while it holds
// USER.LST, and goes on only when the test says so; the second runs whole
// meanwhile.
int readyPipe[2];
int goPipe[2];

void PauseUntilTold() {
  char byte = 'r';
  if (write(readyPipe[1], &byte, 1) != 1 || read(goPipe[0], &byte, 1) != 1) _exit(90);
}

TEST_F(ColourPassProcessTest, ASecondRunWhileTheFirstHoldsTheUserFileReportsAndChangesNothing) {
  // The first run's first read (the copy about to begin), and its second
  // open, the probe of USER.BAK (the rotation about to begin).
  struct Case {
    const char* moment;
    FileOperation operation;
    int nth;
  };
  for (const Case c : {Case{"copying", FileOperation::Read, 1}, Case{"rotating", FileOperation::Open, 2}}) {
    SCOPED_TRACE(c.moment);
    const std::string dir = MakeHost(c.moment);
    const auto status = StatusFor("X:\\" + std::string(c.moment) + "\\");
    ASSERT_EQ(pipe(readyPipe), 0);
    ASSERT_EQ(pipe(goPipe), 0);
    const pid_t first = fork();
    if (first == 0) {
      const int waitStatus =
          RunPassInChild(status, [&](FaultyFiles& twin) { twin.RunBeforeCall(c.operation, c.nth, PauseUntilTold); });
      _exit(WEXITSTATUS(waitStatus));
    }
    char byte = 0;
    ASSERT_EQ(read(readyPipe[0], &byte, 1), 1);
    const std::vector<std::string> before = EntriesOf(dir);
    const std::string newUserBefore = ReadFile(dir + "/NEWUSER.LST");

    int log[2];
    ASSERT_EQ(pipe(log), 0);
    const int second = RunPassInChild(status, [&](FaultyFiles&) {
      dup2(log[1], STDERR_FILENO);
      close(log[0]);
    });
    close(log[1]);
    char report[200] = {};
    const ssize_t got = read(log[0], report, sizeof report - 1);
    close(log[0]);

    EXPECT_TRUE(WIFEXITED(second) && WEXITSTATUS(second) == 1);
    EXPECT_EQ(std::string(report, got > 0 ? static_cast<std::size_t>(got) : 0),
              "Unable to access USER.LST!\n");
    EXPECT_EQ(ReadFile(dir + "/USER.LST"), old_);
    EXPECT_EQ(ReadFile(dir + "/USER.BAK"), PreviousBackup);
    EXPECT_EQ(ReadFile(dir + "/NEWUSER.LST"), newUserBefore);
    EXPECT_EQ(EntriesOf(dir), before);

    ASSERT_EQ(write(goPipe[1], &byte, 1), 1);
    int firstStatus = 0;
    waitpid(first, &firstStatus, 0);
    EXPECT_TRUE(WIFEXITED(firstStatus) && WEXITSTATUS(firstStatus) == 0);
    EXPECT_EQ(ReadFile(dir + "/USER.LST"), new_);
    EXPECT_EQ(ReadFile(dir + "/USER.BAK"), old_);
    EXPECT_EQ(EntriesOf(dir), Rotated);
    for (int fd : {readyPipe[0], readyPipe[1], goPipe[0], goPipe[1]}) close(fd);
  }
}

}  // namespace
