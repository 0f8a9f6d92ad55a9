#pragma once
// The program driver: the whole job, once, straight through. It calls the
// colour pass, which builds on hostconfig/ (STATUS.DAT, the error exit).

#include <string>
#include <string_view>

#include "console/pstring.h"
#include "host/terminal/console_device.h"

namespace control {

// The first parameter upper-cased: the directory of STATUS.DAT as the DOS
// names on the screen are formed from it. STATUS.DAT itself is looked for
// in the directory as typed, whose parts match their entries exactly
// first, so that of two directories that differ only in case, the one
// typed is used, where the upper-cased name could find the other.
extern console::PString StatusDirectory;

// Returns only when exactly one parameter was given, with StatusDirectory
// and the status record filled; otherwise, or where the command line gave
// an option the program does not have (`unknownOption`), shows the usage
// screen and stops.
void CheckStartup(console::PString programName, console::PString hostVersion,
                  console::PString releaseDate, console::PString programVersion,
                  std::string_view unknownOption = {});

// What the one parameter is, and what the command line gave instead (the
// option the program does not have, or the parameters), as the log tells
// it under the usage lines.
std::string UsageExplained(std::string_view unknownOption = {});

// The whole program on the given console device: the start-up check, the
// banner, the colour pass and the closing screen; never returns.
[[noreturn]] void RunProgram(host::terminal::ConsoleDevice& device, std::string_view unknownOption = {});

}  // namespace control
