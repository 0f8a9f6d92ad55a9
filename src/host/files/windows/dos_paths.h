#pragma once
// DOS file names on Windows. The host's names ("C:\HOST\USER.LST") are
// nearly Windows's own, and the parts keep the rules of dos_names.h (both
// separators, "." and ".." resolved in the text and never above a drive's or
// a share's root, a device's name refused). Windows itself matches every
// part without regard to case, so a name is handed over whole rather than
// walked part by part. Where a name starts:
//
// - A drive letter is that drive, unless the setting VEXTINT_DRIVE_X maps
//   it to a folder, as on every platform. A setting that starts with a
//   drive letter starts at that drive's root: "Z:" and "Z:\" are the root
//   of Z:, and "Z:HOST" is "Z:\HOST", never a folder beneath the drive's
//   current directory, which the sysop cannot see.
// - "\\SERVER\SHARE\..." is that share, as Windows reaches it.
// - "\\?\X:\..." and "\\?\UNC\SERVER\SHARE\..." are the drive and the
//   share as Windows names them without taking the text apart: no setting
//   maps the drive, and no name is too long. What follows is taken by the
//   DOS rules all the same, and handed over in that form.
// - "\\.\", and "\\?\" before anything but a drive or "UNC\", name
//   devices and volumes, not files: refused (3).
// - Any other name is a path as Windows takes it from the current
//   directory.

#include <string>
#include <string_view>

#include "host/files/outcome.h"

namespace host::files::windows {

// Where a DOS name leads: the Windows path of the file, and that of the
// directory that holds it.
struct WidePath {
  std::wstring file;       // empty when the name is a directory itself
  std::wstring directory;  // "." for a bare name in the current directory
  std::wstring reached;    // after a refusal: the path as far as the name led
};

// Characters are taken as code page 437, the host's; a drive setting as
// the system's own code page, as the environment holds it. A refusal
// says why; the file it names is left to the caller.
Outcome MapDosName(std::string_view dosName, WidePath& path);

// A text of the system's code page (a host path as messages hold it)
// as Windows's own characters.
std::wstring FromSystemCodePage(std::string_view text);

// Whether Windows opens a device under the name part (Windows knows the
// DOS devices' names and a few of its own).
bool IsWindowsDevice(std::wstring_view part);

}  // namespace host::files::windows
