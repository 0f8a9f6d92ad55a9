#include <cstdio>
#include <cstring>

#include "control/driver.h"
#include "host/runtime/command_line.h"
#include "host/runtime/process_start.h"
#include "host/terminal/terminal.h"

namespace {

constexpr const char* HelpText =
    "Usage: vextint DIR\n"
    "\n"
    "Gives every user of a V.E.X. host the colours of the first user record.\n"
    "DIR is the directory of the host's STATUS.DAT; the user file USER.LST is\n"
    "found through it, rewritten in place, and the previous file kept as\n"
    "USER.BAK. No other byte of any record changes.\n"
    "\n"
    "DOS names such as C:\\HOST are mapped through the settings\n"
    "VEXTINT_DRIVE_C=/srv/bbs (one for each drive letter); a name without a\n"
    "drive is a path on this machine. Names match without regard to case.\n"
    "\n"
    "Exit codes: 0 every user record was rewritten and the new USER.LST is in\n"
    "place, whatever stopped the run after that; before that, 1 the run\n"
    "stopped with a message (wrong command line, STATUS.DAT or USER.LST could\n"
    "not be used), 255 stopped by Ctrl-C, and any other code is the DOS error\n"
    "number of a failed operation (203: out of memory).\n";

constexpr const char* VersionText = "VEXTINT 1.0 (17 July 93) for V.E.X. v2.6e\n";

}  // namespace

int main(int argc, char** argv) {
  host::runtime::PrepareProcess();
  if (argc == 2 && std::strcmp(argv[1], "--help") == 0) {
    std::fputs(HelpText, stdout);
    return 0;
  }
  if (argc == 2 && std::strcmp(argv[1], "--version") == 0) {
    std::fputs(VersionText, stdout);
    return 0;
  }
  host::runtime::SetCommandLine(argc, argv);
  auto device = host::terminal::OpenTerminalConsole();
  control::RunProgram(*device);
}
