#pragma once
// A file's owner, group, access list and permission bits given to a new
// file that this process made, so that the new file is never more open
// than the old one and no account loses what it could do. Where the
// account may not give the new file the old one's owner and group, an
// access list gives every account the access the old file gave it
// (access_list.h); where that cannot be done either, the copy is refused
// before the new file holds a byte. A file system whose files all have
// the mount's one owner loses nothing and needs none of it.

#include <cstdint>
#include <string>

#include "host/files/outcome.h"

namespace host::files::posix {

// Gives `to`, which this process made in the directory, what `from` has.
// The outcome's reason says how, where the owner and group could not be
// given.
Outcome CopyFileSecurity(int from, int to, int directory);

// What CopyFileSecurity would do for a file that this process makes in
// the directory, foreseen without making it; the reason says how.
Outcome ForeseeFileSecurity(int from, int directory);

// Whether this process may make an entry in the directory where the name
// is missing, and remove or rename what it made there again, or remove or
// replace the entry where it stands, foreseen without changing anything:
// the failure the change would meet, as the directory's permissions, its
// sticky bit, a read-only mount, a directory under the name and the
// immutable and append-only attributes of the directory and the entry
// foretell it.
Outcome ForeseeDirectoryChange(int directory, const char* entry);

// Whether a file of `bytes` bytes fits under the entry of the directory,
// by the free space of its file system (as root, the blocks kept back
// for root too), a file that stands under the entry and has no other name
// counted as freed.
Outcome ForeseeRoomFor(int directory, const char* entry, std::uint64_t bytes);

// The immutable and append-only attributes (chattr +i, +a) of the entry
// of the directory ("" for the directory itself), as far as the file
// system keeps them; both false where it keeps none. An operation that
// one of them refuses fails with EPERM, and NotPermittedWords adds the
// attribute to the system's words.
struct FileAttributes {
  bool immutable = false;
  bool appendOnly = false;
};
FileAttributes AttributesOf(int directory, const char* entry);
// "Operation not permitted: an immutable file", or the system's words
// alone where neither attribute is set. `what` is "file" or "directory".
std::string NotPermittedWords(const FileAttributes& attributes, const char* what);

}  // namespace host::files::posix
