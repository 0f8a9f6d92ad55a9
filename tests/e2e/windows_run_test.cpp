// vextint.exe, the Windows build, run under Wine in a pseudo-terminal:
// Wine draws the console on the terminal, and the terminal emulator shows
// what a sysop would see of it. The program is the cross build's, the
// sample host our own tool's. Every run is at real speed: libfaketime
// cannot reach into Wine's processes.

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "program_run.h"

namespace e2e {
namespace {

const std::filesystem::path GoldenDir = std::filesystem::path(__FILE__).parent_path() / "golden";
constexpr int Records = 60;
constexpr int ScreenRows = 25;
constexpr int ScreenColumns = 80;
constexpr int LightGrey = 7;
constexpr int Black = 0;
constexpr std::uint8_t LightGreyOnBlack = 0x07;
constexpr std::uint8_t WhiteOnBlack = 0x0F;
constexpr int ExitReportedFailure = 1;
constexpr std::uint8_t BlinkBit = 0x80;
// The pass display's row of the new colours' swatches.
constexpr int NewColoursRow = 19;
// Longer than the two seconds the display of the last record is held,
// with room for Wine on a busy machine.
constexpr std::chrono::seconds LastRecordHold{10};

std::string Setting(const char* name) {
  const char* value = std::getenv(name);
  return value != nullptr ? value : "";
}

// A path of the host as Windows names it under Wine, whose drive Z: is
// the root of the Unix tree.
std::string WindowsPathOf(const std::filesystem::path& path) {
  std::string windows = "Z:" + path.string();
  std::replace(windows.begin(), windows.end(), '/', '\\');
  return windows;
}

// vextint.exe through cmake/wine-run, in the Windows build's own prefix.
RunOptions WindowsProgram() {
  const std::string windowsBuild = Setting("VEXTINT_WINDOWS_BUILD_DIR");
  RunOptions options;
  options.command = {Setting("VEXTINT_WINE_RUN"), windowsBuild + "/wine-prefix", windowsBuild + "/vextint.exe"};
  return options;
}

// The line a run that did the job ends with, as the Windows build names
// the files.
std::string DoneLine(const SampleHost& host, int records, const std::string& fragment = "") {
  return "Done: " + std::to_string(records) + " records rewritten with the first record's colours in " +
         WindowsPathOf(host.UserFile()) + "; the previous user file is " +
         WindowsPathOf(host.UserDirectory() / "USER.BAK") + fragment;
}

RunOptions WindowsRun(const SampleHost& host, const std::vector<std::string>& before = {}) {
  RunOptions options = WindowsProgram();
  options.arguments = before;
  options.arguments.push_back(host.Parameter());
  // Wine's drive Z: is the root of the Unix tree.
  for (const auto& [name, value] : host.Environment()) options.environment.emplace_back(name, "Z:" + value);
  return options;
}

// The attribute byte that Wine was given for the cell. Wine shows the
// console's light grey foreground and black background as the terminal's
// default colours where it can, and the console's bright background (bit
// 7 of its attribute word) as a bright background.
std::optional<std::uint8_t> ConsoleAttributeAt(const testsupport::TerminalEmulator& screen, int column, int row) {
  const testsupport::EmulatedCell cell = screen.CellAt(column, row);
  const std::optional<int> foreground =
      cell.defaultForeground ? LightGrey : testsupport::VgaColourOf(cell.foreground);
  const std::optional<int> background = cell.defaultBackground ? Black : testsupport::VgaColourOf(cell.background);
  if (!foreground || !background || cell.blink || cell.bold) return std::nullopt;
  return static_cast<std::uint8_t>((*background > 7 ? BlinkBit : 0) | (*background & 7) << 4 | *foreground);
}

// The golden screen's rows of text, then its rows of attributes in hex.
struct GoldenScreen {
  std::vector<std::string> text;
  std::vector<std::string> attributes;
};

// A blinking cell as the console shows it in each phase of its blink: on
// its background without intensity, the foreground shown or in the
// background's colour.
std::uint8_t BlinkOn(std::uint8_t attribute) { return static_cast<std::uint8_t>(attribute & ~BlinkBit); }
std::uint8_t BlinkOff(std::uint8_t attribute) {
  const int background = attribute & 0x70;
  return static_cast<std::uint8_t>(background | background >> 4);
}

// Whether the console shows the cell in the attribute that the program
// drew, in either phase where it blinks.
bool ShowsAttribute(std::optional<std::uint8_t> shown, std::uint8_t drawn) {
  if ((drawn & BlinkBit) == 0) return shown == drawn;
  return shown == BlinkOn(drawn) || shown == BlinkOff(drawn);
}

GoldenScreen ReadGolden(const std::filesystem::path& file) {
  std::istringstream in(ReadFile(file));
  GoldenScreen golden;
  std::string line;
  while (std::getline(in, line) && !line.empty()) golden.text.push_back(line);
  while (std::getline(in, line)) golden.attributes.push_back(line);
  return golden;
}

// What differs between the terminal and the golden screen, cell by cell.
// Wine's terminal renderer has one flaw of its own: after a cell whose
// foreground is light grey on a colour it sends only that background, and
// the light grey on black cells that follow keep it. A Windows console
// shows every cell in its own attribute.
std::string GoldenScreenFaults(const testsupport::TerminalEmulator& screen, const std::filesystem::path& file) {
  const GoldenScreen golden = ReadGolden(file);
  if (golden.text.size() != ScreenRows || golden.attributes.size() != ScreenRows) return "no golden screen " + file.string();
  std::string faults;
  for (int row = 1; row <= ScreenRows; ++row) {
    if (screen.RowText(row) != golden.text[row - 1]) faults += "the text of row " + std::to_string(row) + "; ";
    std::optional<std::uint8_t> left;
    for (int column = 1; column <= ScreenColumns; ++column) {
      const auto wanted = static_cast<std::uint8_t>(std::stoi(golden.attributes[row - 1].substr(2 * (column - 1), 2), nullptr, 16));
      const std::optional<std::uint8_t> shown = ConsoleAttributeAt(screen, column, row);
      const bool carried = wanted == LightGreyOnBlack && shown == left && shown && (*shown & 0x0F) == LightGrey;
      if (!ShowsAttribute(shown, wanted) && !carried)
        faults += "the colours at column " + std::to_string(column) + ", row " + std::to_string(row) + "; ";
      left = shown;
    }
  }
  return faults;
}

// The column of a colour slot's digit in a row of swatches: the ten Black
// And White colours, then the ten ANSI ones.
int SwatchColumnOf(std::size_t slot) { return static_cast<int>(slot < 10 ? 1 + 3 * slot : 34 + 3 * (slot - 10)); }

bool ShowsBanner(const testsupport::TerminalEmulator& screen) {
  return RowHas(screen, 2, "VEXTINT.EXE(c) Version 1.0") &&
         RowHas(screen, 4, "Globally Changes All User Colors for V.E.X. v2.6e") && screen.CellText(1, 1) == "╔";
}

bool ShowsCreditsBox(const testsupport::TerminalEmulator& screen) {
  return RowHas(screen, 22, "Any key = exit, <ESC> = pause, or wait for timeout....") &&
         screen.CellText(3, 2) == "╔" && RowHas(screen, 3, "VEXTINT.EXE(c)") && screen.CellText(1, 1) == "▓";
}

// The credits' wait paused by Esc, until the next key.
bool ShowsPausedCredits(const testsupport::TerminalEmulator& screen) {
  return RowHas(screen, 22, "Any key = exit") && !RowHas(screen, 22, "<ESC>");
}

// The run as on Linux, screen for screen: the banner, the display of the
// last record held for two seconds (the same golden screen as the Linux
// build's, in the console's colours), the credits, and the same files.
TEST(EndToEndWindows, ShowsTheSameScreensAndWritesTheSameFilesAsTheLinuxBuild) {
  SampleHost host({"--records", std::to_string(Records), "--drive", "C", "--fragment", "100"});
  const std::string before = ReadFile(host.UserFile());
  ProgramRun run(WindowsRun(host));

  ASSERT_TRUE(run.WaitFor(ShowsBanner)) << "no banner:\n" << run.Picture();
  EXPECT_EQ(run.Screen().AttributeAt(40, 4), 0x1F);

  const auto showsLastRecord = [](const testsupport::TerminalEmulator& screen) {
    return RowHas(screen, 8, "Changing Record: " + std::to_string(Records - 1)) && RowHas(screen, 16, "New Colors: ") &&
           RowHas(screen, 19, "0  1  2  3  4  5  6  7  8  9     0  1  2  3  4  5  6  7  8  9");
  };
  ASSERT_TRUE(run.WaitFor(showsLastRecord)) << "no display of the last record:\n" << run.Picture();
  // Wine redraws the console on the terminal in its own time, so the last
  // number can stand before the rest of its screen has come. The display
  // is held for two seconds: within them it must become the golden screen,
  // and the faults are those of its last state before the credits.
  std::string faults = "the display of the last record gone before it was compared";
  run.WaitFor(
      [&](const testsupport::TerminalEmulator& screen) {
        if (!showsLastRecord(screen)) return ShowsCreditsBox(screen);
        faults = GoldenScreenFaults(screen, GoldenDir / "pass_display.txt");
        return faults.empty();
      },
      LastRecordHold);
  EXPECT_EQ(faults, "") << run.Picture();

  ASSERT_TRUE(run.WaitFor(ShowsCreditsBox)) << "no credits box:\n" << run.Picture();
  run.Type("x");
  ASSERT_EQ(run.ExitCode(), 0) << run.Picture();
  // What the run did stays on the console once it is given back.
  EXPECT_EQ(LastWordsFaults(run.Screen(), 1,
                            {DoneLine(host, Records, ", with the trailing fragment of 100 bytes that was not copied")}),
            "");
  EXPECT_TRUE(run.Screen().CursorVisible());

  EXPECT_TRUE(ReadFile(host.UserFile()) == WithFirstRecordsColours(before))
      << "USER.LST is not the old file with the first record's colours in every record";
  EXPECT_TRUE(ReadFile(host.UserDirectory() / "USER.BAK") == before);
  EXPECT_EQ(testsupport::EntriesOf(host.UserDirectory()), (std::vector<std::string>{"USER.BAK", "USER.LST"}));
}

// The console cannot blink, and would show the blink bit as a bright
// background, on which a digit of that bright colour is not seen. So the
// program blinks the cell itself while it waits, here in the last
// record's two seconds: all blinking cells together, on their background
// without intensity, the foreground shown and then in the background's
// colour; every other cell stays as drawn.
TEST(EndToEndWindows, BlinkingCellsBlinkWhileTheProgramWaits) {
  SampleHost host({"--records", "3", "--drive", "C"});
  const std::string userFile = ReadFile(host.UserFile());
  std::vector<std::size_t> blinking;
  std::vector<std::size_t> steady;
  for (std::size_t slot = 0; slot < 20; ++slot)
    ((static_cast<std::uint8_t>(userFile[ColoursOffset + slot]) & BlinkBit) != 0 ? blinking : steady).push_back(slot);
  ASSERT_FALSE(blinking.empty()) << "the sample's new colours have no blinking one";
  ASSERT_FALSE(steady.empty());
  const auto phaseShown = [&](const testsupport::TerminalEmulator& screen,
                              std::uint8_t (*phase)(std::uint8_t)) {
    for (const std::size_t slot : blinking) {
      const auto drawn = static_cast<std::uint8_t>(userFile[ColoursOffset + slot]);
      if (ConsoleAttributeAt(screen, SwatchColumnOf(slot), NewColoursRow) != phase(drawn)) return false;
    }
    for (const std::size_t slot : steady)
      if (ConsoleAttributeAt(screen, SwatchColumnOf(slot), NewColoursRow) !=
          static_cast<std::uint8_t>(userFile[ColoursOffset + slot]))
        return false;
    return true;
  };
  ProgramRun run(WindowsRun(host));
  ASSERT_TRUE(run.WaitForText(8, "Changing Record: 2")) << run.Picture();
  EXPECT_TRUE(run.WaitFor([&](const auto& screen) { return phaseShown(screen, BlinkOff); }, 5s))
      << "no blinking cell turned off:\n" << run.Picture();
  EXPECT_TRUE(run.WaitFor([&](const auto& screen) { return phaseShown(screen, BlinkOn); }, 5s))
      << "no blinking cell turned on again:\n" << run.Picture();
  ASSERT_TRUE(run.WaitFor(ShowsCreditsBox)) << run.Picture();
  run.Type("x");
  EXPECT_EQ(run.ExitCode(), 0) << run.Picture();
}

// Wine gives Esc no character; the console device reads it as 27 all the
// same, which pauses the credits' wait until the next key.
TEST(EndToEndWindows, EscPausesTheWaitUntilTheNextKey) {
  SampleHost host({"--records", "3", "--drive", "C"});
  ProgramRun run(WindowsRun(host));
  ASSERT_TRUE(run.WaitFor(ShowsCreditsBox)) << run.Picture();
  run.Type("\x1b");
  ASSERT_TRUE(run.WaitFor(ShowsPausedCredits)) << "no pause prompt:\n" << run.Picture();
  run.Type("y");
  EXPECT_EQ(run.ExitCode(), 0);
  EXPECT_EQ(LastWordsFaults(run.Screen(), 1, {DoneLine(host, 3)}), "");
}

TEST(EndToEndWindows, MissingUserFileShowsItsMessageThenClearsTheScreen) {
  SampleHost host({"--drive", "C"});
  std::filesystem::remove(host.UserFile());
  ProgramRun run(WindowsRun(host));
  ASSERT_TRUE(run.WaitForText(8, "Unable to access USER.LST!")) << run.Picture();
  EXPECT_EQ(ConsoleAttributeAt(run.Screen(), 1, 8), WhiteOnBlack);
  EXPECT_EQ(run.ExitCode(), ExitReportedFailure);
  // Why, once the console is given back, as on Linux.
  EXPECT_EQ(LastWordsFaults(run.Screen(), 1,
                            {"Unable to access USER.LST! (" + WindowsPathOf(host.UserFile()) + ": File not found)"}),
            "");
  EXPECT_TRUE(run.Screen().CursorVisible());
  EXPECT_TRUE(testsupport::EntriesOf(host.UserDirectory()).empty());
}

// vextint.exe started with no terminal at all, as from a service or a
// batch job: Wine gives it no console. Its standard output and error go
// to files in `outputs`; its exit code, or -1.
int RunWithoutConsole(const RunOptions& options, const std::filesystem::path& outputs) {
  std::string command;
  for (const auto& [name, value] : options.environment) command += name + "='" + value + "' ";
  for (const std::vector<std::string>* words : {&options.command, &options.arguments})
    for (const std::string& word : *words) command += "'" + word + "' ";
  command += "</dev/null >'" + (outputs / "stdout.txt").string() + "' 2>'" + (outputs / "stderr.txt").string() + "'";
  const int status = std::system(command.c_str());
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Without a console the program runs headless, and its messages reach
// standard error as plain lines, ended as Windows ends them, with why:
// the file as Windows names it (drive C: mapped to the host's root
// through Wine's Z:) and the system's own words.
TEST(EndToEndWindows, WithoutAConsoleRunsHeadlessAndWritesItsMessagesToStandardError) {
  SampleHost host({"--drive", "C"});
  std::filesystem::remove(host.StatusFile());
  EXPECT_EQ(RunWithoutConsole(WindowsRun(host), host.Root()), ExitReportedFailure);
  const std::string line = ReadFile(host.Root() / "stderr.txt");
  const std::string start = "Unable to access STATUS.DAT! (" + WindowsPathOf(host.StatusFile()) + ": ";
  EXPECT_EQ(line.substr(0, start.size()), start) << line;
  EXPECT_GT(line.size(), start.size() + 3) << "no reason: " << line;
  EXPECT_TRUE(line.ends_with(")\r\n")) << line;
  EXPECT_EQ(ReadFile(host.Root() / "stdout.txt"), "");
}

// Help as Windows users ask for it, /? above all, with the drive setting
// as the Command Prompt takes it.
TEST(EndToEndWindows, HelpComesForEveryWayOfAskingAndShowsTheWindowsSetting) {
  testsupport::TempDir outputs;
  RunOptions help = WindowsProgram();
  std::string shown;
  for (const char* request : {"--help", "-h", "/?", "-?"}) {
    SCOPED_TRACE(request);
    help.arguments = {request};
    EXPECT_EQ(RunWithoutConsole(help, outputs.Path()), 0);
    EXPECT_EQ(ReadFile(outputs.Path() / "stderr.txt"), "");
    const std::string said = ReadFile(outputs.Path() / "stdout.txt");
    if (shown.empty()) shown = said;
    EXPECT_EQ(said, shown);
  }
  EXPECT_TRUE(shown.starts_with("Usage: vextint DIR\r\n       vextint --check DIR\r\n       vextint [--check] --undo DIR\r\n"
                                "       vextint --help | -h | /? | -? | --version\r\n"))
      << shown;
  EXPECT_NE(shown.find("\r\n  set VEXTINT_DRIVE_C=D:\\DOSBOX\\C\r\n"), std::string::npos) << shown;
  EXPECT_TRUE(shown.ends_with("\r\nReport bugs to whoever gave you this copy (for a package, its maintainer),\r\n"
                              "with what vextint --check DIR says and the run's message on standard error.\r\n"))
      << shown;
  EXPECT_EQ(shown.find("/srv/bbs"), std::string::npos) << shown;
}

// A directory with a blank in its name is two parameters on Windows too;
// the usage lines' log says how to name it in the Command Prompt's words.
TEST(EndToEndWindows, TheUsageLinesSayHowANameWithABlankIsGivenOnWindows) {
  testsupport::TempDir outputs;
  RunOptions usage = WindowsProgram();
  usage.arguments = {"C:\\MY HOST"};
  EXPECT_EQ(RunWithoutConsole(usage, outputs.Path()), ExitReportedFailure);
  const std::string said = ReadFile(outputs.Path() / "stderr.txt");
  EXPECT_TRUE(said.ends_with(
      "Usage: vextint DIR, where DIR is the directory that holds STATUS.DAT (2 parameters were given: \"C:\\MY\" "
      "\"HOST\"); the command line is cut at blanks, so for a directory whose name holds one, map a drive to it "
      "(set VEXTINT_DRIVE_X=D:\\MY HOST, then vextint X:\\) or run \"vextint .\" in it. Names are never cut short; "
      "one longer than 255 characters is refused.\r\n"))
      << said;
}

// The parameter as Windows holds it, in UTF-16, put into code page 437:
// the host's Ö is its own character there. A character that code page
// 437 lacks is refused before anything is opened, never taken as the
// likeness the system's code page would make of it (Ā as A).
TEST(EndToEndWindows, AParameterIsTakenInCodePage437AndACharacterItLacksIsRefused) {
  SampleHost host({"--drive", "C"});
  for (const char* name : {"H\u00D6ST", "HAST"})
    std::filesystem::create_directory_symlink(host.Root() / "HOST", host.Root() / name);
  testsupport::TempDir outputs;
  RunOptions check = WindowsRun(host, {"--check"});
  check.environment.emplace_back("LANG", "C.UTF-8");
  check.arguments.back() = WindowsPathOf(host.Root() / "H\u00D6ST");
  EXPECT_EQ(RunWithoutConsole(check, outputs.Path()), 0) << ReadFile(outputs.Path() / "stdout.txt");
  EXPECT_TRUE(ReadFile(outputs.Path() / "stdout.txt").ends_with("A run would go ahead.\r\n"));
  for (const auto& [name, lacking] : {std::pair{"H\u20ACST", "U+20AC"}, std::pair{"H\u0100ST", "U+0100"}}) {
    SCOPED_TRACE(lacking);
    check.arguments.back() = WindowsPathOf(host.Root() / name);
    EXPECT_EQ(RunWithoutConsole(check, outputs.Path()), ExitReportedFailure);
    EXPECT_EQ(ReadFile(outputs.Path() / "stderr.txt"),
              "Unable to take the parameter \"" + WindowsPathOf(host.Root()) + "\\H?ST\": " + lacking +
                  " has no character in code page 437, in which the host names its files\r\n");
    EXPECT_EQ(ReadFile(outputs.Path() / "stdout.txt"), "");
  }
}

// Without a setting C: is the machine's own drive. A host's name whose
// folder is not there is most often one on an emulator's drive, and the
// message says which setting that needs; a STATUS.DAT missing from a
// folder that is there (the prefix's C:\WINDOWS) is plainly missing, and
// the message says only that.
TEST(EndToEndWindows, ANameNotFoundOnTheMachinesOwnDriveHintsAtAnEmulatorsDriveOnlyWhereItsFolderIsNotThere) {
  struct Case {
    const char* parameter;
    const char* reasonEnd;
  };
  const Case cases[] = {
      {"C:\\VEXTINT-NO-HOST", "; if C: is an emulator's drive, set VEXTINT_DRIVE_C to the folder that holds it)\r\n"},
      {"C:\\WINDOWS", ": File not found)\r\n"},
  };
  testsupport::TempDir outputs;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.parameter);
    RunOptions run = WindowsProgram();
    run.arguments = {c.parameter};
    EXPECT_EQ(RunWithoutConsole(run, outputs.Path()), ExitReportedFailure);
    const std::string said = ReadFile(outputs.Path() / "stderr.txt");
    EXPECT_TRUE(said.starts_with("Unable to access STATUS.DAT! (" + std::string(c.parameter) + "\\STATUS.DAT: "))
        << said;
    EXPECT_TRUE(said.ends_with(c.reasonEnd)) << said;
    EXPECT_EQ(std::count(said.begin(), said.end(), '\n'), 1) << said;
  }
}

// A file's owner, group and mode bits, as "uid:gid mode" in octal.
std::string OwnerAndModeOf(const std::filesystem::path& path) {
  struct stat status {};
  if (stat(path.c_str(), &status) != 0) return "<missing>";
  char mode[8];
  std::snprintf(mode, sizeof mode, "%o", status.st_mode & 07777);
  return std::to_string(status.st_uid) + ":" + std::to_string(status.st_gid) + " " + mode;
}

// A run with its standard streams on files, no console, started at once:
// its exit code and both streams once it has ended.
struct HeadlessRun {
  HeadlessRun(RunOptions options, const std::filesystem::path& outputs) : outputs_(outputs) {
    options.redirectOutputTo = (outputs / "stdout.txt").string();
    options.redirectErrorsTo = (outputs / "stderr.txt").string();
    run_.emplace(options);
  }
  std::optional<int> ExitCode(std::chrono::milliseconds timeout = Patience) { return run_->ExitCode(timeout); }
  std::string Output() const { return ReadFile(outputs_ / "stdout.txt"); }
  std::string Errors() const { return ReadFile(outputs_ / "stderr.txt"); }

 private:
  std::filesystem::path outputs_;
  std::optional<ProgramRun> run_;
};

// The last line of a text of lines ended by CR LF, without its end.
std::string LastLineOf(const std::string& text) {
  if (text.size() < 2) return text;
  const std::size_t start = text.rfind('\n', text.size() - 2);
  return text.substr(start == std::string::npos ? 0 : start + 1, text.size() - (start == std::string::npos ? 0 : start + 1) - 2);
}

// Wine keeps a file's security as its Unix mode, and turns the DACL's
// entry for the account running the program into the same bits for the
// file's owner and its group. The new USER.LST gets USER.LST's DACL
// without the right to execute: its owner what USER.LST's owner had, the
// group the same (more than it had where that was less), others what
// they had, and nobody execution, where Wine would have made a file of
// mode 600 one of 770. The runs go side by side, as each holds its
// screens for seconds.
TEST(EndToEndWindows, TheNewUserFileGivesTheGroupWhatTheOwnerHasAndNobodyTheRightToRunIt) {
  struct Case {
    std::filesystem::perms mode;
    std::string old;  // the mode as OwnerAndModeOf gives it
    const char* made;
  };
  const auto mode = [](unsigned bits) { return static_cast<std::filesystem::perms>(bits); };
  const Case cases[] = {{mode(0600), "600", "0:0 660"}, {mode(0640), "640", "0:0 660"},
                        {mode(0644), "644", "0:0 664"}, {mode(0604), "604", "0:0 664"},
                        {mode(0400), "400", "0:0 440"}, {mode(0700), "700", "0:0 660"}};
  std::vector<std::unique_ptr<SampleHost>> hosts;
  std::vector<std::unique_ptr<testsupport::TempDir>> outputs;
  std::vector<std::unique_ptr<HeadlessRun>> runs;
  for (const Case& c : cases) {
    hosts.push_back(std::make_unique<SampleHost>(std::vector<std::string>{"--drive", "C"}));
    std::filesystem::permissions(hosts.back()->UserFile(), c.mode);
    outputs.push_back(std::make_unique<testsupport::TempDir>());
    runs.push_back(std::make_unique<HeadlessRun>(WindowsRun(*hosts.back()), outputs.back()->Path()));
  }
  for (std::size_t i = 0; i < runs.size(); ++i) {
    SCOPED_TRACE(cases[i].old);
    EXPECT_EQ(runs[i]->ExitCode(), 0) << runs[i]->Errors();
    const std::string old = OwnerAndModeOf(hosts[i]->UserDirectory() / "USER.BAK");
    EXPECT_TRUE(runs[i]->Errors().starts_with("Done: ")) << runs[i]->Errors();
    EXPECT_EQ(OwnerAndModeOf(hosts[i]->UserFile()), cases[i].made);
    EXPECT_EQ(old, "0:0 " + cases[i].old);
  }
}

// vextint.exe run under Wine by another account than the test's, which
// takes a Wine prefix of that account's own: the program, cmake/wine-run
// and the prefix in a folder the account owns and every account may
// reach (the build tree may be in root's home).
class WineOfAccount {
 public:
  explicit WineOfAccount(const testsupport::TestAccount& account) : account_(account) {
    const std::filesystem::path source = std::filesystem::path(Setting("VEXTINT_WINE_RUN"));
    std::filesystem::copy_file(source, dir_.Path() / "wine-run");
    std::filesystem::copy_file(Setting("VEXTINT_WINDOWS_BUILD_DIR") + "/vextint.exe", dir_.Path() / "vextint.exe");
    std::filesystem::permissions(dir_.Path(), static_cast<std::filesystem::perms>(0755));
    for (const char* name : {"", "wine-run", "vextint.exe"})
      EXPECT_EQ(chown((dir_.Path() / name).c_str(), account.user, account.groups.front()), 0);
  }

  RunOptions Run(const SampleHost& host, const std::vector<std::string>& before = {}) const {
    RunOptions options = WindowsRun(host, before);
    options.command = {(dir_.Path() / "wine-run").string(), (dir_.Path() / "prefix").string(),
                       (dir_.Path() / "vextint.exe").string()};
    options.environment.emplace_back("HOME", dir_.Path().string());
    options.account = account_;
    return options;
  }

 private:
  testsupport::TempDir dir_;
  testsupport::TestAccount account_;
};

// Run by an account that does not own USER.LST, the new file would be
// that account's under Wine, whatever owner it is given, and the owner's
// account would lose its access to USER.LST: so the run reads the owner
// back, removes NEWUSER.LST and stops before a record, with what to do.
// The check foresees it with the same message. Run by root, in the
// build's Wine prefix, and by another account in a prefix of its own.
TEST(EndToEndWindows, ARunByAnAccountThatDoesNotOwnUserLstIsRefusedBeforeAnyNameChanges) {
  if (geteuid() != 0) GTEST_SKIP() << "giving USER.LST to another account, and becoming one, needs root";
  constexpr uid_t HostAccount = 4101, Sysop = 4102;
  constexpr gid_t Users = 4100;
  struct Case {
    const char* name;
    std::optional<testsupport::TestAccount> runner;
  };
  const Case cases[] = {{"root", std::nullopt}, {"another account", testsupport::TestAccount{Sysop, {Users}}}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SampleHost host({"--drive", "C"});
    // The account may reach the host and make files beside USER.LST.
    for (const std::filesystem::path& folder : {host.Root(), host.Root() / "HOST"})
      std::filesystem::permissions(folder, static_cast<std::filesystem::perms>(0755));
    ASSERT_EQ(chown(host.UserDirectory().c_str(), HostAccount, Users), 0);
    std::filesystem::permissions(host.UserDirectory(), static_cast<std::filesystem::perms>(0770));
    ASSERT_EQ(chown(host.UserFile().c_str(), HostAccount, Users), 0);
    std::filesystem::permissions(host.UserFile(), static_cast<std::filesystem::perms>(0660));
    const FileStates before = StatesUnder(host.UserDirectory());
    const std::optional<WineOfAccount> wine =
        c.runner ? std::optional<WineOfAccount>(std::in_place, *c.runner) : std::nullopt;
    const auto options = [&](const std::vector<std::string>& before) {
      return wine ? wine->Run(host, before) : WindowsRun(host, before);
    };
    const std::string refusal = "Unable to create NEWUSER.LST! (" + WindowsPathOf(host.UserDirectory()) +
                                "\\NEWUSER.LST: cannot be given the owner S-1-5-7 of the file it is made from, only " +
                                "S-1-5-21-0-0-0-1000; run it as USER.LST's owner, or use the Linux build)";
    testsupport::TempDir outputs;
    if (wine) {
      // The account's first Wine program makes its prefix, in seconds.
      RunOptions version = options({});
      version.arguments = {"--version"};
      ASSERT_EQ(HeadlessRun(version, outputs.Path()).ExitCode(4 * Patience), 0) << ReadFile(outputs.Path() / "stderr.txt");
    }
    HeadlessRun check(options({"--check"}), outputs.Path());
    EXPECT_EQ(check.ExitCode(), ExitReportedFailure) << check.Output() << check.Errors();
    EXPECT_EQ(LastLineOf(check.Output()), "A run would stop: " + refusal) << check.Output() << check.Errors();
    EXPECT_EQ(StatesUnder(host.UserDirectory()), before);

    HeadlessRun run(options({}), outputs.Path());
    EXPECT_EQ(run.ExitCode(), ExitReportedFailure) << run.Errors();
    EXPECT_EQ(LastLineOf(run.Errors()), refusal) << run.Errors();
    EXPECT_EQ(testsupport::EntriesOf(host.UserDirectory()), std::vector<std::string>{"USER.LST"});
    const std::string userFile = host.UserFile().string();
    EXPECT_EQ(StatesUnder(host.UserDirectory())[userFile], before.at(userFile));
    EXPECT_EQ(OwnerAndModeOf(host.UserFile()), "4101:4100 660");
  }
}

// A server's link in the Wine prefix's dosdevices\unc, where Wine looks up
// \\SERVER\SHARE, to a folder whose folders are the shares.
class WineServerLink {
 public:
  explicit WineServerLink(const std::filesystem::path& shares)
      : name_("vextint-e2e-" + std::to_string(getpid())),
        link_(Setting("VEXTINT_WINDOWS_BUILD_DIR") + "/wine-prefix/dosdevices/unc/" + name_) {
    std::filesystem::create_directories(link_.parent_path());
    std::filesystem::create_directory_symlink(shares, link_);
  }
  ~WineServerLink() {
    std::error_code ignored;
    std::filesystem::remove(link_, ignored);
  }
  WineServerLink(const WineServerLink&) = delete;
  WineServerLink& operator=(const WineServerLink&) = delete;

  const std::string& Name() const { return name_; }

 private:
  std::string name_;
  std::filesystem::path link_;
};

// Puts the user directory text into STATUS.DAT's first record, as the
// host keeps it: a length byte, then the text.
void SetUserDirectory(const std::filesystem::path& statusFile, const std::string& directory) {
  constexpr std::size_t UserDirectoryOffset = 814;
  std::string status = ReadFile(statusFile);
  status[UserDirectoryOffset] = static_cast<char>(directory.size());
  status.replace(UserDirectoryOffset + 1, directory.size(), directory);
  testsupport::WriteFile(statusFile.string(), status);
}

// A host on a network share, named as Windows names it in the parameter
// and in STATUS.DAT: the run finds both there, the share of the server,
// where merged separators would have made a path on the current drive.
TEST(EndToEndWindows, AHostOnANetworkShareIsFoundOnTheShare) {
  SampleHost host({"--drive", "C"});
  testsupport::TempDir outputs;
  RunOptions version = WindowsProgram();
  version.arguments = {"--version"};
  ASSERT_EQ(RunWithoutConsole(version, outputs.Path()), 0) << "the Wine prefix is not made";
  const WineServerLink server(host.Root());
  std::string share = "\\\\" + server.Name() + "\\HOST";
  std::transform(share.begin(), share.end(), share.begin(), [](unsigned char c) { return std::toupper(c); });
  SetUserDirectory(host.StatusFile(), share + "\\DATA\\");
  RunOptions check = WindowsProgram();
  const std::string typed = "\\\\" + server.Name() + "\\host";
  check.arguments = {"--check", typed};
  EXPECT_EQ(RunWithoutConsole(check, outputs.Path()), 0);
  const std::string said = ReadFile(outputs.Path() / "stdout.txt");
  // STATUS.DAT as the parameter was typed, its DOS name upper-cased.
  EXPECT_TRUE(said.starts_with("STATUS.DAT: " + typed + "\\STATUS.DAT (" + share + "\\STATUS.DAT)")) << said;
  EXPECT_NE(said.find("\r\nUser directory: " + share + "\\DATA (" + share + "\\DATA\\)"), std::string::npos) << said;
  EXPECT_NE(said.find("\r\nUSER.LST: " + share + "\\DATA\\USER.LST, "), std::string::npos) << said;
  EXPECT_TRUE(said.ends_with("A run would go ahead.\r\n")) << said;
}

// The check under Windows says what it says on Linux, in Windows's
// names and line ends, but for the confinement, which Windows has not,
// and the access, which Windows tells only when it is given; and it
// leaves every file as it was.
TEST(EndToEndWindows, TheCheckSaysWhatARunWouldDoAndChangesNothing) {
  SampleHost host({"--records", "52", "--fragment", "100", "--drive", "C"});
  const std::string userFile = ReadFile(host.UserFile());
  const FileStates before = StatesUnder(host.Root());
  testsupport::TempDir outputs;
  EXPECT_EQ(RunWithoutConsole(WindowsRun(host, {"--check"}), outputs.Path()), 0);
  const std::string data = WindowsPathOf(host.UserDirectory());
  EXPECT_EQ(ReadFile(outputs.Path() / "stdout.txt"),
            "STATUS.DAT: " + WindowsPathOf(host.StatusFile()) +
                " (C:\\HOST\\STATUS.DAT), its first record of 6253 bytes read\r\n"
                "User directory: " + data + " (C:\\HOST\\DATA\\), the first one in STATUS.DAT, whose flag allows no "
                "alternate\r\n"
                "Confinement: none: the Windows build has no such confinement; a run goes on unconfined\r\n"
                "USER.LST: " + data + "\\USER.LST, 52 records and a trailing fragment of 100 bytes, which a run does "
                "not copy (it stays in USER.BAK)\r\n"
                "New colours, the first record's, Black And White:" + ColourNumbersOf(userFile, 0) + "\r\n"
                "New colours, the first record's, ANSI:" + ColourNumbersOf(userFile, 10) + "\r\n"
                "NEWUSER.LST: " + data + "\\NEWUSER.LST, none\r\n"
                "Access: NEWUSER.LST gets the owner, group and DACL of the file it is made from, the group as far "
                "as this account may give it, and no account the right to execute it\r\n"
                "USER.BAK: " + data + "\\USER.BAK, none; a run makes it\r\n"
                "Hold: USER.LST can be held against every other opener, so that no host process can write it "
                "unnoticed during a run\r\n"
                "A run would go ahead.\r\n");
  EXPECT_EQ(ReadFile(outputs.Path() / "stderr.txt"), "");
  EXPECT_EQ(StatesUnder(host.Root()), before);

  std::filesystem::remove(host.UserFile());
  EXPECT_EQ(RunWithoutConsole(WindowsRun(host, {"--check"}), outputs.Path()), ExitReportedFailure);
  const std::string said = ReadFile(outputs.Path() / "stdout.txt");
  const std::string stop = "A run would stop: Unable to access USER.LST! (" + data + "\\USER.LST: ";
  EXPECT_NE(said.find(stop), std::string::npos) << said;
  EXPECT_TRUE(said.ends_with(")\r\n")) << said;
}

// In a console the check also shows the new colours as the pass does,
// each slot's digit in its own colours; a blinking one as a VGA shows it
// with its foreground on, on its background without intensity, as the
// console would otherwise take the blink for a bright background.
TEST(EndToEndWindows, TheCheckShowsTheNewColoursInTheConsole) {
  SampleHost host({"--drive", "C"});
  const std::string userFile = ReadFile(host.UserFile());
  ProgramRun check(WindowsRun(host, {"--check"}));
  ASSERT_EQ(check.ExitCode(), 0) << check.Picture();
  const int swatchRow = SwatchRowOf(check.Screen());
  ASSERT_GT(swatchRow, 0) << check.Picture();
  for (std::size_t slot = 0; slot < 20; ++slot) {
    EXPECT_EQ(ConsoleAttributeAt(check.Screen(), SwatchColumnOf(slot), swatchRow),
              BlinkOn(static_cast<std::uint8_t>(userFile[ColoursOffset + slot])))
        << "slot " << slot << "\n" << check.Picture();
  }
}

// Ctrl-C typed on the terminal reaches the console's handler as the
// break (Wine never gives it as a key). It is typed while the credits'
// wait is paused, which only a key or the break can end, so it meets the
// run at one known place whenever it arrives: the run stops there, with
// the job done and the exit code saying so, and gives the cursor back.
TEST(EndToEndWindows, CtrlCInThePausedCreditsStopsTheRunWithTheJobDone) {
  SampleHost host({"--records", "5", "--drive", "C"});
  const std::string before = ReadFile(host.UserFile());
  ProgramRun run(WindowsRun(host));
  ASSERT_TRUE(run.WaitFor(ShowsCreditsBox)) << run.Picture();
  run.Type("\x1b");
  ASSERT_TRUE(run.WaitFor(ShowsPausedCredits)) << "no pause prompt:\n" << run.Picture();
  run.Type("\x03");
  EXPECT_EQ(run.ExitCode(), 0) << run.Picture();
  // A key would have ended the credits by shrinking them away; the break
  // leaves them standing (its "^C" scrolls out of the prompt's one row).
  EXPECT_EQ(run.Screen().CellText(3, 2), "╔") << run.Picture();
  EXPECT_TRUE(RowHas(run.Screen(), 3, "VEXTINT.EXE(c)")) << run.Picture();
  EXPECT_TRUE(run.Screen().CursorVisible());
  EXPECT_TRUE(ReadFile(host.UserFile()) == WithFirstRecordsColours(before));
  EXPECT_TRUE(ReadFile(host.UserDirectory() / "USER.BAK") == before);
}

// Holding the terminal's output once the whole banner stands (its last
// row drawn, the cursor back under it) stalls Wine's console, and with it
// the run at the first drawing of the pass: by then USER.LST is open and
// NEWUSER.LST made. A second run, in the same Wine
// prefix as every program of one Windows machine, then meets the first
// one's sharing mode on USER.LST.
TEST(EndToEndWindows, SecondRunAtOnceIsRefusedByTheSharingModeAndTheFirstFinishes) {
  SampleHost host({"--records", "200", "--drive", "C"});
  const std::string before = ReadFile(host.UserFile());
  ProgramRun first(WindowsRun(host));
  ASSERT_TRUE(first.WaitFor([](const testsupport::TerminalEmulator& screen) {
    return screen.CellText(80, 6) == "╝" && ConsoleAttributeAt(screen, 80, 25) == WhiteOnBlack &&
           screen.CursorVisible() && screen.CursorRow() == 25 && screen.CursorColumn() == 1;
  })) << first.Picture();
  first.Session().HoldOutput();
  const std::filesystem::path newUserFile = host.UserDirectory() / "NEWUSER.LST";
  ASSERT_TRUE(first.Session().PumpUntil([&] { return std::filesystem::exists(newUserFile); }, Patience))
      << "the held run stalled before the pass";

  ProgramRun second(WindowsRun(host));
  EXPECT_TRUE(second.WaitForText(8, "Unable to access USER.LST!")) << second.Picture();
  EXPECT_EQ(second.ExitCode(), ExitReportedFailure);
  EXPECT_TRUE(ReadFile(host.UserFile()) == before) << "USER.LST changed while the first run held it";
  // A check or an undo meanwhile meets the same sharing mode, and says so.
  testsupport::TempDir outputs;
  EXPECT_EQ(RunWithoutConsole(WindowsRun(host, {"--check"}), outputs.Path()), ExitReportedFailure);
  EXPECT_TRUE(ReadFile(outputs.Path() / "stdout.txt")
                  .ends_with("A run would stop: Unable to access USER.LST! (" + WindowsPathOf(host.UserFile()) +
                             ": held by another process)\r\n"))
      << ReadFile(outputs.Path() / "stdout.txt");
  EXPECT_EQ(RunWithoutConsole(WindowsRun(host, {"--undo"}), outputs.Path()), ExitReportedFailure);
  EXPECT_TRUE(ReadFile(outputs.Path() / "stdout.txt")
                  .ends_with("Nothing undone: Unable to access USER.LST! (" + WindowsPathOf(host.UserFile()) +
                             ": held by another process)\r\n"))
      << ReadFile(outputs.Path() / "stdout.txt");

  first.Session().ReleaseOutput();
  ASSERT_TRUE(first.WaitFor(ShowsCreditsBox)) << first.Picture();
  first.Type("x");
  EXPECT_EQ(first.ExitCode(), 0);
  EXPECT_TRUE(ReadFile(host.UserFile()) == WithFirstRecordsColours(before));
  EXPECT_TRUE(ReadFile(host.UserDirectory() / "USER.BAK") == before);
}

// The undo after a run, as on Linux but that Windows cannot exchange two
// names: USER.BAK is renamed over USER.LST in one step, the run's file
// kept under NEWUSER.LST meanwhile. The look first changes nothing; once
// the host has written USER.LST the undo changes nothing either and says
// how many records differ; on the run's own file it gives back the file
// from before the run, byte for byte.
TEST(EndToEndWindows, TheUndoGivesBackTheFileFromBeforeTheRunAndChangesNothingAfterAHostWrite) {
  SampleHost host({"--records", "52", "--fragment", "100", "--drive", "C"});
  const std::string before = ReadFile(host.UserFile());
  {
    ProgramRun run(WindowsRun(host));
    ASSERT_TRUE(run.WaitFor(ShowsCreditsBox)) << run.Picture();
    run.Type("x");
    ASSERT_EQ(run.ExitCode(), 0) << run.Picture();
  }
  const std::string runs = ReadFile(host.UserFile());
  ASSERT_TRUE(runs == WithFirstRecordsColours(before));
  testsupport::TempDir outputs;
  const auto lastLine = [&] {
    const std::string said = ReadFile(outputs.Path() / "stdout.txt");
    const std::size_t start = said.rfind('\n', said.size() - 2) + 1;
    return said.substr(start, said.size() - start);
  };

  const FileStates afterRun = StatesUnder(host.Root());
  EXPECT_EQ(RunWithoutConsole(WindowsRun(host, {"--check", "--undo"}), outputs.Path()), 0);
  EXPECT_EQ(lastLine(), "An undo would go ahead: USER.BAK would take USER.LST's place in one step, and USER.LST's "
                        "file the name USER.BAK.\r\n");
  EXPECT_EQ(StatesUnder(host.Root()), afterRun);

  std::string written = runs;
  written[3 * UserRecordSize + 7] ^= 0x20;
  testsupport::WriteFile(host.UserFile().string(), written);
  const FileStates afterWrite = StatesUnder(host.Root());
  EXPECT_EQ(RunWithoutConsole(WindowsRun(host, {"--undo"}), outputs.Path()), ExitReportedFailure);
  EXPECT_EQ(lastLine(), "Nothing undone: USER.LST is not what a run makes of USER.BAK (1 record of USER.LST differs "
                        "from USER.BAK's beyond the colours)\r\n");
  EXPECT_EQ(StatesUnder(host.Root()), afterWrite);

  testsupport::WriteFile(host.UserFile().string(), runs);
  EXPECT_EQ(RunWithoutConsole(WindowsRun(host, {"--undo"}), outputs.Path()), 0);
  const std::string data = WindowsPathOf(host.UserDirectory());
  EXPECT_EQ(lastLine(), "Done: USER.BAK renamed over USER.LST in one step, as two names cannot be exchanged here; " +
                            data + "\\USER.LST is the previous user file again, " + data +
                            "\\USER.BAK the file the run made\r\n");
  EXPECT_EQ(ReadFile(outputs.Path() / "stderr.txt"), "");
  EXPECT_TRUE(ReadFile(host.UserFile()) == before) << "USER.LST is not the file from before the run";
  EXPECT_TRUE(ReadFile(host.UserDirectory() / "USER.BAK") == runs) << "USER.BAK is not the run's file";
  EXPECT_EQ(testsupport::EntriesOf(host.UserDirectory()), (std::vector<std::string>{"USER.BAK", "USER.LST"}));
}

}  // namespace
}  // namespace e2e
