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
// `statusDirectory`, where STATUS.DAT was found (hostconfig::
// LoadedStatusDirectory), lets the line that says what the run did also
// say where the user directory lies outside it, as for a copy of a host
// whose STATUS.DAT names the original's; empty, nothing is said of it.
void ChangeAllUserColours(hostconfig::StatusRecord status, const std::string& statusDirectory = {});

}  // namespace usercolours
