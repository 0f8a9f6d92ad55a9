// The check in this process, on real files under drive X: through the
// counting fault twin: that it takes the pass's own first steps, touches
// nothing that a run would write, and what it says where a run would stop
// at a fault that only the twin or a second process can make.

#include "control/check.h"

#ifndef _WIN32
#include <sys/wait.h>
#include <unistd.h>
#endif

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "console/console.h"
#include "support/console_on.h"
#include "support/faulty_files.h"
#include "support/confinement_answers.h"
#include "support/memory_console.h"
#include "support/shell_words.h"
#ifndef _WIN32
#include "support/other_processes.h"
#endif
#include "support/stops.h"
#include "support/temp_dir.h"
#include "support/user_files.h"
#include "usercolours/colour_pass.h"

namespace {

// The check runs in this process, which must not confine itself; it says
// so as it would on a kernel without Landlock.
const testsupport::TestProcessUnconfined unconfined;

using testsupport::FileOperation;
using testsupport::ReadFile;
using testsupport::WriteFile;

class CheckTest : public ::testing::Test {
 protected:
  CheckTest() { hostconfig::OpenMode = hostconfig::ShareCompatible; }

  // A host whose STATUS.DAT names X:\DATA\ (and X:\ALT\ as the alternate).
  void MakeHost(std::size_t records, std::uint8_t alternateFlag = 0) {
    const hostconfig::StatusRecord status = testsupport::StatusFor("X:\\DATA\\", "X:\\ALT\\", alternateFlag);
    WriteFile(dir_ / "STATUS.DAT", std::string(status.bytes.begin(), status.bytes.end()));
    WriteFile(dir_ / "DATA/USER.LST", testsupport::UserFileOf(records));
  }

  // The check of X:'s root: its exit code, and what it said.
  int Check(std::string& said) {
    testing::internal::CaptureStdout();
    const int exitCode = testsupport::ExitCodeOf([&] { control::CheckRun({"X:"}); });
    said = testing::internal::GetCapturedStdout();
    return exitCode;
  }

  static std::string LastLine(const std::string& said) {
    const std::size_t end = said.size() - 1;
    return said.substr(said.rfind('\n', end - 1) + 1, end - said.rfind('\n', end - 1) - 1);
  }

  testsupport::TempDir dir_;
  testsupport::DriveSetting drive_{'X', dir_.Path().string()};
  testsupport::FaultyFiles twin_;
  testsupport::InstalledFiles installed_{twin_};
};

// The check's file operations up to its hold of USER.LST are the pass's,
// call for call (the probe of the first directory included, where the
// flag allows the alternate); after that it only reads, looks, foresees
// and closes.
TEST_F(CheckTest, TakesThePassesFirstStepsAndThenOnlyReadsLooksForeseesAndCloses) {
  for (const std::uint8_t flag : {0, 1}) {
    SCOPED_TRACE(testing::Message() << "flag " << int(flag));
    MakeHost(52, flag);
    std::string said;
    const std::size_t checkStart = twin_.Log().size();
    ASSERT_EQ(Check(said), 0) << said;
    const std::vector<std::string> check(twin_.Log().begin() + static_cast<long>(checkStart), twin_.Log().end());

    testsupport::FaultyFiles passTwin;
    const testsupport::InstalledFiles passFiles(passTwin);
    testsupport::MemoryConsole screen;
    const testsupport::ConsoleOn started(screen);
    ASSERT_EQ(testsupport::ExitCodeOf([] { usercolours::ChangeAllUserColours(hostconfig::LoadedStatusRecord); }), -1);
    // After STATUS.DAT's open, read and close.
    const auto start = std::find_if(check.begin(), check.end(), [](const std::string& call) {
      return call.starts_with("OpenDirectory ");
    });
    const auto hold = std::find(start, check.end(), "Hold X:\\DATA\\USER.LST");
    ASSERT_NE(hold, check.end());
    const std::vector<std::string> firstSteps(start, hold + 1);
    ASSERT_GE(passTwin.Log().size(), firstSteps.size());
    EXPECT_EQ(std::vector<std::string>(passTwin.Log().begin(), passTwin.Log().begin() + static_cast<long>(firstSteps.size())),
              firstSteps);
    for (auto call = hold + 1; call != check.end(); ++call)
      EXPECT_TRUE(call->starts_with("Read ") || call->starts_with("CheckHold ") || call->starts_with("Look ") ||
                  call->starts_with("CheckPutAside ") || call->starts_with("CheckDirectoryHold ") ||
                  call->starts_with("Foresee") || call->starts_with("Close"))
          << *call;
  }
}

// A read the disk fails stops the check as it would stop the pass, at
// the same place; a hold that cannot be asked after is taken as broken.
TEST_F(CheckTest, WhereTheReadOrTheHoldFailsSaysTheRunWouldStopThere) {
  MakeHost(52);
  const std::string path = dir_ / "DATA/USER.LST";
  struct Case {
    FileOperation operation;
    int nth;
    host::files::DosError error;
    std::string last;
  } const cases[] = {
      {FileOperation::Read, 2, host::files::DosHardwareFailure,
       "A run would stop: Runtime error 162 at BlockRead X:\\DATA\\USER.LST. (" + path + ": general failure)"},
      {FileOperation::CheckHold, 1, host::files::DosInvalidHandle,
       "A run would stop: Unable to access USER.LST! (" + path + ": opened by another process during the check)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.last);
    twin_.Clear();
    twin_.Fail(c.operation, "USER.LST", c.error, c.nth);
    std::string said;
    EXPECT_EQ(Check(said), 1);
    EXPECT_EQ(LastLine(said), c.last);
    EXPECT_EQ(twin_.Log().back(), "CloseDirectory X:\\DATA\\");
  }
}

#ifndef _WIN32
// Where the kernel has neither Landlock nor system-call filters (as this
// test process's answers have it) or the system refuses the confinement,
// a run goes on unconfined, and
// the check, which confines itself as a run does, says so and goes on.
TEST_F(CheckTest, SaysWhenARunWouldGoOnUnconfinedAndWhy) {
  MakeHost(52);
  const std::string directory = dir_ / "DATA";
  struct Case {
    const char* name;
    bool refused;
    std::string line;
  } const cases[] = {
      {"no Landlock", false,
       "Confinement: none: this kernel has no Landlock (Linux before 5.13, or built without it); no system-call "
       "filter: this kernel filters none (built without seccomp, or emulated by qemu-user); a run goes on "
       "unconfined"},
      {"refused", true, "Confinement: none: " + directory + ": invalid function; a run goes on unconfined"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    twin_.Clear();
    if (c.refused) twin_.Fail(FileOperation::Confine, testsupport::TheDirectory, host::files::DosInvalidFunction);
    std::string said;
    EXPECT_EQ(Check(said), 0) << said;
    EXPECT_NE(said.find("), the first one in STATUS.DAT, whose flag allows no alternate\n" + c.line + "\nUSER.LST: "),
              std::string::npos)
        << said;
    EXPECT_EQ(LastLine(said), "A run would go ahead.");
  }
}
#endif

#ifndef _WIN32
// Leases, which tell the check of a host that opens USER.LST without a
// lock, are Linux's; on Windows the sharing mode refuses that host's open.

// A host that opens USER.LST without a lock while the check reads it: its
// open waits, the check lets go at once, and the write lands.
TEST_F(CheckTest, LetsGoAtOnceWhenAnotherProcessOpensTheUserFileDuringTheCheck) {
  if (!testsupport::LeasesWorkIn(dir_.Path().string()))
    GTEST_SKIP() << "the temporary directory's file system does not lease files";
  MakeHost(52);
  const std::string path = dir_ / "DATA/USER.LST";
  const std::string record = testsupport::UserRecordBytes(99);
  std::optional<testsupport::UnlockedWriter> writer;
  twin_.RunBefore(FileOperation::CheckHold, "USER.LST", 1, [&] {
    writer.emplace(path, 3 * testsupport::RecordSize, record);
    EXPECT_TRUE(writer->WaitUntilWaiting());
  });
  std::string said;
  EXPECT_EQ(Check(said), 1);
  EXPECT_EQ(LastLine(said),
            "A run would stop: Unable to access USER.LST! (" + path + ": opened by another process during the check)");
  ASSERT_TRUE(writer.has_value());
  EXPECT_TRUE(writer->Finish());
  std::string expected = testsupport::UserFileOf(52);
  expected.replace(3 * testsupport::RecordSize, record.size(), record);
  EXPECT_TRUE(ReadFile(path) == expected);
}

// Where the account may not lease USER.LST, the check says the run would
// hold it by its lock alone, and why.
TEST_F(CheckTest, SaysWhenUserLstCanBeHeldByItsLockAloneAndWhy) {
  if (geteuid() != 0) GTEST_SKIP() << "a user file of another owner that the check may open needs root to make";
  if (!testsupport::LeasesWorkIn(dir_.Path().string()))
    GTEST_SKIP() << "the temporary directory's file system does not lease files";
  MakeHost(3);
  const std::string path = dir_ / "DATA/USER.LST";
  ASSERT_EQ(chown(path.c_str(), 1234, 1234), 0);
  int output[2];
  ASSERT_EQ(pipe(output), 0);
  const pid_t child = fork();
  if (child == 0) {
    dup2(output[1], STDOUT_FILENO);
    if (!testsupport::DropLeaseCapability()) _exit(98);
    const int exitCode = testsupport::ExitCodeOf([&] { control::CheckRun({"X:"}); });
    // As the program's main returns: what the check said is flushed.
    std::fflush(stdout);
    _exit(exitCode);
  }
  close(output[1]);
  std::string said;
  char buffer[4096];
  for (ssize_t got; (got = read(output[0], buffer, sizeof buffer)) > 0;) said.append(buffer, static_cast<std::size_t>(got));
  close(output[0]);
  int status = 0;
  waitpid(child, &status, 0);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << said;
  EXPECT_NE(said.find("\nHold: USER.LST can be held by its lock alone (" + path +
                      ": Permission denied): a host process that opens it without a lock during a run goes "
                      "unnoticed\nA run would go ahead.\n"),
            std::string::npos)
      << said;
}

#endif

// Where the run would not even reach the user directory.
TEST_F(CheckTest, SaysTheUsageOrTheStatusFailureARunWouldStopWith) {
  WriteFile(dir_ / "SHORT/STATUS.DAT", std::string(6252, '\0'));
  const hostconfig::StatusRecord longText = testsupport::StatusFor("X:\\" + std::string(245, 'D') + "\\");
  WriteFile(dir_ / "LONG/STATUS.DAT", std::string(longText.bytes.begin(), longText.bytes.end()));
  const hostconfig::StatusRecord nulText = testsupport::StatusFor(std::string("X:\\DA\0TA\\", 9));
  WriteFile(dir_ / "ZERO/STATUS.DAT", std::string(nulText.bytes.begin(), nulText.bytes.end()));
  const std::string longWithControls = "D\x1b[2J\r" + std::string(240, 'D');
  const hostconfig::StatusRecord controlText = testsupport::StatusFor("X:\\" + longWithControls + "\\");
  WriteFile(dir_ / "CONTROL/STATUS.DAT", std::string(controlText.bytes.begin(), controlText.bytes.end()));
  const std::string longShown = "D^[[2J^M" + std::string(240, 'D');
  struct Case {
    std::vector<std::string> arguments;
    std::string said;
  };
#if defined(_WIN32)
  // Windows names the file as the name was typed; POSIX as its entry is spelt.
  const std::string shortStatus = dir_ / "short/STATUS.DAT";
#else
  const std::string shortStatus = dir_ / "SHORT/STATUS.DAT";
#endif
  const Case cases[] = {
      {{}, "Usage: vextint DIR, where DIR is the directory that holds STATUS.DAT (no parameter was given)\n"
           "A run would stop with the usage screen.\n"},
      {{"X:\\SHORT", "X:\\LONG"},
       "Usage: vextint DIR, where DIR is the directory that holds STATUS.DAT (2 parameters were given: "
       "\"X:\\SHORT\" \"X:\\LONG\"); the command line is cut at blanks, so for a directory whose name holds "
       "one, map a drive to it (" + testsupport::DriveForBlanks + ") or run \"vextint .\" in it. Names are "
       "never cut short; one longer than 255 characters is refused.\nA run would stop with the usage screen.\n"},
      {{"x:\\short"}, "A run would stop: Unable to read STATUS.DAT! (" + shortStatus +
                          ": shorter than its first record of 6253 bytes)\n"},
      {{"X:\\LONG"}, "STATUS.DAT: " + (dir_ / "LONG/STATUS.DAT") +
                         " (X:\\LONG\\STATUS.DAT), its first record of 6253 bytes read\n"
                         "User directory: X:\\" + std::string(245, 'D') +
                         "\\, the first one in STATUS.DAT, whose flag allows no alternate\n"
                         "A run would stop: Unable to access USER.LST! (X:\\" + std::string(245, 'D') +
                         "\\USER.LST: the directory is too long for the name NEWUSER.LST within 255 characters)\n"},
      // A directory text is shown up to its NUL, which no name can hold.
      {{"X:\\ZERO"}, "STATUS.DAT: " + (dir_ / "ZERO/STATUS.DAT") +
                        " (X:\\ZERO\\STATUS.DAT), its first record of 6253 bytes read\n"
                        "User directory: X:\\DA, the first one in STATUS.DAT, whose flag allows no alternate\n"
                        "A run would stop: Unable to access USER.LST! (X:\\DA: the name holds a NUL character)\n"},
      // A control character of a directory text is shown as cat -v shows
      // it, never sent: ESC would start a command of the terminal's.
      {{"X:\\CONTROL"}, "STATUS.DAT: " + (dir_ / "CONTROL/STATUS.DAT") +
                           " (X:\\CONTROL\\STATUS.DAT), its first record of 6253 bytes read\n"
                           "User directory: X:\\" + longShown +
                           "\\, the first one in STATUS.DAT, whose flag allows no alternate\n"
                           "A run would stop: Unable to access USER.LST! (X:\\" + longShown +
                           "\\USER.LST: the directory is too long for the name NEWUSER.LST within 255 characters)\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.said);
    testing::internal::CaptureStdout();
    const int exitCode = testsupport::ExitCodeOf(
        [&] { control::CheckRun(c.arguments); });
    EXPECT_EQ(exitCode, 1);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), c.said);
  }
}

}  // namespace
