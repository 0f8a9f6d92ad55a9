#pragma once
// DOS error numbers, as a runtime error reports them ("Runtime error 005
// at ..."): every outcome of a file operation is one of these, on every
// platform.

#include <string>

namespace host::files {

using DosError = int;
inline constexpr DosError DosOk = 0;
inline constexpr DosError DosInvalidFunction = 1;
inline constexpr DosError DosFileNotFound = 2;
inline constexpr DosError DosPathNotFound = 3;
inline constexpr DosError DosTooManyOpenFiles = 4;
inline constexpr DosError DosAccessDenied = 5;
inline constexpr DosError DosInvalidHandle = 6;
inline constexpr DosError DosNotEnoughMemory = 8;
inline constexpr DosError DosInvalidAccessCode = 12;
inline constexpr DosError DosNotSameDevice = 17;
// Another process has the file open (or its directory held) in a way that
// excludes this open. Only opens and holds (HoldAgainstOpeners,
// OpenDirectoryOf) meet it, and each of those is reported with a message of
// its own, never as a runtime error.
inline constexpr DosError DosSharingViolation = 32;
inline constexpr DosError DosDiskReadError = 100;
inline constexpr DosError DosDiskWriteError = 101;
inline constexpr DosError DosFileNotOpen = 103;
inline constexpr DosError DosWriteProtected = 150;
inline constexpr DosError DosDriveNotReady = 152;
inline constexpr DosError DosHardwareFailure = 162;

// What DOS calls the error ("access denied"); "error N" for one it does
// not name.
std::string DosErrorText(DosError error);

}  // namespace host::files
