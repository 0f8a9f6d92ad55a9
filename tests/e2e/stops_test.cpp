// The ways a run stops short of the job, as the sysop sees them in a real
// terminal: the usage screen, the STATUS.DAT and USER.LST failures,
// Ctrl-C and a second run started while one is working; each with its
// exit code, the files left as they were and the terminal given back.

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <ostream>
#include <regex>
#include <string>
#include <vector>

#include "program_run.h"
#include "support/other_processes.h"
#include "support/temp_dir.h"

namespace e2e {
namespace {

namespace fs = std::filesystem;

constexpr int ExitReportedFailure = 1;
constexpr int ExitBreak = 255;

bool ScreenHas(const testsupport::TerminalEmulator& screen, std::string_view text) {
  for (int row = 1; row <= screen.Rows(); ++row)
    if (RowHas(screen, row, text)) return true;
  return false;
}

std::vector<std::string> FilesIn(const fs::path& directory) {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(directory))
    names.push_back(entry.path().filename());
  std::sort(names.begin(), names.end());
  return names;
}

// A wrong call, and the line the log would have under the usage lines,
// which stays on the terminal under them once the program has ended.
struct WrongCall {
  const char* name;
  std::vector<std::string> arguments;
  std::string explained;
};

void PrintTo(const WrongCall& call, std::ostream* out) { *out << call.name; }

class EndToEndUsage : public ::testing::TestWithParam<WrongCall> {};

TEST_P(EndToEndUsage, ShowsTheUsageLinesUnderTheBannerAndExitsWithOne) {
  ProgramRun run(OptionsWith(GetParam().arguments, nullptr, true));
  ASSERT_TRUE(run.WaitFor([](const testsupport::TerminalEmulator& screen) {
    return RowHas(screen, 4, "Program Status for VEXTINT for V.E.X. v2.6e") &&
           RowHas(screen, 8,
                  "The first parameter passed to this program must be the path to the") &&
           RowHas(screen, 9, "STATUS.DAT file.") &&
           RowHas(screen, 11, "Please read the documentation for correct usage of this program.") &&
           screen.AttributeAt(1, 8) == 0x0F;
  })) << run.Picture();
  EXPECT_EQ(run.ExitCode(), ExitReportedFailure);
  // The screen is left as it was, and what the call gave instead follows
  // the usage lines, plain.
  EXPECT_TRUE(RowHas(run.Screen(), 9, "STATUS.DAT file.")) << run.Picture();
  EXPECT_EQ(LastWordsFaults(run.Screen(), 12, {GetParam().explained}), "");
  EXPECT_EQ(TerminalGivenBackFaults(run.Screen()), "");
}

const std::string Usage = "Usage: vextint DIR, where DIR is the directory that holds STATUS.DAT";

INSTANTIATE_TEST_SUITE_P(
    NotOneParameter, EndToEndUsage,
    ::testing::Values(WrongCall{"NoParameter", {}, Usage + " (no parameter was given)"},
                      // A directory with a blank in it is two parameters.
                      WrongCall{"ADirectoryWithABlank",
                                {"C:\\MY HOST"},
                                Usage + " (2 parameters were given: \"C:\\MY\" \"HOST\"); the command line is cut at "
                                        "blanks, so for a directory whose name holds one, map a drive to it "
                                        "(VEXTINT_DRIVE_X='/srv/my host' vextint 'X:\\') or run \"vextint .\" in it. "
                                        "Names are never cut short; one longer than 255 characters is refused."},
                      WrongCall{"AnUnknownOption",
                                {"-v"},
                                "Unknown option \"-v\". " + Usage +
                                    ", or vextint --check DIR; a directory whose name begins with - is given after "
                                    "--, as vextint -- -v, or as ./-v. vextint --help lists the options."}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(EndToEndStop, MissingStatusFileBeepsThreeTimesAndLeavesItsMessageOnTheFirstRow) {
  SampleHost host;
  fs::remove(host.StatusFile());
  ProgramRun run(OptionsWith({host.Parameter()}));
  EXPECT_EQ(run.ExitCode(), ExitReportedFailure) << run.Picture();
  EXPECT_EQ(run.Screen().RowText(1).substr(0, 28), "Unable to access STATUS.DAT!") << run.Picture();
  EXPECT_EQ(run.Screen().Bells(), 3);
  EXPECT_EQ(FilesIn(host.UserDirectory()), std::vector<std::string>{"USER.LST"});
  EXPECT_EQ(TerminalGivenBackFaults(run.Screen()), "");
}

// The three bells of a reported failure reach the terminal as three
// writes, apart: a terminal folds bells that come close together (xterm
// those within 200 ms) and would sound one. Each read of the terminal
// takes what the program wrote since the last one, so three reads that
// hold a bell each are three writes with time between them. They sound
// while the message stands: in the pass's two seconds, and after a
// STATUS.DAT message, which ends the run at once, before the terminal is
// given back. At the real clock's pace, half a second apart; the order is
// that of the bytes.
TEST(EndToEndStop, TheThreeBellsOfAFailureReachTheTerminalApartWhileItsMessageStands) {
  struct Case {
    const char* name;
    bool statusFileGone;
    std::string message;
  };
  const Case cases[] = {
      {"a failure of STATUS.DAT", true, "Unable to access STATUS.DAT!"},
      {"a failure of the pass", false, "Unable to access USER.LST!"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SampleHost host;
    fs::remove(c.statusFileGone ? host.StatusFile() : host.UserFile());
    std::vector<std::string> reads;
    PtySession session(OptionsWith({host.Parameter()}, &host),
                       [&](std::string_view piece) { reads.emplace_back(piece); });
    ASSERT_EQ(session.WaitExit(Patience), ExitReportedFailure);
    std::vector<std::size_t> bellReads, bellBytes;
    std::size_t offset = 0;
    for (std::size_t read = 0; read < reads.size(); offset += reads[read++].size())
      for (std::size_t at = 0; at < reads[read].size(); ++at)
        if (reads[read][at] == '\a') {
          bellReads.push_back(read);
          bellBytes.push_back(offset + at);
        }
    const std::string& raw = session.RawOutput();
    const std::string shown = testing::PrintToString(reads);
    ASSERT_EQ(bellReads.size(), 3u) << shown;
    EXPECT_LT(bellReads[0], bellReads[1]) << shown;
    EXPECT_LT(bellReads[1], bellReads[2]) << shown;
    // The autowrap goes back on with the terminal.
    const std::size_t message = raw.find(c.message), givenBack = raw.find("\x1b[?7h");
    ASSERT_TRUE(message != std::string::npos && givenBack != std::string::npos) << shown;
    EXPECT_LT(message, bellBytes[1]) << shown;
    EXPECT_LT(bellBytes[2], givenBack) << shown;
  }
}

// As a DOS console ignores redirection, the screen stays on the terminal
// when the standard streams go elsewhere; the message then reaches
// standard error too, as a plain line for a batch log.
TEST(EndToEndStop, DrawsOnTheControllingTerminalWhateverTheStandardStreams) {
  SampleHost host;
  fs::remove(host.StatusFile());
  RunOptions options = OptionsWith({host.Parameter()});
  options.redirectOutputTo = (host.Root() / "stdout.txt").string();
  options.redirectErrorsTo = (host.Root() / "stderr.txt").string();
  ProgramRun run(options);
  EXPECT_EQ(run.ExitCode(), ExitReportedFailure);
  EXPECT_TRUE(RowHas(run.Screen(), 1, "Unable to access STATUS.DAT!")) << run.Picture();
  EXPECT_EQ(run.Screen().Bells(), 3);
  EXPECT_EQ(ReadFile(host.Root() / "stderr.txt"),
            "Unable to access STATUS.DAT! (" + host.StatusFile().string() + ": No such file or directory)\n");
  EXPECT_EQ(ReadFile(host.Root() / "stdout.txt"), "");
  EXPECT_EQ(TerminalGivenBackFaults(run.Screen()), "");
}

// A log that nobody reads any more does not end the run, which finishes
// as it would have and gives the terminal back.
TEST(EndToEndStop, LogWithoutAReaderNeitherStopsTheRunNorKeepsTheTerminal) {
  SampleHost host;
  fs::remove(host.StatusFile());
  RunOptions options = OptionsWith({host.Parameter()});
  options.errorsToClosedPipe = true;
  ProgramRun run(options);
  EXPECT_EQ(run.ExitCode(), ExitReportedFailure);
  EXPECT_TRUE(RowHas(run.Screen(), 1, "Unable to access STATUS.DAT!")) << run.Picture();
  EXPECT_EQ(TerminalGivenBackFaults(run.Screen()), "");
}

// The screen's message is the fixed one; why it failed is the line that
// the run leaves on the terminal, once the screen is cleared and given
// back. A DOS name on a drive with no setting is the likeliest such
// failure of a first run.
TEST(EndToEndStop, AFailureOfThePassLeavesItsReasonOnTheTerminalOnceTheScreenIsGivenBack) {
  struct Case {
    const char* name;
    std::vector<std::string> hostOptions;
    bool driveSet;
    std::string why;  // after the user file's name
  };
  const Case cases[] = {
      {"a missing user file", {}, true, ": No such file or directory"},
      {"a drive with no setting", {"--drive", "C"}, false,
       ": C: is not mapped; set VEXTINT_DRIVE_C to the directory that holds drive C"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SampleHost host(c.hostOptions);
    if (c.driveSet) fs::remove(host.UserFile());
    const std::string before = c.driveSet ? "" : ReadFile(host.UserFile());
    // The host's own directory, as a path of this machine.
    RunOptions options = OptionsWith({host.StatusFile().parent_path().string()}, c.driveSet ? &host : nullptr, true);
    ProgramRun run(options);
    ASSERT_TRUE(run.WaitForText(8, "Unable to access USER.LST!")) << run.Picture();
    EXPECT_EQ(run.Screen().RowText(8).substr(0, 26), "Unable to access USER.LST!");
    EXPECT_EQ(run.ExitCode(), ExitReportedFailure);
    EXPECT_EQ(run.Screen().Bells(), 3);
    const std::string userFile = c.driveSet ? host.UserFile().string() : "C:\\HOST\\DATA\\USER.LST";
    EXPECT_EQ(LastWordsFaults(run.Screen(), 1, {"Unable to access USER.LST! (" + userFile + c.why + ")"}), "");
    if (c.driveSet) {
      EXPECT_TRUE(FilesIn(host.UserDirectory()).empty());
    } else {
      EXPECT_TRUE(ReadFile(host.UserFile()) == before);
    }
    EXPECT_EQ(TerminalGivenBackFaults(run.Screen()), "");
  }
}

// Ctrl-C is typed on the terminal, so the terminal's interrupt reaches
// the program; the break stops it at its next write with the user file
// as it was.
// The half-written NEWUSER.LST goes with the run.
void ExpectBreakLeavesUserFileUntouched(ProgramRun& run, const SampleHost& host,
                                        const std::string& before) {
  EXPECT_EQ(run.ExitCode(), ExitBreak) << run.Picture();
  EXPECT_TRUE(ScreenHas(run.Screen(), "^C")) << run.Picture();
  EXPECT_TRUE(ReadFile(host.UserFile()) == before) << "USER.LST changed";
  EXPECT_EQ(FilesIn(host.UserDirectory()), std::vector<std::string>{"USER.LST"});
  EXPECT_EQ(TerminalGivenBackFaults(run.Screen()), "");
}

TEST(EndToEndStop, CtrlCDuringTheBannerStopsBeforeAnyRecordIsWritten) {
  SampleHost host({"--records", "5"});
  const std::string before = ReadFile(host.UserFile());
  ProgramRun run(OptionsWith({host.Parameter()}));
  ASSERT_TRUE(run.WaitForText(4, "Globally Changes All User Colors")) << run.Picture();
  run.Type("\x03");
  ExpectBreakLeavesUserFileUntouched(run, host, before);
}

// Tells when an entry of a directory has its owner, mode or access list
// set (inotify's IN_ATTRIB), as the run gives NEWUSER.LST USER.LST's.
class PermissionsGiven {
 public:
  explicit PermissionsGiven(const fs::path& directory) : watch_(inotify_init1(IN_NONBLOCK | IN_CLOEXEC)) {
    if (watch_ >= 0 && inotify_add_watch(watch_, directory.c_str(), IN_ATTRIB) < 0) {
      close(watch_);
      watch_ = -1;
    }
  }
  ~PermissionsGiven() {
    if (watch_ >= 0) close(watch_);
  }
  PermissionsGiven(const PermissionsGiven&) = delete;
  PermissionsGiven& operator=(const PermissionsGiven&) = delete;

  bool Watching() const { return watch_ >= 0; }
  // Whether the entry's permissions were set since the last look.
  bool To(std::string_view entry) {
    alignas(inotify_event) char events[4096];
    bool seen = false;
    for (ssize_t got; (got = read(watch_, events, sizeof events)) > 0;)
      for (ssize_t at = 0; at < got;) {
        const auto* event = reinterpret_cast<const inotify_event*>(events + at);
        seen = seen || (event->len > 0 && std::string_view(event->name) == entry);
        at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
      }
    return seen;
  }

 private:
  int watch_;
};

// Holding the terminal's output while the banner stands stalls the run at
// its next drawing, the first of the pass: by then USER.LST is open and
// NEWUSER.LST made, and no record can be copied until the output is let
// go. So the tests below meet the pass in the middle of its work however
// fast or slow the machine is. The banner must be seen whole (row 7
// cleared to black, the cursor gone to row 25): a part of it may reach
// the terminal while it is drawn, and a hold then would stall the run
// before the pass. The run is on the real clock, so that the banner's
// second gives the hold its time; a hold that came only once the pass
// had begun, NEWUSER.LST made, could meet the run anywhere, and says so.
// NEWUSER.LST is marked as the run's own to remove an instant after it is
// made (a signal in between leaves it, as a kill would; under qemu-user
// that instant is long enough for a test to land in), and given USER.LST's
// permissions right after: once they are given, whatever they are, a
// signal finds it marked.
void HoldInThePass(ProgramRun& run, const SampleHost& host) {
  PermissionsGiven permissions(host.UserDirectory());
  ASSERT_TRUE(permissions.Watching());
  ASSERT_TRUE(run.WaitFor([](const testsupport::TerminalEmulator& screen) {
    return screen.CellText(80, 6) == "╝" && screen.AttributeAt(1, 7) == 0x0F &&
           screen.CursorRow() == 25 && screen.CursorColumn() == 1;
  })) << run.Picture();
  run.Session().HoldOutput();
  const fs::path newUserFile = host.UserDirectory() / "NEWUSER.LST";
  ASSERT_FALSE(fs::exists(newUserFile)) << "the output was held only once the pass had begun";
  ASSERT_TRUE(run.Session().PumpUntil([&] { return permissions.To("NEWUSER.LST"); }, Patience))
      << "the held run stalled before the pass";
}

// Ctrl-C typed while the run cannot draw, and a plain key after it: once
// that key waits for the run to read it, the terminal has sent the
// interrupt, and the run acts on it before it does anything else.
void TypeCtrlCWhileHeld(ProgramRun& run) {
  run.Type("\x03x");
  ASSERT_TRUE(run.Session().PumpUntil([&] { return run.Session().KeysWaiting() > 0; }, Patience))
      << "the terminal did not take the keys";
}

TEST(EndToEndStop, CtrlCWhileRecordsAreChangingLeavesTheOldUserFile) {
  SampleHost host({"--records", "200"});
  const std::string before = ReadFile(host.UserFile());
  ProgramRun run(OptionsWith({host.Parameter()}, &host));
  ASSERT_NO_FATAL_FAILURE(HoldInThePass(run, host));
  ASSERT_NO_FATAL_FAILURE(TypeCtrlCWhileHeld(run));
  run.Session().ReleaseOutput();
  ExpectBreakLeavesUserFileUntouched(run, host, before);
}

// A signal sent to the run while it copies ends it as ever: SIGTERM and
// SIGHUP by the signal itself, SIGINT as Ctrl-C. USER.LST stays as it
// was, and the half-written NEWUSER.LST goes first. A signal is pending
// for the run from the moment it is sent, and the run, stalled in a
// drawing, acts on it before it goes on, so the output is let go at once.
TEST(EndToEndStop, ASignalWhileRecordsAreChangingLeavesNoNewUserFile) {
  struct Case {
    const char* name;
    int signal;
    int exitCode;
  };
  for (const Case c : {Case{"SIGTERM", SIGTERM, 128 + SIGTERM}, Case{"SIGHUP", SIGHUP, 128 + SIGHUP},
                       Case{"SIGINT", SIGINT, ExitBreak}}) {
    SCOPED_TRACE(c.name);
    SampleHost host({"--records", "200"});
    const std::string before = ReadFile(host.UserFile());
    ProgramRun run(OptionsWith({host.Parameter()}, &host));
    ASSERT_NO_FATAL_FAILURE(HoldInThePass(run, host));
    run.Session().Signal(c.signal);
    run.Session().ReleaseOutput();
    EXPECT_EQ(run.ExitCode(), c.exitCode) << run.Picture();
    EXPECT_TRUE(ReadFile(host.UserFile()) == before) << "USER.LST changed";
    EXPECT_EQ(FilesIn(host.UserDirectory()), std::vector<std::string>{"USER.LST"});
    EXPECT_EQ(TerminalGivenBackFaults(run.Screen()), "");
  }
}

// The program's system calls that make and end descriptors, as strace
// records them, read back: what each descriptor was opened as and
// whether it was still open when the process ended.
struct DescriptorTrace {
  std::map<int, std::string> openAtTheEnd;
  bool ended = false;
};

DescriptorTrace ReadDescriptorTrace(const fs::path& trace) {
  static const std::regex Opened(R"re(^openat\([^,]*, "([^"]*)".*\) += (\d+))re");
  static const std::regex Closed(R"re(^close\((\d+)\))re");
  DescriptorTrace seen;
  std::ifstream lines(trace);
  std::smatch match;
  for (std::string line; std::getline(lines, line);) {
    if (std::regex_search(line, match, Opened)) seen.openAtTheEnd[std::stoi(match[2])] = match[1];
    if (std::regex_search(line, match, Closed)) seen.openAtTheEnd.erase(std::stoi(match[1]));
    if (line.starts_with("exit_group(")) {
      seen.ended = true;
      break;
    }
  }
  return seen;
}

// A stop unwinds to main, as it does in the tests, so the destructors on
// the way let go of what the run holds: the user files, their directory
// and the terminal are closed before the process ends, not left to the
// system's clean-up after it. Ctrl-C in the middle of the pass meets
// every one of them open.
TEST(EndToEndStop, CtrlCInThePassClosesTheUserFilesAndTheTerminalBeforeTheEnd) {
  const std::optional<std::string> strace = UsableStrace();
  if (!strace) GTEST_SKIP() << "strace is not installed (tools/install-deps installs it), or may not trace here";
  SampleHost host({"--records", "200"});
  const fs::path trace = host.Root() / "trace.txt";
  ProgramRun run(UnderStrace(OptionsWith({host.Parameter()}, &host), *strace,
                             {"-e", "trace=openat,close,exit_group"}, trace));
  ASSERT_NO_FATAL_FAILURE(HoldInThePass(run, host));
  ASSERT_NO_FATAL_FAILURE(TypeCtrlCWhileHeld(run));
  run.Session().ReleaseOutput();
  EXPECT_EQ(run.ExitCode(), ExitBreak) << run.Picture();

  const DescriptorTrace seen = ReadDescriptorTrace(trace);
  ASSERT_TRUE(seen.ended) << "no end of the process in " << ReadFile(trace);
  std::string leftOpen;
  for (const auto& [descriptor, name] : seen.openAtTheEnd)
    for (const char* held : {"USER.LST", "NEWUSER.LST", "DATA", "/dev/tty"})
      if (name == held) leftOpen += " " + name;
  EXPECT_EQ(leftOpen, "") << ReadFile(trace);
}

// A host under a DOS emulator opens USER.LST without a lock and writes a
// record while the run is copying: its open waits, the run gives way at
// once, and the record lands in USER.LST, which is otherwise as it was.
TEST(EndToEndStop, AHostThatWritesTheUserFileWithoutALockMidPassIsLetInAndNothingIsLost) {
  SampleHost host({"--records", "200"});
  if (!testsupport::LeasesWorkIn(host.UserDirectory().string()))
    GTEST_SKIP() << "the temporary directory's file system does not lease files";
  const std::string before = ReadFile(host.UserFile());
  ProgramRun run(OptionsWith({host.Parameter()}, &host));
  ASSERT_NO_FATAL_FAILURE(HoldInThePass(run, host));
  const std::string record(UserRecordSize, 'H');
  testsupport::UnlockedWriter hostWrite(host.UserFile().string(), 7 * UserRecordSize, record);
  ASSERT_TRUE(hostWrite.WaitUntilWaiting()) << "the host's open did not wait for the run";
  run.Session().ReleaseOutput();

  ASSERT_TRUE(run.WaitForText(14, "Unable to access USER.LST!")) << run.Picture();
  EXPECT_EQ(run.ExitCode(), ExitReportedFailure);
  EXPECT_TRUE(hostWrite.Finish());
  std::string expected = before;
  expected.replace(7 * UserRecordSize, UserRecordSize, record);
  EXPECT_TRUE(ReadFile(host.UserFile()) == expected) << "the host's record is not in USER.LST";
  EXPECT_EQ(FilesIn(host.UserDirectory()), std::vector<std::string>{"USER.LST"});
  EXPECT_EQ(TerminalGivenBackFaults(run.Screen()), "");
}

// Ctrl-C after the new user file is in place still stops the run, with
// the job done: the exit code says what is on the disk.
TEST(EndToEndStop, CtrlCInTheCreditsEndsWithTheJobDone) {
  SampleHost host({"--records", "5"});
  const std::string before = ReadFile(host.UserFile());
  ProgramRun run(OptionsWith({host.Parameter()}, &host, true));
  ASSERT_TRUE(run.WaitForText(22, "Any key = exit")) << run.Picture();
  run.Type("\x03");
  EXPECT_EQ(run.ExitCode(), 0) << run.Picture();
  EXPECT_TRUE(ScreenHas(run.Screen(), "^")) << run.Picture();
  EXPECT_TRUE(ReadFile(host.UserFile()) == WithFirstRecordsColours(before));
  EXPECT_TRUE(ReadFile(host.UserDirectory() / "USER.BAK") == before);
  EXPECT_EQ(TerminalGivenBackFaults(run.Screen()), "");
}

// A signal that asks the run to end once the new user file is in place,
// in the two seconds that the last record's display stands or in the
// credits, ends it as a done run, as Ctrl-C then does: the exit code is 0,
// the terminal given back, and the "Done:" line written once: to the log
// where standard error is one, and where it is the terminal, after the
// terminal's modes are restored, so that it stays there.
struct SignalOnceDone {
  int signal;
  bool inTheCredits;
  bool errorsToTheTerminal;
};

void PrintTo(const SignalOnceDone& c, std::ostream* out) {
  *out << sigabbrev_np(c.signal) << (c.inTheCredits ? " in the credits" : " in the last record's two seconds")
       << (c.errorsToTheTerminal ? ", standard error the terminal" : ", standard error a log");
}

class EndToEndSignalOnceDone : public ::testing::TestWithParam<SignalOnceDone> {};

TEST_P(EndToEndSignalOnceDone, EndsTheRunAsDoneAndSaysSoOnce) {
  const SignalOnceDone& c = GetParam();
  SampleHost host({"--records", "5"});
  const std::string before = ReadFile(host.UserFile());
  testsupport::TempDir outputs;
  // The two seconds on the real clock, so that they are there to meet.
  RunOptions options = OptionsWith({host.Parameter()}, &host, c.inTheCredits);
  if (!c.errorsToTheTerminal) options.redirectErrorsTo = outputs / "stderr.txt";
  ProgramRun run(options);
  const fs::path backup = host.UserDirectory() / "USER.BAK";
  const fs::path newUserFile = host.UserDirectory() / "NEWUSER.LST";
  if (c.inTheCredits) {
    ASSERT_TRUE(run.WaitForText(22, "Any key = exit")) << run.Picture();
  } else {
    ASSERT_TRUE(run.Session().PumpUntil([&] { return fs::exists(backup) && !fs::exists(newUserFile); }, Patience))
        << run.Picture();
  }
  run.Session().Signal(c.signal);
  EXPECT_EQ(run.ExitCode(), 0) << run.Picture();
  EXPECT_TRUE(ReadFile(host.UserFile()) == WithFirstRecordsColours(before));
  EXPECT_TRUE(ReadFile(backup) == before);
  EXPECT_EQ(FilesIn(host.UserDirectory()), (std::vector<std::string>{"USER.BAK", "USER.LST"}));
  const std::string done = "Done: 5 records rewritten with the first record's colours in " + host.UserFile().string();
  const std::string& raw = run.Session().RawOutput();
  if (c.errorsToTheTerminal) {
    const std::size_t said = raw.find(done);
    ASSERT_NE(said, std::string::npos) << run.Picture();
    EXPECT_EQ(raw.find(done, said + 1), std::string::npos) << "said twice:\n" << run.Picture();
    // The leave bytes: the default colours, autowrap, the cursor's shape, the cursor shown.
    const std::size_t givenBack = raw.rfind("\x1b[0m\x1b[?7h\x1b[0 q\x1b[?25h");
    ASSERT_NE(givenBack, std::string::npos);
    EXPECT_LT(givenBack, said);
    // It starts where the screen's cursor stood, as after Ctrl-C, and
    // wraps at the terminal's edge.
    const testsupport::TerminalEmulator& screen = run.Screen();
    std::string shown;  // a character a cell, the screen's own as '#'
    for (int row = 1; row <= screen.Rows(); ++row)
      for (int column = 1; column <= screen.Columns(); ++column) {
        const std::string cell = screen.CellText(column, row);
        shown += cell.size() == 1 ? cell[0] : cell.empty() ? ' ' : '#';
      }
    const std::size_t at = shown.find(done + "; the previous user file is " + backup.string());
    ASSERT_NE(at, std::string::npos) << run.Picture();
    const int columns = screen.Columns();
    const testsupport::EmulatedCell first =
        screen.CellAt(static_cast<int>(at) % columns + 1, static_cast<int>(at) / columns + 1);
    EXPECT_TRUE(first.defaultForeground && first.defaultBackground && !first.blink) << run.Picture();
  } else {
    const std::string log = ReadFile(outputs / "stderr.txt");
    EXPECT_TRUE(log.starts_with(done)) << log;
    EXPECT_EQ(raw.find("Done:"), std::string::npos);
  }
  EXPECT_EQ(TerminalGivenBackFaults(run.Screen()), "");
}

std::vector<SignalOnceDone> SignalsOnceDone() {
  std::vector<SignalOnceDone> cases;
  for (const bool errorsToTheTerminal : {false, true})
    for (const bool inTheCredits : {false, true})
      for (const int signal : {SIGTERM, SIGHUP, SIGQUIT}) cases.push_back({signal, inTheCredits, errorsToTheTerminal});
  return cases;
}

INSTANTIATE_TEST_SUITE_P(EndToEndStop, EndToEndSignalOnceDone, ::testing::ValuesIn(SignalsOnceDone()),
                         [](const auto& info) {
                           const SignalOnceDone& c = info.param;
                           return std::string(sigabbrev_np(c.signal)) + (c.inTheCredits ? "InTheCredits" : "InTheHold") +
                                  (c.errorsToTheTerminal ? "ErrorsToTheTerminal" : "ErrorsToALog");
                         });

// A second run while the first is copying: the first holds the user
// directory from its open to the end of the rotation, so the second is
// refused without opening USER.LST and the first still does the whole job.
// So is a check meanwhile, which says so.
TEST(EndToEndStop, SecondRunOrACheckAtOnceIsRefusedAndTheFirstFinishes) {
  SampleHost host({"--records", "200"});
  const std::string before = ReadFile(host.UserFile());
  ProgramRun first(OptionsWith({host.Parameter()}, &host));
  ASSERT_NO_FATAL_FAILURE(HoldInThePass(first, host));

  ProgramRun second(OptionsWith({host.Parameter()}, &host, true));
  EXPECT_TRUE(second.WaitForText(8, "Unable to access USER.LST!")) << second.Picture();
  EXPECT_EQ(second.ExitCode(), ExitReportedFailure);
  EXPECT_EQ(TerminalGivenBackFaults(second.Screen()), "");

  testsupport::TempDir outputs;
  RunOptions checking = OptionsWith({"--check", host.Parameter()}, &host);
  checking.redirectOutputTo = outputs / "stdout.txt";
  ProgramRun check(checking);
  EXPECT_EQ(check.ExitCode(), ExitReportedFailure);
  const std::string said = ReadFile(outputs / "stdout.txt");
  EXPECT_TRUE(said.ends_with("A run would stop: Unable to access USER.LST! (" + host.UserFile().string() +
                             ": its directory is in use by another run)\n"))
      << said;

  first.Session().ReleaseOutput();
  ASSERT_TRUE(first.WaitForText(22, "Any key = exit")) << first.Picture();
  first.Type("x");
  EXPECT_EQ(first.ExitCode(), 0);
  EXPECT_TRUE(ReadFile(host.UserFile()) == WithFirstRecordsColours(before));
  EXPECT_TRUE(ReadFile(host.UserDirectory() / "USER.BAK") == before);
}

}  // namespace
}  // namespace e2e
