#pragma once
// DOS file names as the host writes them ("C:\HOST\STATUS.DAT"), and the
// rules by which every platform's file service finds them:
//
// - `\` and `/` both separate parts; repeated separators count once.
// - A drive letter X: stands for the host directory in the environment
//   setting VEXTINT_DRIVE_X; "X:" alone is that directory, "X:NAME" and
//   "X:\NAME" both lie in it. A drive with no setting (or an empty one)
//   is, on POSIX, a path not found (3); on Windows the machine's own drive
//   of that letter. On a drive, "." and ".." are taken by the
//   text, and ".." at the drive's root stays at the root: "C:\..\X" is
//   "C:\X".
// - A name without a drive is a host path, absolute or relative to the
//   current directory.
// - A part matches the entry of the same spelling if there is one, else
//   the one entry that equals it with ASCII letters folded. Several such
//   entries and none exact: the name is ambiguous and the walk fails
//   rather than pick one: 3 in a directory part, 2 in the final part. A
//   final part that matches nothing is kept as given, which is the name a
//   new file takes; an operation on an existing file then fails with 2.
// - A missing or non-directory directory part is a path not found (3).
// - Names are never cut; a name that holds a NUL byte is a path not
//   found (3); an empty name is a file not found (2).

#include <string>
#include <string_view>
#include <vector>

namespace host::files {

// A DOS name cut into what the walk takes from it, with a drive's "."
// and ".." already resolved.
struct DosNameParts {
  char drive = 0;         // the drive letter as written; 0 for a name without one
  bool fromRoot = false;  // a name without a drive that starts at a separator
  std::vector<std::string_view> parts;  // the texts between separators, none empty
  bool namesDirectory = false;  // ends in a separator: every part is a directory
};

// The name must not be empty.
DosNameParts SplitDosName(std::string_view dosName);

// The entry a file's name stands for within its directory: the name's
// last part. Empty for a name that names a directory ("C:\HOST\", "C:").
std::string EntryOf(std::string_view dosName);

bool EqualWithoutCase(std::string_view a, std::string_view b);

// The host directory of the drive letter (either case); empty when the
// setting is missing or empty.
std::string DriveDirectory(char letter);
// The setting to make for a drive letter that leads nowhere, as the log
// tells it: "C: is not mapped; set VEXTINT_DRIVE_C to the directory that
// holds drive C".
std::string UnmappedDriveHint(char letter);

}  // namespace host::files
