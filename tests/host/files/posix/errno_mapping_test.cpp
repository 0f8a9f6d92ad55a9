#include "host/files/posix/errno_mapping.h"

#include <cerrno>

#include <gtest/gtest.h>

namespace host::files::posix {
namespace {

TEST(DosErrorFromErrno, GivesTheNumberDosReportsForTheSameFailure) {
  struct Case {
    int errorNumber;
    DosError dosError;
  } const cases[] = {
      {0, DosOk},
      {ENOENT, DosFileNotFound},
      {ENOTDIR, DosPathNotFound},
      {ENAMETOOLONG, DosPathNotFound},
      {ELOOP, DosPathNotFound},
      {EMFILE, DosTooManyOpenFiles},
      {ENFILE, DosTooManyOpenFiles},
      {EACCES, DosAccessDenied},
      {EPERM, DosAccessDenied},
      {EWOULDBLOCK, DosAccessDenied},  // a lock another process holds
      {EISDIR, DosAccessDenied},
      {EEXIST, DosAccessDenied},
      {EBADF, DosInvalidHandle},
      {ENOMEM, DosNotEnoughMemory},
      {EXDEV, DosNotSameDevice},
      {ENOSPC, DosDiskWriteError},
      {EDQUOT, DosDiskWriteError},
      {EFBIG, DosDiskWriteError},
      {EROFS, DosWriteProtected},
      {ENXIO, DosDriveNotReady},
      {ENOMEDIUM, DosDriveNotReady},
      {ESTALE, DosDriveNotReady},
      {EIO, DosHardwareFailure},
      {EOPNOTSUPP, DosInvalidFunction},
      {EINVAL, DosInvalidFunction},
      // Whatever the table does not know is a general failure, never 0.
      {EPIPE, DosHardwareFailure},
      {-1, DosHardwareFailure},
  };
  for (const Case& c : cases) EXPECT_EQ(DosErrorFromErrno(c.errorNumber), c.dosError) << "errno " << c.errorNumber;
}

// A failure that read as 0 would let the program carry on as if the
// operation had done its work.
TEST(DosErrorFromErrno, NeverTurnsAFailureIntoSuccess) {
  for (int errorNumber = 1; errorNumber < 200; ++errorNumber)
    EXPECT_NE(DosErrorFromErrno(errorNumber), DosOk) << "errno " << errorNumber;
}

TEST(LastDosError, ReadsTheErrnoInForce) {
  errno = EROFS;
  EXPECT_EQ(LastDosError(), DosWriteProtected);
}

}  // namespace
}  // namespace host::files::posix
