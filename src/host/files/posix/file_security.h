#pragma once
// A file's owner, group, access list and permission bits given to a new
// file that this process made, so that the new file is never more open
// than the old one and no account loses what it could do. Where the
// account may not give the new file the old one's owner and group, an
// access list gives every account the access the old file gave it
// (access_list.h); where that cannot be done either, the copy is refused
// before the new file holds a byte. A file system whose files all have
// the mount's one owner loses nothing and needs none of it.

#include "host/files/outcome.h"

namespace host::files::posix {

// `to` was made in the directory. The outcome's reason says how, where
// the owner and group could not be given.
Outcome CopyFileSecurity(int from, int to, int directory);

// What CopyFileSecurity would do for a file that this process makes in
// the directory, foreseen without making it; the reason says how.
Outcome ForeseeFileSecurity(int from, int directory);

// Whether this process may make an entry in the directory where the name
// is missing, or remove or replace the entry where it stands, foreseen
// without changing anything: the failure the change would meet, as the
// directory's permissions, its sticky bit, a read-only mount and a
// directory under the name foretell it.
Outcome ForeseeDirectoryChange(int directory, const char* entry);

}  // namespace host::files::posix
