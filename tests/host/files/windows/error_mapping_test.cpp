#include "host/files/windows/error_mapping.h"

#include <windows.h>

#include <gtest/gtest.h>

namespace host::files::windows {
namespace {

TEST(DosErrorFromWin32, GivesTheNumberDosReportsForTheSameFailure) {
  struct Case {
    DWORD errorCode;
    DosError dosError;
  } const cases[] = {
      {ERROR_SUCCESS, DosOk},
      {ERROR_FILE_NOT_FOUND, DosFileNotFound},
      {ERROR_PATH_NOT_FOUND, DosPathNotFound},
      {ERROR_INVALID_NAME, DosPathNotFound},
      {ERROR_FILENAME_EXCED_RANGE, DosPathNotFound},
      {ERROR_TOO_MANY_OPEN_FILES, DosTooManyOpenFiles},
      {ERROR_ACCESS_DENIED, DosAccessDenied},
      // Another's sharing mode or locked range, as DOS reports it to an open.
      {ERROR_SHARING_VIOLATION, DosAccessDenied},
      {ERROR_LOCK_VIOLATION, DosAccessDenied},
      {ERROR_ALREADY_EXISTS, DosAccessDenied},
      {ERROR_INVALID_HANDLE, DosInvalidHandle},
      {ERROR_NOT_ENOUGH_MEMORY, DosNotEnoughMemory},
      {ERROR_NOT_SAME_DEVICE, DosNotSameDevice},
      {ERROR_DISK_FULL, DosDiskWriteError},
      {ERROR_HANDLE_DISK_FULL, DosDiskWriteError},
      {1295, DosDiskWriteError},  // the disk quota exceeded
      // The critical errors, as the run time numbers them.
      {ERROR_WRITE_PROTECT, DosWriteProtected},
      {ERROR_NOT_READY, DosDriveNotReady},
      {ERROR_CRC, 154},
      {ERROR_GEN_FAILURE, DosHardwareFailure},
      {ERROR_BAD_NETPATH, DosDriveNotReady},
      {ERROR_INVALID_FUNCTION, DosInvalidFunction},
      {ERROR_NOT_SUPPORTED, DosInvalidFunction},
      // Whatever the table does not know is a general failure, never 0.
      {ERROR_BROKEN_PIPE, DosHardwareFailure},
      {0xFFFFFFFF, DosHardwareFailure},
  };
  for (const Case& c : cases)
    EXPECT_EQ(DosErrorFromWin32(c.errorCode), c.dosError) << "Win32 error " << c.errorCode;
}

// A failure that read as 0 would let the program carry on as if the
// operation had done its work.
TEST(DosErrorFromWin32, NeverTurnsAFailureIntoSuccess) {
  for (DWORD errorCode = 1; errorCode < 2000; ++errorCode)
    EXPECT_NE(DosErrorFromWin32(errorCode), DosOk) << "Win32 error " << errorCode;
}

TEST(LastDosError, ReadsTheErrorInForce) {
  SetLastError(ERROR_WRITE_PROTECT);
  EXPECT_EQ(LastDosError(), DosWriteProtected);
}

}  // namespace
}  // namespace host::files::windows
