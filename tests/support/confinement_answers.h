#pragma once
// Twins of the kernel's answers to the questions the confinement asks
// it: its Landlock version (a kernel of a chosen version, or one without
// Landlock), and whether it filters system calls (one that does not);
// and the answers that keep a test's own process unconfined.

#ifndef _WIN32
#include <unistd.h>

#include <cerrno>

#include "host/files/posix/landlock.h"
#include "host/files/posix/system_call_filter.h"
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
using host::files::posix::SystemCallFilterKernel;
using InstalledLandlock = host::runtime::Installed<LandlockKernel>;
using InstalledSystemCallFilter = host::runtime::Installed<SystemCallFilterKernel>;

// Answers as a kernel of that Landlock version would; 0 as a kernel
// older than Linux 5.13 does.
class LandlockOfVersion final : public LandlockKernel {
 public:
  explicit LandlockOfVersion(int abi) : abi_(abi) {}
  LandlockAnswer Ask() override { return abi_ > 0 ? LandlockAnswer{abi_, 0} : LandlockAnswer{0, ENOSYS}; }

 private:
  int abi_;
};

// Answers as a kernel built without seccomp does.
class NoSystemCallFilter final : public SystemCallFilterKernel {
 public:
  int Ask() override { return EINVAL; }
};

// For a test program that runs the pass in its own process, for as long
// as it lives: that process is never confined nor filtered, as it goes on
// to its next test, while a child process it starts to run the pass asks
// the kernel and is confined as the program would be.
class TestProcessUnconfined {
 public:
  TestProcessUnconfined() = default;
  TestProcessUnconfined(const TestProcessUnconfined&) = delete;
  TestProcessUnconfined& operator=(const TestProcessUnconfined&) = delete;

 private:
  class Landlock final : public LandlockKernel {
   public:
    explicit Landlock(pid_t testProcess) : testProcess_(testProcess) {}
    LandlockAnswer Ask() override {
      return getpid() == testProcess_ ? LandlockAnswer{0, ENOSYS} : host::files::posix::PlatformLandlock().Ask();
    }

   private:
    pid_t testProcess_;
  };

  class Filter final : public SystemCallFilterKernel {
   public:
    explicit Filter(pid_t testProcess) : testProcess_(testProcess) {}
    int Ask() override {
      return getpid() == testProcess_ ? EINVAL : host::files::posix::PlatformSystemCallFilter().Ask();
    }

   private:
    pid_t testProcess_;
  };

  pid_t testProcess_ = getpid();
  Landlock landlock_{testProcess_};
  Filter filter_{testProcess_};
  InstalledLandlock installedLandlock_{landlock_};
  InstalledSystemCallFilter installedFilter_{filter_};
};

#endif

}  // namespace testsupport
