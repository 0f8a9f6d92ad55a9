#pragma once
// How the program reports a failure it has found and then stops: the
// common error exit, which the colour pass uses.

#include <string_view>

#include "console/pstring.h"

namespace hostconfig {

// Three BEL characters, the message and a line break at the cursor, in the
// colours in force; the message alone also goes to the operator's log.
void ReportFailure(console::PString message);
// The same, but the operator's log line also gives the reason, for which
// the screen's fixed message has no room.
void ReportFailure(console::PString message, std::string_view reason);

// Leaves the message on the screen for 2 seconds, clears the whole screen, restores the
// normal cursor and stops with the reported-failure exit code.
[[noreturn]] void ErrorExit();

}  // namespace hostconfig
