#pragma once
// The POSIX file service (PlatformFiles on POSIX): DOS sharing as
// whole-file advisory locks taken without waiting (deny none takes none,
// deny write a shared one, deny all and compatibility an exclusive one),
// handles as the host's descriptors, names walked as path_walk.h says.

#include "host/files/file_service.h"

namespace host::files::posix {

// For tests of the open's re-check: called by Open and Create between the
// open of the file and its lock, the moment at which another run may put a
// new file under the name. Null (the default) calls nothing.
using OpenRaceHook = void (*)();
void SetOpenRaceHook(OpenRaceHook hook);

}  // namespace host::files::posix
