#pragma once
// The one place where a host errno becomes a DOS error number. Every file
// operation reports through it, so that one failure always reads the same
// whichever operation met it.

#include "host/files/dos_errors.h"

namespace host::files::posix {

// The DOS error number for an errno value; 0 for 0. An errno the table
// does not know reads as a general failure of the device (162).
DosError DosErrorFromErrno(int errorNumber);

// The DOS error number for the errno in force right now.
DosError LastDosError();

}  // namespace host::files::posix
