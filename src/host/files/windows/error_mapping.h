#pragma once
// The one place where a Win32 error code becomes a DOS error number.
// Every file operation reports through it, so that one failure always
// reads the same whichever operation met it.

#include "host/files/dos_errors.h"

namespace host::files::windows {

// The DOS error number for a Win32 error code; 0 for 0. A code the table
// does not know reads as a general failure of the device (162).
DosError DosErrorFromWin32(unsigned long errorCode);

// The DOS error number for GetLastError right now.
DosError LastDosError();

}  // namespace host::files::windows
