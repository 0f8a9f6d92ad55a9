#pragma once
// Twins of the kernel's answer to the one question the confinement asks
// it, its Landlock version: a kernel of a chosen version, or one without
// Landlock.

#include <cerrno>

#include "host/files/posix/landlock.h"
#include "host/runtime/installed.h"

namespace testsupport {

using host::files::posix::LandlockAnswer;
using host::files::posix::LandlockKernel;
using InstalledLandlock = host::runtime::Installed<LandlockKernel>;

// Answers as a kernel of that Landlock version would; 0 as a kernel
// older than Linux 5.13 does.
class LandlockOfVersion final : public LandlockKernel {
 public:
  explicit LandlockOfVersion(int abi) : abi_(abi) {}
  LandlockAnswer Ask() override { return abi_ > 0 ? LandlockAnswer{abi_, 0} : LandlockAnswer{0, ENOSYS}; }

 private:
  int abi_;
};

}  // namespace testsupport
