#pragma once
// What the end-to-end tests share: a sample host in a fresh temporary
// directory, made by our own tool, and one run of the real program in a
// pseudo-terminal whose output a real terminal emulator shows.

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "pty_session.h"
#include "support/temp_dir.h"
#include "support/terminal_emulator.h"

namespace e2e {

using namespace std::chrono_literals;

// Long enough for a sanitizer build on a loaded machine; a passing test
// never waits for it.
inline constexpr std::chrono::milliseconds Patience = 30s;

inline constexpr std::size_t UserRecordSize = 585;
inline constexpr std::size_t ColoursOffset = 549;
inline constexpr std::size_t ColourBytes = 20;

using testsupport::ReadFile;

// A host made by make_sample_host with the given options, removed with
// everything in it at the end.
class SampleHost {
 public:
  explicit SampleHost(const std::vector<std::string>& toolOptions = {});

  const std::filesystem::path& Root() const { return directory_.Path(); }
  // The parameter to give the program: the directory of STATUS.DAT.
  const std::string& Parameter() const { return parameter_; }
  // The drive setting the program needs for a host made with --drive.
  const std::vector<std::pair<std::string, std::string>>& Environment() const {
    return environment_;
  }
  // The directory the sample's USER.LST stands in.
  const std::filesystem::path& UserDirectory() const { return userDirectory_; }
  std::filesystem::path UserFile() const { return userDirectory_ / "USER.LST"; }
  std::filesystem::path StatusFile() const { return userDirectory_.parent_path() / "STATUS.DAT"; }

 private:
  testsupport::TempDir directory_;
  std::string parameter_;
  std::vector<std::pair<std::string, std::string>> environment_;
  std::filesystem::path userDirectory_;
};

// A run of the program with the arguments, in the host's drive setting
// when a host is given, on the fast clock when asked for and this build
// can have it.
RunOptions OptionsWith(std::vector<std::string> arguments, const SampleHost* host = nullptr,
                       bool fastClock = false);

// Every entry under a directory and the directory itself, by path, with
// all that a change to it would alter: its kind and mode, inode, links,
// size, bytes, and its modification and change times to the nanosecond.
// Access times are left out: reading is no change.
using FileStates = std::map<std::string, std::string>;
FileStates StatesUnder(const std::filesystem::path& root);

// Ten colours of the user file's first record from the slot's offset (0
// for the monochrome set, 10 for the ANSI one), as the check says them:
// each number after a blank.
std::string ColourNumbersOf(const std::string& userFile, std::size_t slotOffset);
// The row on which the check showed its swatch row, or 0.
int SwatchRowOf(const testsupport::TerminalEmulator& screen);

// The user file as a correct run leaves it: every whole record with the
// first record's twenty colour bytes, every other byte as it was, and no
// trailing fragment.
std::string WithFirstRecordsColours(const std::string& userFile);

// One run of the program, started at construction.
class ProgramRun {
 public:
  explicit ProgramRun(const RunOptions& options);

  testsupport::TerminalEmulator& Screen() { return screen_; }
  PtySession& Session() { return session_; }
  void Type(std::string_view keys) { session_.Send(keys); }

  // Waits until what the terminal shows satisfies the check.
  bool WaitFor(const std::function<bool(const testsupport::TerminalEmulator&)>& check,
               std::chrono::milliseconds timeout = Patience);
  bool WaitForText(int row, std::string_view text, std::chrono::milliseconds timeout = Patience);
  std::optional<int> ExitCode(std::chrono::milliseconds timeout = Patience) {
    return session_.WaitExit(timeout);
  }
  // Every row, for a failure message.
  std::string Picture() const { return screen_.DumpText(); }

 private:
  testsupport::TerminalEmulator screen_;
  PtySession session_;
};

bool RowHas(const testsupport::TerminalEmulator& screen, int row, std::string_view text);

// The twenty colour bytes of a record of the user file.
std::string ColoursOfRecord(const std::string& userFile, std::size_t record);
// What is wrong with the swatch row on the given screen row: each slot's
// digit in the slot's own colours, under "Black And White" (columns 1 to
// 28) and under "ANSI" (34 to 61), the blanks between in light grey.
// Empty when nothing is.
std::string SwatchRowFaults(const testsupport::TerminalEmulator& screen, int row, const std::string& colours);

// strace, where it is installed and may trace a process here.
std::optional<std::string> UsableStrace();
// Options that run the program under strace with the given arguments
// before the program's: strace's own output to `trace`, the sanitizer
// build's leak check (which cannot run under a tracer) off.
RunOptions UnderStrace(RunOptions options, const std::string& strace, const std::vector<std::string>& straceArguments,
                       const std::filesystem::path& trace);
bool ScreenIsBlank(const testsupport::TerminalEmulator& screen);

// What is wrong with the lines that a run wrote on the terminal after it
// gave it back, from the start of the row `first` on: each line as an
// 80-column terminal wraps it, plain (in the terminal's default colours),
// and nothing below the last. Empty when they stand so.
std::string LastWordsFaults(const testsupport::TerminalEmulator& screen, int first,
                            const std::vector<std::string>& lines);

// After the program has ended, writes as a shell would (from column 79,
// no colours of its own) and tells what is wrong with the terminal the
// program gave back: empty when the cursor is visible, the text wraps
// past column 80 and it comes out in the terminal's default colours.
std::string TerminalGivenBackFaults(testsupport::TerminalEmulator& screen);

}  // namespace e2e
