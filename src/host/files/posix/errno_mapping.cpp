#include "host/files/posix/errno_mapping.h"

#include <cerrno>
#include <iterator>

namespace host::files::posix {
namespace {

struct ErrnoMapping {
  int errorNumber;
  DosError dosError;
};

// Grouped by what the program's caller can do about the failure. The
// choices where DOS has no exact counterpart:
// - ENOTDIR, ENAMETOOLONG and ELOOP all mean that the path cannot be
//   walked, which DOS reports as a path not found (3).
// - Everything the host refuses on principle (permissions, an entry in
//   the way, a directory where a file was meant) is access denied (5).
//   A lock or lease of another process that an open meets is a sharing
//   violation (32); the file service tells those apart itself, since the
//   same EWOULDBLOCK means something else elsewhere.
// - A full disk, an exhausted quota and a file past the size limit all
//   stop a write short, which the run time calls a disk write error (101).
// - A device or network share that is absent or unreachable is a drive
//   that is not ready (152); a device that is there but fails (EIO) is a
//   general failure (162), as is anything not listed.
// - An operation that this file system cannot perform at all is an
//   invalid function (1): DOS gives that for a redirector that lacks it.
constexpr ErrnoMapping ErrnoTable[] = {
    {0, DosOk},
    {ENOENT, DosFileNotFound},
    {ENOTDIR, DosPathNotFound},
    {ENAMETOOLONG, DosPathNotFound},
    {ELOOP, DosPathNotFound},
    {EMFILE, DosTooManyOpenFiles},
    {ENFILE, DosTooManyOpenFiles},
    {EACCES, DosAccessDenied},
    {EPERM, DosAccessDenied},
    {EAGAIN, DosAccessDenied},
    {EWOULDBLOCK, DosAccessDenied},
    {ENOLCK, DosAccessDenied},
    {EISDIR, DosAccessDenied},
    {EEXIST, DosAccessDenied},
    {ENOTEMPTY, DosAccessDenied},
    {EBUSY, DosAccessDenied},
    {ETXTBSY, DosAccessDenied},
    {EBADF, DosInvalidHandle},
    {ENOMEM, DosNotEnoughMemory},
    {EXDEV, DosNotSameDevice},
    {ENOSPC, DosDiskWriteError},
    {EDQUOT, DosDiskWriteError},
    {EFBIG, DosDiskWriteError},
    {EROFS, DosWriteProtected},
    {ENXIO, DosDriveNotReady},
    {ENODEV, DosDriveNotReady},
    {ENOMEDIUM, DosDriveNotReady},
    {ENOTCONN, DosDriveNotReady},
    {ESTALE, DosDriveNotReady},
    {ETIMEDOUT, DosDriveNotReady},
    {EHOSTDOWN, DosDriveNotReady},
    {EHOSTUNREACH, DosDriveNotReady},
    {ENETDOWN, DosDriveNotReady},
    {ENETUNREACH, DosDriveNotReady},
    {EIO, DosHardwareFailure},
    {EOPNOTSUPP, DosInvalidFunction},
    {ENOTSUP, DosInvalidFunction},
    {ENOSYS, DosInvalidFunction},
    {EINVAL, DosInvalidFunction},
};

}  // namespace

DosError DosErrorFromErrno(int errorNumber) {
  for (const ErrnoMapping& mapping : ErrnoTable)
    if (mapping.errorNumber == errorNumber) return mapping.dosError;
  return DosHardwareFailure;
}

DosError LastDosError() { return DosErrorFromErrno(errno); }

}  // namespace host::files::posix
