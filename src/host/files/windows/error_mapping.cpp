#include "host/files/windows/error_mapping.h"

#include <windows.h>

namespace host::files::windows {
namespace {

// Not in every SDK's headers.
constexpr DWORD ErrorDiskQuotaExceeded = 1295;

struct Win32Mapping {
  DWORD errorCode;
  DosError dosError;
};

// Win32 keeps the DOS numbers for the failures DOS had, so most lines map
// a code to itself; the others are grouped by what the caller can do, with
// the same choices as on POSIX:
// - A name that cannot be walked (bad characters, too long, a file where
//   a directory was meant) is a path not found (3).
// - Everything refused on principle (permissions, a sharing violation, a
//   locked range, an entry in the way) is access denied (5), which is what
//   DOS returns to an open that meets another's sharing mode.
// - A full disk or quota stops a write short: a disk write error (101).
// - A network share that is gone or unreachable is a drive that is not
//   ready (152).
// - An operation this file system cannot perform is an invalid function (1).
constexpr Win32Mapping Win32Table[] = {
    {ERROR_SUCCESS, DosOk},
    {ERROR_INVALID_FUNCTION, DosInvalidFunction},
    {ERROR_NOT_SUPPORTED, DosInvalidFunction},
    {ERROR_CALL_NOT_IMPLEMENTED, DosInvalidFunction},
    {ERROR_INVALID_PARAMETER, DosInvalidFunction},
    {ERROR_FILE_NOT_FOUND, DosFileNotFound},
    {ERROR_PATH_NOT_FOUND, DosPathNotFound},
    {ERROR_INVALID_DRIVE, DosPathNotFound},
    {ERROR_INVALID_NAME, DosPathNotFound},
    {ERROR_BAD_PATHNAME, DosPathNotFound},
    {ERROR_FILENAME_EXCED_RANGE, DosPathNotFound},
    {ERROR_DIRECTORY, DosPathNotFound},
    {ERROR_TOO_MANY_OPEN_FILES, DosTooManyOpenFiles},
    {ERROR_ACCESS_DENIED, DosAccessDenied},
    {ERROR_SHARING_VIOLATION, DosAccessDenied},
    {ERROR_LOCK_VIOLATION, DosAccessDenied},
    {ERROR_FILE_EXISTS, DosAccessDenied},
    {ERROR_ALREADY_EXISTS, DosAccessDenied},
    {ERROR_DIR_NOT_EMPTY, DosAccessDenied},
    {ERROR_CURRENT_DIRECTORY, DosAccessDenied},
    {ERROR_BUSY, DosAccessDenied},
    {ERROR_PRIVILEGE_NOT_HELD, DosAccessDenied},
    {ERROR_UNABLE_TO_REMOVE_REPLACED, DosAccessDenied},
    {ERROR_UNABLE_TO_MOVE_REPLACEMENT, DosAccessDenied},
    {ERROR_UNABLE_TO_MOVE_REPLACEMENT_2, DosAccessDenied},
    {ERROR_INVALID_HANDLE, DosInvalidHandle},
    {ERROR_NOT_ENOUGH_MEMORY, DosNotEnoughMemory},
    {ERROR_OUTOFMEMORY, DosNotEnoughMemory},
    {ERROR_INVALID_ACCESS, DosInvalidAccessCode},
    {ERROR_NOT_SAME_DEVICE, DosNotSameDevice},
    {ERROR_DISK_FULL, DosDiskWriteError},
    {ERROR_HANDLE_DISK_FULL, DosDiskWriteError},
    {ErrorDiskQuotaExceeded, DosDiskWriteError},
    {ERROR_FILE_TOO_LARGE, DosDiskWriteError},
    {ERROR_BAD_NETPATH, DosDriveNotReady},
    {ERROR_BAD_NET_NAME, DosDriveNotReady},
    {ERROR_NETNAME_DELETED, DosDriveNotReady},
    {ERROR_UNEXP_NET_ERR, DosDriveNotReady},
    {ERROR_DEV_NOT_EXIST, DosDriveNotReady},
    {ERROR_NO_MEDIA_IN_DRIVE, DosDriveNotReady},
    {ERROR_IO_DEVICE, DosHardwareFailure},
};

// Win32's codes 19 to 31 are DOS's critical errors 0 to 12 (write
// protected, unknown unit, drive not ready, ... general failure), which
// the run time reports as 150 plus the critical error.
constexpr DWORD FirstCriticalError = ERROR_WRITE_PROTECT;
constexpr DWORD LastCriticalError = ERROR_GEN_FAILURE;

}  // namespace

DosError DosErrorFromWin32(unsigned long errorCode) {
  if (errorCode >= FirstCriticalError && errorCode <= LastCriticalError)
    return DosWriteProtected + static_cast<DosError>(errorCode - FirstCriticalError);
  for (const Win32Mapping& mapping : Win32Table)
    if (mapping.errorCode == errorCode) return mapping.dosError;
  return DosHardwareFailure;
}

DosError LastDosError() { return DosErrorFromWin32(GetLastError()); }

}  // namespace host::files::windows
