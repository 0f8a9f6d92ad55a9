#pragma once
// The program's job: every user record gets the colours of the first.
// The pass's probe, FileExists, lives with the user directory's files.

#include "console/pstring.h"
#include "control/status_file.h"
#include "usercolours/user_directory.h"

namespace usercolours {

// Returns only after a complete pass; each failure ends the program.
void ChangeAllUserColours(control::StatusRecord status);

}  // namespace usercolours
