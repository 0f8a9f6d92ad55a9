#pragma once
// DOS file names as the host writes them ("C:\HOST\STATUS.DAT"), and the
// rules by which every platform's file service finds them:
//
// - `\` and `/` both separate parts; repeated separators count once,
//   except two at the start of a name (a network name, below).
// - A drive letter X: stands for the host directory in the environment
//   setting VEXTINT_DRIVE_X; "X:" alone is that directory, "X:NAME" and
//   "X:\NAME" both lie in it. A drive with no setting (or an empty one)
//   is, on POSIX, a path not found (3); on Windows the machine's own drive
//   of that letter. On a drive, "." and ".." are resolved in the text
//   itself, and ".." at the drive's root stays at the root: "C:\..\X" is
//   "C:\X".
// - A name that starts with two separators is a network name,
//   "\\SERVER\SHARE\NAME", as DOS's network redirector takes it: a share of
//   a server, never a path of this machine. Its "." and ".." are resolved
//   as on a drive, and ".." at the share's root stays there. POSIX reaches no
//   share by such a name and refuses it (3); Windows takes it as its own.
// - A name without a drive is a host path, absolute or relative to the
//   current directory.
// - A part that is the name of a DOS device (CON, PRN, AUX, NUL, COM1 to
//   COM9, LPT1 to LPT9, in any case, also followed by an extension, a
//   colon, or blanks and dots: "nul.txt", "COM1 .") is that device in every
//   directory, as DOS finds it, and no file's or directory's name. In a
//   name with a drive (and on Windows, which gives these names to its own
//   devices, in every name) such a part is refused before anything is
//   opened: 3 in a directory part, 5 in the final part.
// - A part matches the entry of the same spelling if there is one, else
//   the one entry that equals it with ASCII letters folded. Where several
//   entries match that way and none exactly, the name is ambiguous, and
//   the walk fails rather than pick one: 3 in a directory part, 2 in the
//   final part. A
//   final part that matches nothing is kept as given, which is the name a
//   new file takes; an operation on an existing file then fails with 2.
// - A missing or non-directory directory part is a path not found (3).
// - Names are never cut; a name that holds a NUL byte is a path not
//   found (3); an empty name is a file not found (2).

#include <string>
#include <string_view>
#include <vector>

namespace host::files {

// A DOS name split into the pieces the walk uses, with "." and ".."
// already resolved where the name has a drive or a share.
struct DosNameParts {
  char drive = 0;         // the drive letter as written; 0 for a name without one
  bool fromRoot = false;  // a name without a drive or server that starts at a separator
  bool network = false;   // a network name: server and share below are set
  std::string_view server, share;       // as written; empty where the name leaves them out
  std::vector<std::string_view> parts;  // the texts between separators, none empty, beneath the share
  bool namesDirectory = false;  // ends in a separator: every part is a directory
};

// The name must not be empty.
DosNameParts SplitDosName(std::string_view dosName);

// The entry a file's name stands for within its directory: the name's
// last part. Empty for a name that names a directory ("C:\HOST\", "C:").
std::string EntryOf(std::string_view dosName);

bool EqualWithoutCase(std::string_view a, std::string_view b);

// A text as messages show it: up to the first NUL byte it holds, which
// no name can have and no log line should carry.
std::string UpToNul(std::string_view text);

// The name as a message shows it: each run of separators as one (but
// for the two that start a network name), and each in the character the
// name separates with first, so that a name formed as "X:\" and
// "\STATUS.DAT", or "../HOST" and "\STATUS.DAT", reads as one name.
std::string ShownDosName(std::string_view dosName);

// The piece of a name part that DOS compares with its device names: up
// to the extension or a colon, without the blanks before them.
std::string_view DeviceNameOf(std::string_view part);
// Whether DOS takes the name part for one of its devices.
bool IsDeviceName(std::string_view part);

// The host directory of the drive letter (either case); empty when the
// setting is missing or empty.
std::string DriveDirectory(char letter);
// The setting to make for a drive letter that leads nowhere, as the log
// tells it: "C: is not mapped; set VEXTINT_DRIVE_C to the directory that
// holds drive C".
std::string UnmappedDriveHint(char letter);
// The setting that a name on one of the machine's own drives may have
// lacked, where a DOS emulator keeps the host's drive in a folder: "if
// C: is an emulator's drive, set VEXTINT_DRIVE_C to the folder that holds
// it".
std::string EmulatorDriveHint(char letter);

}  // namespace host::files
