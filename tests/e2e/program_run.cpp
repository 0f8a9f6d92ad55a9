#include "program_run.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <stdexcept>

#include "support/emulator.h"

namespace e2e {

namespace {

// Runs the tool and gives its standard output.
std::string RunTool(const std::vector<std::string>& arguments) {
  std::string command = testsupport::ProgramCommandLine(ToolPath("make_sample_host"));
  for (const std::string& argument : arguments) command += " " + testsupport::ShellQuoted(argument);
  FILE* pipe = popen(command.c_str(), "r");
  if (pipe == nullptr) throw std::runtime_error("cannot start " + command);
  std::string output;
  char buffer[512];
  while (std::fgets(buffer, sizeof buffer, pipe) != nullptr) output += buffer;
  if (pclose(pipe) != 0) throw std::runtime_error(command + " failed");
  return output;
}

std::vector<std::string> Lines(const std::string& output) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  for (std::size_t end; (end = output.find('\n', start)) != std::string::npos; start = end + 1)
    lines.push_back(output.substr(start, end - start));
  return lines;
}

std::string Nanoseconds(const timespec& time) {
  return std::to_string(time.tv_sec) + "." + std::to_string(time.tv_nsec);
}

bool Has(const std::vector<std::string>& options, std::string_view option) {
  return std::find(options.begin(), options.end(), option) != options.end();
}

}  // namespace

SampleHost::SampleHost(const std::vector<std::string>& toolOptions) {
  std::vector<std::string> arguments = toolOptions;
  arguments.push_back(Root().string());
  // The tool prints the parameter last, after the drive setting if any.
  const std::vector<std::string> printed = Lines(RunTool(arguments));
  if (printed.empty()) throw std::runtime_error("make_sample_host printed nothing");
  parameter_ = printed.back();
  if (printed.size() == 2) {
    const std::size_t equals = printed[0].find('=');
    environment_.emplace_back(printed[0].substr(0, equals), printed[0].substr(equals + 1));
  }
  const std::filesystem::path hostRoot = Has(toolOptions, "--drive") ? Root() / "HOST" : Root();
  userDirectory_ = hostRoot / (Has(toolOptions, "--alternate") ? "ALTDATA" : "DATA");
}

RunOptions OptionsWith(std::vector<std::string> arguments, const SampleHost* host,
                       bool fastClock) {
  RunOptions options;
  options.arguments = std::move(arguments);
  if (host != nullptr) options.environment = host->Environment();
  options.fastClock = fastClock && FastClockAvailable();
  return options;
}

FileStates StatesUnder(const std::filesystem::path& root) {
  FileStates states;
  std::vector<std::filesystem::path> paths{root};
  for (const auto& entry : std::filesystem::recursive_directory_iterator(root)) paths.push_back(entry.path());
  for (const std::filesystem::path& path : paths) {
    struct stat status {};
    if (lstat(path.c_str(), &status) != 0) {
      states[path.string()] = "<gone>";
      continue;
    }
    std::string text = std::to_string(status.st_mode) + " ino " + std::to_string(status.st_ino) + " links " +
                       std::to_string(status.st_nlink) + " size " + std::to_string(status.st_size) + " mtime " +
                       Nanoseconds(status.st_mtim) + " ctime " + Nanoseconds(status.st_ctim);
    if (S_ISREG(status.st_mode)) text += " bytes #" + std::to_string(std::hash<std::string>{}(ReadFile(path)));
    states[path.string()] = text;
  }
  return states;
}

std::string ColourNumbersOf(const std::string& userFile, std::size_t slotOffset) {
  std::string text;
  for (std::size_t slot = slotOffset; slot < slotOffset + 10; ++slot)
    text += " " + std::to_string(static_cast<unsigned char>(userFile[ColoursOffset + slot]));
  return text;
}

int SwatchRowOf(const testsupport::TerminalEmulator& screen) {
  for (int row = 1; row <= screen.Rows(); ++row)
    if (RowHas(screen, row, "0  1  2  3  4  5  6  7  8  9     0  1  2  3  4  5  6  7  8  9")) return row;
  return 0;
}

std::string WithFirstRecordsColours(const std::string& userFile) {
  std::string changed = userFile.substr(0, userFile.size() / UserRecordSize * UserRecordSize);
  for (std::size_t record = UserRecordSize; record < changed.size(); record += UserRecordSize)
    changed.replace(record + ColoursOffset, ColourBytes, userFile, ColoursOffset, ColourBytes);
  return changed;
}

ProgramRun::ProgramRun(const RunOptions& options)
    : session_(options, [this](std::string_view output) { screen_.Feed(output); }) {}

bool ProgramRun::WaitFor(const std::function<bool(const testsupport::TerminalEmulator&)>& check,
                         std::chrono::milliseconds timeout) {
  return session_.PumpUntil([&] { return check(screen_); }, timeout);
}

bool ProgramRun::WaitForText(int row, std::string_view text, std::chrono::milliseconds timeout) {
  return WaitFor(
      [&](const testsupport::TerminalEmulator& screen) { return RowHas(screen, row, text); },
      timeout);
}

bool RowHas(const testsupport::TerminalEmulator& screen, int row, std::string_view text) {
  return screen.RowText(row).find(text) != std::string::npos;
}

std::string ColoursOfRecord(const std::string& userFile, std::size_t record) {
  return userFile.substr(record * UserRecordSize + ColoursOffset, ColourBytes);
}

std::string SwatchRowFaults(const testsupport::TerminalEmulator& screen, int row, const std::string& colours) {
  constexpr std::uint8_t LightGreyOnBlack = 0x07;
  std::string faults;
  for (int slot = 0; slot < 20; ++slot) {
    const int column = slot < 10 ? 1 + 3 * slot : 34 + 3 * (slot - 10);
    const std::string digit(1, static_cast<char>('0' + slot % 10));
    const auto wanted = static_cast<std::uint8_t>(colours[static_cast<std::size_t>(slot)]);
    if (screen.CellText(column, row) != digit || screen.AttributeAt(column, row) != wanted)
      faults += "slot " + std::to_string(slot) + " at column " + std::to_string(column) + "; ";
    if (screen.AttributeAt(column + 1, row) != LightGreyOnBlack)
      faults += "the blank after slot " + std::to_string(slot) + "; ";
  }
  return faults;
}

std::optional<std::string> UsableStrace() {
  for (const char* path : {"/usr/bin/strace", "/bin/strace"}) {
    if (access(path, X_OK) != 0) continue;
    if (std::system((std::string(path) + " -qq -o /dev/null true").c_str()) != 0) return std::nullopt;
    return path;
  }
  return std::nullopt;
}

RunOptions UnderStrace(RunOptions options, const std::string& strace, const std::vector<std::string>& straceArguments,
                       const std::filesystem::path& trace) {
  options.command = {strace, "-qq", "-o", trace.string()};
  options.command.insert(options.command.end(), straceArguments.begin(), straceArguments.end());
  for (const std::string& word : testsupport::ProgramCommand(ProgramPath())) options.command.push_back(word);
  const char* sanitizerOptions = std::getenv("ASAN_OPTIONS");
  const std::string kept = sanitizerOptions != nullptr ? sanitizerOptions : "";
  options.environment.emplace_back("ASAN_OPTIONS", kept + ":detect_leaks=0");
  return options;
}

bool ScreenIsBlank(const testsupport::TerminalEmulator& screen) {
  for (int row = 1; row <= screen.Rows(); ++row)
    if (screen.RowText(row).find_first_not_of(' ') != std::string::npos) return false;
  return true;
}

std::string LastWordsFaults(const testsupport::TerminalEmulator& screen, int first,
                            const std::vector<std::string>& lines) {
  constexpr std::size_t Columns = 80;
  std::vector<std::string> rows;
  for (const std::string& line : lines)
    for (std::size_t at = 0; at < std::max<std::size_t>(line.size(), 1); at += Columns)
      rows.push_back(line.substr(at, Columns) + std::string(Columns - std::min(Columns, line.size() - at), ' '));
  std::string faults;
  int row = first;
  for (const std::string& wanted : rows) {
    if (row > screen.Rows() || screen.RowText(row) != wanted)
      faults += "row " + std::to_string(row) + " is not \"" + wanted + "\"; ";
    const testsupport::EmulatedCell cell = screen.CellAt(1, row);
    if (!cell.defaultForeground || !cell.defaultBackground || cell.bold || cell.blink)
      faults += "row " + std::to_string(row) + " is not in the default colours; ";
    ++row;
  }
  for (; row <= screen.Rows(); ++row)
    if (screen.RowText(row).find_first_not_of(' ') != std::string::npos)
      faults += "row " + std::to_string(row) + " is not blank; ";
  return faults.empty() ? faults : faults + "\n" + screen.DumpText();
}

std::string TerminalGivenBackFaults(testsupport::TerminalEmulator& screen) {
  std::string faults;
  if (!screen.CursorVisible()) faults += "the cursor is hidden; ";
  screen.Feed("\x1b[1;79HZZZ");
  if (screen.CellText(80, 1) != "Z" || screen.CellText(1, 2) != "Z")
    faults += "text does not wrap at column 80; ";
  for (auto [column, row] : {std::pair{79, 1}, {80, 1}, {1, 2}}) {
    const testsupport::EmulatedCell cell = screen.CellAt(column, row);
    if (!cell.defaultForeground || !cell.defaultBackground || cell.blink || cell.bold) {
      faults += "the shell's text is not in the default colours; ";
      break;
    }
  }
  return faults;
}

}  // namespace e2e
