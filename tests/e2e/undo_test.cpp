// `vextint --undo` and `vextint --check --undo` on real hosts made by our
// own tool, after a real run of the program: the original file back byte
// for byte, nothing changed where the host wrote since or holds USER.LST,
// and the look that changes nothing, to the inode and the nanosecond.

#include <sys/stat.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "program_run.h"
#include "support/kept_open.h"
#include "support/other_processes.h"
#include "support/user_files.h"

namespace e2e {
namespace {

namespace fs = std::filesystem;

constexpr int ExitReportedFailure = 1;

ino_t InodeOf(const fs::path& path) {
  struct stat status {};
  return stat(path.c_str(), &status) == 0 ? status.st_ino : 0;
}

std::string LastLineOf(const std::string& text) {
  if (text.empty()) return "";
  const std::size_t start = text.rfind('\n', text.size() - 2);
  return text.substr(start == std::string::npos ? 0 : start + 1, text.size() - (start == std::string::npos ? 0 : start + 1) - 1);
}

// A host on drive C: after a run of the program, which the test ends in
// the credits with a key: USER.LST the run's file, USER.BAK the original.
class EndToEndUndo : public ::testing::Test {
 protected:
  EndToEndUndo() : host_({"--records", "60", "--fragment", "100", "--drive", "C"}) {}

  void SetUp() override {
    original_ = ReadFile(host_.UserFile());
    originalInode_ = InodeOf(host_.UserFile());
    ProgramRun run(OptionsWith({host_.Parameter()}, &host_, true));
    ASSERT_TRUE(run.WaitFor([](const testsupport::TerminalEmulator& screen) {
      return RowHas(screen, 22, "Any key = exit");
    })) << run.Picture();
    run.Type("x");
    ASSERT_EQ(run.ExitCode(), 0) << run.Picture();
    runsFile_ = ReadFile(host_.UserFile());
    ASSERT_TRUE(runsFile_ == WithFirstRecordsColours(original_));
  }

  // The program with the arguments before the host's parameter, without
  // a screen's output to standard output: its exit code; what it said is
  // Said(), what it wrote to standard error Errors().
  std::optional<int> Run(const std::vector<std::string>& options) {
    std::vector<std::string> arguments = options;
    arguments.push_back(host_.Parameter());
    RunOptions run = OptionsWith(arguments, &host_);
    run.redirectOutputTo = outputs_ / "stdout.txt";
    run.redirectErrorsTo = outputs_ / "stderr.txt";
    ProgramRun program(run);
    const std::optional<int> exitCode = program.ExitCode();
    raw_ = program.Session().RawOutput();
    return exitCode;
  }
  std::string Said() const { return ReadFile(outputs_ / "stdout.txt"); }
  std::string Errors() const { return ReadFile(outputs_ / "stderr.txt"); }

  SampleHost host_;
  testsupport::TempDir outputs_;
  std::string original_;
  ino_t originalInode_ = 0;
  std::string runsFile_;
  std::string raw_;
};

// The look first, which changes nothing, to the nanosecond of every time;
// then the undo, after which USER.LST is the original file itself (the
// run kept it as USER.BAK under a second name) and USER.BAK the run's.
// Neither draws a screen.
TEST_F(EndToEndUndo, GivesBackTheOriginalByteForByteAndTheLookChangesNothing) {
  const FileStates before = StatesUnder(host_.Root());
  ASSERT_EQ(Run({"--check", "--undo"}), 0) << Said();
  EXPECT_EQ(LastLineOf(Said()), "An undo would go ahead: USER.BAK would take USER.LST's place in one step, and "
                                "USER.LST's file the name USER.BAK.");
  EXPECT_EQ(Errors(), "");
  EXPECT_EQ(raw_, "");
  EXPECT_EQ(StatesUnder(host_.Root()), before);

  const ino_t runsInode = InodeOf(host_.UserFile());
  ASSERT_EQ(Run({"--undo"}), 0) << Said();
  const std::string data = host_.UserDirectory().string();
  EXPECT_EQ(LastLineOf(Said()), "Done: USER.LST and USER.BAK exchanged in one step; " + data +
                                    "/USER.LST is the previous user file again, " + data +
                                    "/USER.BAK the file the run made");
  EXPECT_EQ(Errors(), "");
  EXPECT_EQ(raw_, "");
  EXPECT_TRUE(ReadFile(host_.UserFile()) == original_) << "USER.LST is not the original";
  EXPECT_TRUE(ReadFile(host_.UserDirectory() / "USER.BAK") == runsFile_) << "USER.BAK is not the run's file";
  EXPECT_EQ(InodeOf(host_.UserFile()), originalInode_);
  EXPECT_EQ(InodeOf(host_.UserDirectory() / "USER.BAK"), runsInode);
  EXPECT_EQ(testsupport::EntriesOf(host_.UserDirectory()), (std::vector<std::string>{"USER.BAK", "USER.LST"}));
}

// Once the host has written USER.LST, it is not what the run made: the
// undo changes nothing and says how many records differ.
TEST_F(EndToEndUndo, AfterAHostWriteChangesNothingAndSaysHowManyRecordsDiffer) {
  std::string written = runsFile_;
  for (const std::size_t record : {4, 59}) written[record * UserRecordSize + 7] ^= 0x20;
  testsupport::WriteFile(host_.UserFile().string(), written);
  const FileStates before = StatesUnder(host_.Root());
  for (const char* look : {"--check", ""}) {
    SCOPED_TRACE(look);
    std::vector<std::string> options = {"--undo"};
    if (*look != '\0') options.insert(options.begin(), look);
    EXPECT_EQ(Run(options), ExitReportedFailure);
    EXPECT_EQ(LastLineOf(Said()), std::string(*look != '\0' ? "An undo would stop: " : "Nothing undone: ") +
                                      "USER.LST is not what a run makes of USER.BAK (2 records of USER.LST differ "
                                      "from USER.BAK's beyond the colours)");
    EXPECT_EQ(StatesUnder(host_.Root()), before);
  }
}

// Another program's lock on USER.LST, or its open without one, refuses
// the undo with the message that refuses a run, and nothing changes.
TEST_F(EndToEndUndo, AHeldUserFileIsRefusedAsARunRefusesIt) {
  struct Case {
    const char* name;
    std::function<std::shared_ptr<void>(const fs::path&)> hold;
    bool needsLease;
  };
  const Case cases[] = {
      {"a lock",
       [](const fs::path& file) -> std::shared_ptr<void> {
         auto holder = std::make_shared<testsupport::LockHolder>(file.string());
         EXPECT_TRUE(holder->Locked());
         return holder;
       },
       false},
      {"an open without a lock",
       [](const fs::path& file) -> std::shared_ptr<void> {
         auto open = std::make_shared<testsupport::KeptOpenElsewhere>(file.string());
         EXPECT_TRUE(open->Opened());
         return open;
       },
       true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.needsLease && !testsupport::LeasesWorkIn(host_.UserDirectory().string())) continue;
    const std::shared_ptr<void> held = c.hold(host_.UserFile());
    const FileStates before = StatesUnder(host_.Root());
    EXPECT_EQ(Run({"--undo"}), ExitReportedFailure);
    const std::string refused = LastLineOf(Said());
    EXPECT_EQ(StatesUnder(host_.Root()), before);
    // The run, refused the same way, says why on standard error.
    EXPECT_EQ(Run({}), ExitReportedFailure);
    EXPECT_EQ(refused, "Nothing undone: " + LastLineOf(Errors()));
    EXPECT_TRUE(refused.starts_with("Nothing undone: Unable to access USER.LST! (" + host_.UserFile().string() + ": "))
        << refused;
    EXPECT_EQ(StatesUnder(host_.Root()), before);
  }
}

}  // namespace
}  // namespace e2e
