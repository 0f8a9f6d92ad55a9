#pragma once
// The program driver: the whole job, once, straight through. It calls the
// colour pass, which builds on hostconfig/ (STATUS.DAT, the error exit).

#include <string>

#include "console/pstring.h"
#include "host/terminal/console_device.h"

namespace control {

// The directory of STATUS.DAT, the first parameter upper-cased.
extern console::PString StatusDirectory;

// Returns only when exactly one parameter was given, with StatusDirectory
// and the status record filled; otherwise shows the usage screen and stops.
void CheckStartup(console::PString programName, console::PString hostVersion,
                  console::PString releaseDate, console::PString programVersion);

// What the one parameter is, and what the command line gave instead, as
// the log tells it under the usage lines.
std::string UsageExplained();

// The entry sequence on the given console device; never returns.
[[noreturn]] void RunProgram(host::terminal::ConsoleDevice& device);

}  // namespace control
