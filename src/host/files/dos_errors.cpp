#include "host/files/dos_errors.h"

#include <string>

namespace host::files {
namespace {

struct NamedError {
  DosError error;
  const char* text;
};

constexpr NamedError ErrorNames[] = {
    {DosInvalidFunction, "invalid function"},
    {DosFileNotFound, "file not found"},
    {DosPathNotFound, "path not found"},
    {DosTooManyOpenFiles, "too many open files"},
    {DosAccessDenied, "access denied"},
    {DosInvalidHandle, "invalid handle"},
    {DosNotEnoughMemory, "not enough memory"},
    {DosInvalidAccessCode, "invalid access code"},
    {DosNotSameDevice, "not the same device"},
    {DosSharingViolation, "sharing violation"},
    {DosDiskReadError, "disk read error"},
    {DosDiskWriteError, "disk write error"},
    {DosFileNotOpen, "file not open"},
    {DosWriteProtected, "disk write-protected"},
    {DosDriveNotReady, "drive not ready"},
    {DosHardwareFailure, "general failure"},
};

}  // namespace

std::string DosErrorText(DosError error) {
  for (const NamedError& named : ErrorNames)
    if (named.error == error) return named.text;
  return "error " + std::to_string(error);
}

}  // namespace host::files
