// The real program, started without a terminal as a batch job starts it:
// its own session (so no /dev/tty), no standard input, standard output and
// error read back through pipes.

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "support/emulator.h"
#include "support/fast_clock.h"
#include "support/temp_dir.h"

extern char** environ;

namespace {


struct Outcome {
  int exitCode = -1;
  std::string output;  // standard output
  std::string errors;  // standard error
};

struct Pipe {
  int ends[2] = {-1, -1};
  Pipe() {
    if (pipe2(ends, O_CLOEXEC) != 0) ADD_FAILURE() << "pipe2 failed";
  }
  ~Pipe() {
    for (int end : ends)
      if (end >= 0) close(end);
  }
  void CloseWriteEnd() {
    close(ends[1]);
    ends[1] = -1;
  }
};

// Reads both pipes to their ends, so that neither can fill and stall the child.
void ReadBoth(Pipe& output, Pipe& errors, Outcome& run) {
  pollfd fds[2] = {{output.ends[0], POLLIN, 0}, {errors.ends[0], POLLIN, 0}};
  std::string* into[2] = {&run.output, &run.errors};
  int open = 2;
  while (open > 0 && poll(fds, 2, -1) > 0) {
    for (int i = 0; i < 2; ++i) {
      if (fds[i].fd < 0 || fds[i].revents == 0) continue;
      char buffer[4096];
      const ssize_t got = read(fds[i].fd, buffer, sizeof buffer);
      if (got > 0) {
        into[i]->append(buffer, static_cast<std::size_t>(got));
      } else {
        fds[i].fd = -1;
        --open;
      }
    }
  }
}

bool FastClockAvailable() { return testsupport::FastClockInstalled(); }

// Standard error as the caller leaves it to the program.
enum class ErrorStream { Piped, Closed };

// The program with the arguments and extra settings, in a new session.
// A fast clock, where the build has one, runs its long holds ten times
// fast; without it they take their time.
Outcome RunHeadless(const std::vector<std::string>& arguments,
                const std::vector<std::pair<std::string, std::string>>& settings = {},
                bool fastClock = false, ErrorStream errorStream = ErrorStream::Piped,
                const std::filesystem::path& directory = {}) {
  const char* buildDir = std::getenv("VEXTINT_BUILD_DIR");
  // Absolute, as the child may start in another directory.
  const std::string program =
      std::filesystem::absolute(std::string(buildDir != nullptr ? buildDir : ".") + "/vextint").string();
  std::vector<std::string> argv = testsupport::ProgramCommand(program);
  argv.insert(argv.end(), arguments.begin(), arguments.end());
  std::vector<std::string> env;
  for (char** entry = environ; *entry != nullptr; ++entry) env.emplace_back(*entry);
  for (const auto& [name, value] : settings) env.push_back(name + "=" + value);
  if (fastClock && FastClockAvailable()) {
    env.push_back(std::string("LD_PRELOAD=") + testsupport::FaketimeLibrary);
    env.push_back(std::string("FAKETIME=") + testsupport::FastClockSetting);
    // A sanitized build would refuse a library loaded ahead of its runtime.
    env.push_back("ASAN_OPTIONS=verify_asan_link_order=0");
  }
  const auto pointers = [](std::vector<std::string>& texts) {
    std::vector<char*> list;
    for (std::string& text : texts) list.push_back(text.data());
    list.push_back(nullptr);
    return list;
  };
  std::vector<char*> argvPointers = pointers(argv), envPointers = pointers(env);

  Pipe output, errors;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  if (!directory.empty()) posix_spawn_file_actions_addchdir_np(&actions, directory.c_str());
  posix_spawn_file_actions_adddup2(&actions, output.ends[1], STDOUT_FILENO);
  if (errorStream == ErrorStream::Piped) {
    posix_spawn_file_actions_adddup2(&actions, errors.ends[1], STDERR_FILENO);
  } else {
    posix_spawn_file_actions_addclose(&actions, STDERR_FILENO);
  }
  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSID);
  pid_t child = -1;
  Outcome run;
  const int spawned = posix_spawn(&child, argv.front().c_str(), &actions, &attributes,
                                  argvPointers.data(), envPointers.data());
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attributes);
  if (spawned != 0) {
    ADD_FAILURE() << "cannot start " << program << ": " << spawned;
    return run;
  }
  output.CloseWriteEnd();
  errors.CloseWriteEnd();
  ReadBoth(output, errors, run);
  int status = 0;
  if (waitpid(child, &status, 0) == child && WIFEXITED(status)) run.exitCode = WEXITSTATUS(status);
  return run;
}

TEST(Program, HelpAndVersionPrintToStandardOutputAndStopAtOnce) {
  const Outcome help = RunHeadless({"--help"});
  EXPECT_EQ(help.exitCode, 0);
  EXPECT_EQ(help.errors, "");
  EXPECT_EQ(help.output.rfind("Usage: vextint DIR\n       vextint --check DIR\n       vextint [--check] --undo DIR\n"
                              "       vextint --help | -h | --version\n",
                              0),
            0u)
      << help.output;
  for (const char* topic : {"DIR is the directory that holds the host's STATUS.DAT", "--check DIR  does",
                            "--undo DIR   puts the previous user file back",
                            "VEXTINT_DRIVE_C=/srv/bbs", "cut at blanks", "Exit codes", "USER.BAK",
                            "unknown option", "vextint -- -v"})
    EXPECT_NE(help.output.find(topic), std::string::npos) << topic;
  EXPECT_TRUE(help.output.ends_with("\nReport bugs to whoever gave you this copy (for a package, its maintainer),\n"
                                    "with what vextint --check DIR says and the run's message on standard error.\n"))
      << help.output;
  // Plain text: no escape sequence, no BEL.
  EXPECT_EQ(help.output.find_first_of("\x1B\a"), std::string::npos);
  const Outcome shortHelp = RunHeadless({"-h"});
  EXPECT_EQ(shortHelp.exitCode, 0);
  EXPECT_EQ(shortHelp.output, help.output);

  const Outcome version = RunHeadless({"--version"});
  EXPECT_EQ(version.exitCode, 0);
  EXPECT_EQ(version.output, "VEXTINT 1.0 (17 July 93) for V.E.X. v2.6e\n");
  EXPECT_EQ(version.errors, "");
}

TEST(Program, WithoutTerminalWritesTheUsageLinesToStandardErrorAndExitsOne) {
  const std::string usage =
      "The first parameter passed to this program must be the path to the\n"
      "STATUS.DAT file.\n"
      "Please read the documentation for correct usage of this program.\n"
      "Usage: vextint DIR, where DIR is the directory that holds STATUS.DAT (";
  // A blank inside one argument still makes two parameters, and --help
  // is the directory's place only when it stands alone.
  const std::string blanks =
      "; the command line is cut at blanks, so for a directory whose name holds one, map a drive to it "
      "(VEXTINT_DRIVE_X='/srv/my host' vextint 'X:\\') or run \"vextint .\" in it. Names are never cut short; "
      "one longer than 255 characters is refused.";
  const std::vector<std::pair<std::vector<std::string>, std::string>> cases = {
      {{}, "no parameter was given)"},
      {{"C:\\MY DIR"}, "2 parameters were given: \"C:\\MY\" \"DIR\")" + blanks},
      {{"--help", "--version"}, "2 parameters were given: \"--help\" \"--version\")" + blanks},
  };
  for (const auto& [arguments, given] : cases) {
    SCOPED_TRACE(testing::PrintToString(arguments));
    const Outcome run = RunHeadless(arguments, {}, true);
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_EQ(run.errors, usage + given + "\n");
    EXPECT_EQ(run.output, "");
  }
}

// An argument that begins with - is an option, as command-line tools take
// it: one the program lacks gets the usage screen and a line that names
// it and says how to name such a directory; a check says the same.
TEST(Program, RefusesAnOptionItLacksWithTheUsageAndALineThatNamesIt) {
  const auto refused = [](const std::string& option) {
    return "Unknown option \"" + option +
           "\". Usage: vextint DIR, where DIR is the directory that holds STATUS.DAT, or vextint --check DIR; a "
           "directory whose name begins with - is given after --, as vextint -- " + option + ", or as ./" + option +
           ". vextint --help lists the options.\n";
  };
  const std::string usageLines =
      "The first parameter passed to this program must be the path to the\n"
      "STATUS.DAT file.\n"
      "Please read the documentation for correct usage of this program.\n";
  const std::pair<std::vector<std::string>, std::string> cases[] = {
      {{"-v"}, "-v"}, {{"--verbose", "/srv/bbs/host"}, "--verbose"}, {{"/srv/bbs/host", "-x"}, "-x"}};
  for (const auto& [arguments, option] : cases) {
    SCOPED_TRACE(testing::PrintToString(arguments));
    const Outcome run = RunHeadless(arguments, {}, true);
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_EQ(run.errors, usageLines + refused(option));
    EXPECT_EQ(run.output, "");

    std::vector<std::string> checked = {"--check"};
    checked.insert(checked.end(), arguments.begin(), arguments.end());
    const Outcome check = RunHeadless(checked);
    EXPECT_EQ(check.exitCode, 1);
    EXPECT_EQ(check.output, refused(option) + "A run would stop with the usage screen.\n");
    EXPECT_EQ(check.errors, "");
  }
}

// "--" ends the options, so a directory whose name begins with - is named
// after it, or by a path that begins otherwise.
TEST(Program, TakesADirectoryThatBeginsWithADashAfterTheEndOfTheOptions) {
  testsupport::TempDir dir;
  testsupport::WriteFile(dir / "-v/STATUS.DAT", std::string(6253, '\0'));
  for (const std::vector<std::string>& arguments :
       {std::vector<std::string>{"--check", "--", "-v"}, std::vector<std::string>{"--check", "./-v"}}) {
    SCOPED_TRACE(testing::PrintToString(arguments));
    const Outcome check = RunHeadless(arguments, {}, false, ErrorStream::Piped, dir.Path());
    EXPECT_EQ(check.exitCode, 1);
    const std::string named = arguments.back() == "-v" ? "-v/STATUS.DAT (-V\\STATUS.DAT)" : "./-v/STATUS.DAT (./-V/STATUS.DAT)";
    EXPECT_TRUE(check.output.starts_with("STATUS.DAT: " + named + ", its first record of 6253 bytes read\n"))
        << check.output;
  }
}

// The screen's message, and in the log why: the file as this machine
// names it ("@" is drive C:'s directory), the system's reason, and for a
// drive with no setting the setting to make.
TEST(Program, WithoutTerminalReportsEachStatusFailureAndWhyOnStandardErrorAndExitsOne) {
  testsupport::TempDir dir;
  std::filesystem::create_directory(dir.Path() / "empty");
  testsupport::WriteFile(dir / "short/STATUS.DAT", std::string(6252, '\0'));
  std::filesystem::create_directories(dir.Path() / "folder/STATUS.DAT");
  struct Case {
    std::string directory;
    std::string line;
  };
  const std::string longName = "C:\\" + std::string(242, 'D') + "\\STATUS.DAT";
  const std::vector<Case> cases = {
      {"C:\\EMPTY", "Unable to access STATUS.DAT! (@/empty/STATUS.DAT: No such file or directory)"},
      {"C:\\NONE", "Unable to access STATUS.DAT! (@/NONE/STATUS.DAT: No such file or directory)"},
      {"c:\\short", "Unable to read STATUS.DAT! (@/short/STATUS.DAT: shorter than its first record of 6253 bytes)"},
      {"C:\\FOLDER", "Unable to access STATUS.DAT! (@/folder/STATUS.DAT: a directory, not a regular file)"},
      {"Q:\\EMPTY",
       "Unable to access STATUS.DAT! (Q:\\EMPTY\\STATUS.DAT: Q: is not mapped; set VEXTINT_DRIVE_Q to the "
       "directory that holds drive Q)"},
      // A drive whose setting leads nowhere, and a directory too long for
      // the whole name.
      {"M:\\HOST", "Unable to access STATUS.DAT! (@/gone/HOST/STATUS.DAT: No such file or directory)"},
      {"C:\\" + std::string(242, 'D'), "Unable to access STATUS.DAT! (" + longName + ": a name longer than 255 characters)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.directory);
    const Outcome run = RunHeadless({c.directory}, {{"VEXTINT_DRIVE_C", dir.Path().string()},
                                                    {"VEXTINT_DRIVE_M", dir / "gone"}});
    EXPECT_EQ(run.exitCode, 1);
    std::string line = c.line;
    if (const std::size_t at = line.find('@'); at != std::string::npos) line.replace(at, 1, dir.Path().string());
    EXPECT_EQ(run.errors, line + "\n");
    EXPECT_EQ(run.output, "");
  }
}

// A configuration that loads but names a directory the pass cannot use:
// the pass reports it, says why, and leaves through the error exit.
TEST(Program, WithoutTerminalReportsThePassesFailureAndWhyAndLeavesThroughTheErrorExit) {
  testsupport::TempDir dir;
  std::filesystem::create_directory(dir.Path() / "DATA");
  const std::pair<std::string, std::string> cases[] = {
      {"C:\\DATA\\", "Unable to access USER.LST! (" + (dir / "DATA/USER.LST") + ": No such file or directory)"},
      {"D:\\DATA\\", "Unable to access USER.LST! (D:\\DATA\\USER.LST: D: is not mapped; set VEXTINT_DRIVE_D to "
                       "the directory that holds drive D)"},
      // An empty text is the current directory, here the host's own,
      // which the message names.
      {"", "Unable to access USER.LST! (" + std::filesystem::canonical(dir.Path()).string() +
               "/USER.LST: No such file or directory)"},
  };
  for (const auto& [userDirectory, line] : cases) {
    SCOPED_TRACE(userDirectory);
    std::string status(6253, '\0');
    status[814] = static_cast<char>(userDirectory.size());
    status.replace(815, userDirectory.size(), userDirectory);
    testsupport::WriteFile(dir / "STATUS.DAT", status);

    const Outcome run =
        RunHeadless({"C:"}, {{"VEXTINT_DRIVE_C", dir.Path().string()}}, true, ErrorStream::Piped, dir.Path());
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_EQ(run.errors, line + "\n");
    EXPECT_EQ(run.output, "");
  }
}

// Started with standard error closed, the program's first open would take
// its number, and the failure line meant for the log would land in that
// file: here the user file, over its first record.
// The run sits through the two-second hold at its own pace: the fast
// clock's library would take the free number before the program does.
TEST(Program, WithStandardErrorClosedKeepsItsMessagesOutOfTheUserFile) {
  testsupport::TempDir dir;
  std::string status(6253, '\0');
  const std::string userDirectory = "C:\\DATA\\";
  status[814] = static_cast<char>(userDirectory.size());
  status.replace(815, userDirectory.size(), userDirectory);
  testsupport::WriteFile(dir / "STATUS.DAT", status);
  std::string users(3 * 585, '\0');
  for (std::size_t i = 0; i < users.size(); ++i) users[i] = static_cast<char>(i * 7 + 1);
  testsupport::WriteFile(dir / "DATA/USER.LST", users);
  // A directory in NEWUSER.LST's place makes the pass report a failure.
  std::filesystem::create_directory(dir.Path() / "DATA/NEWUSER.LST");

  const Outcome run = RunHeadless({"C:"}, {{"VEXTINT_DRIVE_C", dir.Path().string()}}, false,
                                  ErrorStream::Closed);
  EXPECT_EQ(run.exitCode, 1);
  const std::string after = testsupport::ReadFile(dir / "DATA/USER.LST");
  EXPECT_TRUE(after == users) << "the user file now begins "
                              << testing::PrintToString(after.substr(0, 40));
}

}  // namespace
