#pragma once
// Twins of the kernel's answer to the one question the confinement asks
// it, its Landlock version: a kernel of a chosen version, or one without
// Landlock; and the answer that keeps a test's own process unconfined.

#ifndef _WIN32
#include <unistd.h>

#include <cerrno>

#include "host/files/posix/landlock.h"
#include "host/runtime/installed.h"
#endif

namespace testsupport {

#ifdef _WIN32

// Windows confines no process: a test program there has nothing to keep
// unconfined.
struct TestProcessUnconfined {};

#else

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

// For a test program that runs the pass in its own process, for as long
// as it lives: that process is never confined, as it goes on to its next
// test, while a child process it starts to run the pass asks the kernel
// and is confined as the program would be.
class TestProcessUnconfined final : public LandlockKernel {
 public:
  LandlockAnswer Ask() override {
    return getpid() == testProcess_ ? LandlockAnswer{0, ENOSYS} : host::files::posix::PlatformLandlock().Ask();
  }

 private:
  pid_t testProcess_ = getpid();
  InstalledLandlock installed_{*this};
};

#endif

}  // namespace testsupport
