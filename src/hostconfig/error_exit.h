#pragma once
// How the program reports a failure it tests and leaves after it: the
// common error exit, beneath the colour pass that leaves through it.

#include <string_view>

#include "console/pstring.h"

namespace hostconfig {

// Three BEL characters, the message and a line break at the cursor, in the
// colours in force; the plain message also goes to a batch log.
void ReportFailure(console::PString message);
// The same, the log's line followed by the reason, which the screen's
// fixed message cannot hold.
void ReportFailure(console::PString message, std::string_view reason);

// Holds the message for 2 seconds, clears the whole screen, restores the
// normal cursor and stops with the reported-failure exit code.
[[noreturn]] void ErrorExit();

}  // namespace hostconfig
