#include "control/driver.h"

#include <string>

#include "console/console.h"
#include "hostconfig/status_file.h"
#include "host/runtime/command_line.h"
#include "host/runtime/installed.h"
#include "host/runtime/stops.h"
#include "screenkit/screen_layout.h"
#include "screenkit/text_layout.h"
#include "screens/banner.h"
#include "screens/closing_screen.h"
#include "usercolours/colour_pass.h"

namespace control {

console::PString StatusDirectory;

namespace {

constexpr const char* ProgramName = "VEXTINT";
constexpr const char* HostVersion = "2.6e";
constexpr const char* ReleaseDate = "17 July 93";
constexpr const char* ProgramVersion = "1.0";
constexpr const char* JobDescription = "Globally Changes All User Colors";
constexpr std::uint8_t ClosingTimeoutSeconds = 10;
// How a drive is given a directory with a blank in its name, in the words
// of the shell that the sysop types them into.
#if defined(_WIN32)
constexpr const char* DriveForBlanks = "set VEXTINT_DRIVE_X=D:\\MY HOST, then vextint X:\\";
#else
constexpr const char* DriveForBlanks = "VEXTINT_DRIVE_X='/srv/my host' vextint 'X:\\'";
#endif

// Writes the line on the screen, and to the log without its trailing
// blanks.
void WriteUsageLine(console::PString line) {
  console::WriteLine(line);
  std::string_view words = line.View();
  while (words.ends_with(' ')) words.remove_suffix(1);
  if (!words.empty()) host::runtime::LogScreenLine(words);
}

[[noreturn]] void ShowUsageScreen(console::PString programName, console::PString hostVersion,
                                  console::PString releaseDate, console::PString programVersion,
                                  std::string_view unknownOption) {
  screens::ShowBanner("Program Status for " + programName, programName, hostVersion,
                      releaseDate, programVersion);
  screenkit::SetWindowTo(screenkit::UsageRows);
  WriteUsageLine("The first parameter passed to this program must be the path to the ");
  WriteUsageLine("STATUS.DAT file.");
  WriteUsageLine("");
  WriteUsageLine("Please read the documentation for correct usage of this program.");
  host::runtime::LogForOperator(UsageExplained(unknownOption));
  console::PauseMs(screenkit::UsageHoldMs);
  host::runtime::Stop(host::runtime::ExitReportedFailure);
}

std::string NamingADirectoryWithBlanks() {
  return std::string("; the command line is cut at blanks, so for a directory whose name holds one, map a drive "
                     "to it (") +
         DriveForBlanks + ") or run \"vextint .\" in it. Names are never cut short; one longer than " +
         std::to_string(console::TextLimit) + " characters is refused.";
}

// The message says how to name a directory whose name begins with -:
// after --, which ends the options, or by a path that begins otherwise.
std::string UnknownOptionExplained(std::string_view option) {
  const std::string given(option);
  return "Unknown option \"" + given +
         "\". Usage: vextint DIR, where DIR is the directory that holds STATUS.DAT, or vextint --check DIR; a "
         "directory whose name begins with - is given after --, as vextint -- " + given + ", or as ./" + given +
         ". vextint --help lists the options.";
}

}  // namespace

// The screen's fixed lines cannot say what the parameter is; the log's
// line does. The parameters are shown as the command line was split, each
// in quotes, since a directory with a blank in it becomes two of them; so
// where there were several, the line says how such a directory can still
// be named, in the shell's own words.
std::string UsageExplained(std::string_view unknownOption) {
  if (!unknownOption.empty()) return UnknownOptionExplained(unknownOption);
  const int count = host::runtime::ParameterCount();
  std::string line = "Usage: vextint DIR, where DIR is the directory that holds STATUS.DAT (";
  line += count == 0 ? "no parameter was given" : std::to_string(count) + " parameters were given:";
  for (int number = 1; number <= count; ++number) line += " \"" + host::runtime::Parameter(number) + "\"";
  line += ")";
  if (count > 1) line += NamingADirectoryWithBlanks();
  return line;
}

void CheckStartup(console::PString programName, console::PString hostVersion,
                  console::PString releaseDate, console::PString programVersion,
                  std::string_view unknownOption) {
  screenkit::SetWindowTo(screenkit::UpperRows);
  console::ClearWindow();
  if (host::runtime::ParameterCount() != 1 || !unknownOption.empty())
    ShowUsageScreen(programName, hostVersion, releaseDate, programVersion, unknownOption);
  const console::PString typed(host::runtime::Parameter(1));
  StatusDirectory = screenkit::UpperCaseText(typed);
  hostconfig::LoadStatusRecord(typed);
}

void RunProgram(host::terminal::ConsoleDevice& device, std::string_view unknownOption) {
  const host::runtime::Installed<host::terminal::ConsoleDevice> console(device);
  host::runtime::NoteJobInPlace(false);
  console::InitConsole();
  CheckStartup(ProgramName, HostVersion, ReleaseDate, ProgramVersion, unknownOption);
  screens::ShowBanner(JobDescription, ProgramName, HostVersion, ReleaseDate, ProgramVersion);
  usercolours::ChangeAllUserColours(hostconfig::LoadedStatusRecord, hostconfig::LoadedStatusDirectory);
  screens::ShowClosingScreen(ProgramName, ReleaseDate, ProgramVersion, HostVersion,
                             ClosingTimeoutSeconds);
  host::runtime::Stop(host::runtime::ExitJobDone);
}

}  // namespace control
