#pragma once
// DOS file names on Windows. The host's names ("C:\HOST\USER.LST") are
// nearly Windows's own: a drive letter names that drive, unless the
// setting VEXTINT_DRIVE_X maps it to a directory as on every platform;
// the parts keep the rules of dos_names.h (both separators, "." and ".."
// on a drive taken by the text, ".." at the drive's root staying there).
// Windows itself matches every part without regard to case, so a name is
// handed over whole rather than walked part by part.

#include <string>
#include <string_view>

#include "host/files/dos_errors.h"

namespace host::files::windows {

// Where a DOS name leads: the Windows path of the file, and that of the
// directory that holds it.
struct WidePath {
  std::wstring file;       // empty when the name is a directory itself
  std::wstring directory;  // "." for a bare name in the current directory
};

// Characters are taken as code page 437, the host's; a drive setting as
// the system's own code page, as the environment holds it.
DosError MapDosName(std::string_view dosName, WidePath& path);

}  // namespace host::files::windows
