#pragma once
// The program's job: every user record gets the colours of the first.
// The pass's probe, FileExists, lives with the user directory's files.

#include "console/pstring.h"
#include "hostconfig/status_file.h"
#include "usercolours/user_directory.h"

namespace usercolours {

// One read and one write move this many records; the block lives on the
// heap for the whole pass.
inline constexpr std::size_t RecordsPerBlock = 51;

// Returns only after a complete pass; each failure ends the program.
void ChangeAllUserColours(hostconfig::StatusRecord status);

}  // namespace usercolours
