#pragma once
// The program's job: every user record gets the colours of the first.

#include "console/pstring.h"
#include "control/status_file.h"

namespace usercolours {

// Returns only after a complete pass; each failure ends the program.
void ChangeAllUserColours(control::StatusRecord status);
// True if the file opens with the OpenMode in force; false for "".
bool FileExists(console::PString name);

}  // namespace usercolours
