#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

#include "control/check.h"
#include "control/driver.h"
#include "control/options.h"
#include "control/undo.h"
#include "host/runtime/command_line.h"
#include "host/runtime/process_start.h"
#include "host/runtime/stops.h"
#include "host/terminal/terminal.h"

namespace {

// On Windows a drive letter is the machine's own drive unless a setting
// maps it, and the setting is typed as cmd.exe takes it.
#if defined(_WIN32)
constexpr const char* DriveSettings =
    "A drive letter such as C: in C:\\HOST is that drive of this machine,\n"
    "unless a setting maps it to a folder, as for a host whose drive C: is\n"
    "a folder of an emulator:\n"
    "\n"
    "  set VEXTINT_DRIVE_C=D:\\DOSBOX\\C\n"
    "\n"
    "(in PowerShell: $env:VEXTINT_DRIVE_C = 'D:\\DOSBOX\\C'). A name without\n"
    "a drive is a path as Windows takes it. Names match without regard to\n"
    "case.\n";
#else
constexpr const char* DriveSettings =
    "DOS names such as C:\\HOST are mapped through the settings\n"
    "VEXTINT_DRIVE_C=/srv/bbs (one for each drive letter); a name without a\n"
    "drive is a path on this machine. Names match without regard to case.\n";
#endif

constexpr const char* HelpIntroduction =
    "\n"
    "DIR is the directory that holds the host's STATUS.DAT.\n"
    "\n"
    "Gives every user of a V.E.X. host the colours of the first user record.\n"
    "The user file USER.LST is found through STATUS.DAT, rewritten in place,\n"
    "and the previous file kept as USER.BAK. No other byte of any record\n"
    "changes.\n"
    "\n"
    "--check DIR  does a run's first steps (STATUS.DAT, the choice of the user\n"
    "             directory, the open and the holds of USER.LST), reads USER.LST\n"
    "             through, and says what a run would do: the records, the new\n"
    "             colours, what becomes of USER.BAK, how USER.LST is held.\n"
    "             It changes nothing and draws no screen. Exit code 0 when a\n"
    "             run would go ahead, 1 with the message it would stop with.\n"
    "\n"
    "--undo DIR   puts the previous user file back, found as a run finds it:\n"
    "             where USER.LST is still exactly what a run made of USER.BAK\n"
    "             (the host has written nothing since), the two files change\n"
    "             names in one step, USER.LST held as a run holds it, so that\n"
    "             USER.LST is the previous file again and USER.BAK the run's.\n"
    "             Otherwise it changes nothing and says how many records\n"
    "             differ. With --check it says what it would do, changing\n"
    "             nothing. Plain text, no screen; exit code 0 done (or would\n"
    "             go ahead), 1 nothing changed.\n"
    "\n";

constexpr const char* HelpConclusion =
    "Any other argument that begins with - is refused as an unknown option,\n"
    "with the usage screen; -- ends the options, so a directory named -v is\n"
    "vextint -- -v (or vextint ./-v). The command line is cut at blanks: a\n"
    "directory whose name holds one is given through a drive mapped to it, or\n"
    "as . by running vextint in it.\n"
    "\n"
    "Exit codes: 0 the job is done (the new USER.LST in place, or USER.LST read\n"
    "through with nothing to change), whatever stopped the run after that;\n"
    "before that, 1 the run stopped with a message (wrong command line,\n"
    "STATUS.DAT or USER.LST could not be used), 255 stopped by Ctrl-C, and any\n"
    "other code is the DOS error number of a failed operation (203: out of\n"
    "memory).\n";

// The project has no address of its own: a copy comes from a package or a
// ZIP, and whoever made it is the one to tell.
constexpr const char* HelpBugReports =
    "\n"
    "Report bugs to whoever gave you this copy (for a package, its maintainer),\n"
    "with what vextint --check DIR says and the run's message on standard error.\n";

constexpr const char* VersionText = "VEXTINT 1.0 (17 July 93) for V.E.X. v2.6e\n";

void ShowHelp() {
  std::fputs("Usage: vextint DIR\n       vextint --check DIR\n       vextint [--check] --undo DIR\n       vextint",
             stdout);
  for (const std::string_view request : control::HelpRequests())
    std::printf(" %.*s |", static_cast<int>(request.size()), request.data());
  std::fputs(" --version\n", stdout);
  for (const char* part : {HelpIntroduction, DriveSettings, "\n", HelpConclusion, HelpBugReports})
    std::fputs(part, stdout);
}

}  // namespace

int main(int argc, char** argv) {
  host::runtime::PrepareProcess();
  // A parameter that DOS could not have passed is refused in plain text
  // before any screen is drawn, as help is given.
  if (const std::string refused = host::runtime::TakeProgramArguments(argc, argv); !refused.empty()) {
    std::fprintf(stderr, "%s\n", refused.c_str());
    return host::runtime::ExitReportedFailure;
  }
  const control::ProgramCall call = control::ReadProgramCall(std::vector<std::string>(argv + 1, argv + argc));
  if (call.action == control::ProgramAction::Help) {
    ShowHelp();
    return 0;
  }
  if (call.action == control::ProgramAction::Version) {
    std::fputs(VersionText, stdout);
    return 0;
  }
  // Every way the run ends is a stop, which unwinds to here: on the way,
  // the terminal is restored and the user files are closed, by the same
  // destructors as in the tests.
  return host::runtime::RunUntilStop([&call]() -> int {
    if (call.action == control::ProgramAction::Check) control::CheckRun(call.operands, call.unknownOption);
    if (call.action == control::ProgramAction::Undo || call.action == control::ProgramAction::CheckUndo)
      control::UndoRun(call.operands, call.action == control::ProgramAction::CheckUndo, call.unknownOption);
    host::runtime::SetCommandLine(call.operands);
    auto device = host::terminal::OpenTerminalConsole();
    control::RunProgram(*device, call.unknownOption);
  });
}
