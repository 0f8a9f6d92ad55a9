#pragma once
// A small file system of a test's own, where this machine can make one:
// on Linux a tmpfs mounted in the test process's own mount namespace
// (which takes root), so that nothing outside the test sees it and nothing
// is left mounted if the test dies. Windows gives a test none.

#ifndef _WIN32
#include <sched.h>
#include <sys/mount.h>
#endif

#include "support/temp_dir.h"

namespace testsupport {

class ScratchDisk {
 public:
  // `options` as tmpfs takes them ("size=64k"); another type, ramfs say,
  // for a file system that keeps owners but no access lists.
  explicit ScratchDisk([[maybe_unused]] const char* options, [[maybe_unused]] const char* type = "tmpfs") {
#ifndef _WIN32
    static const bool privateNamespace =
        unshare(CLONE_NEWNS) == 0 && mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0;
    mounted_ = privateNamespace && mount("vextint-test", dir_.Path().c_str(), type, 0, options) == 0;
#endif
  }
  ~ScratchDisk() {
#ifndef _WIN32
    if (mounted_) umount2(dir_.Path().c_str(), MNT_DETACH);
#endif
  }
  ScratchDisk(const ScratchDisk&) = delete;
  ScratchDisk& operator=(const ScratchDisk&) = delete;

  bool Mounted() const { return mounted_; }
  bool MakeReadOnly() {
#ifndef _WIN32
    return mount(nullptr, dir_.Path().c_str(), nullptr, MS_REMOUNT | MS_RDONLY, nullptr) == 0;
#else
    return false;
#endif
  }
  const TempDir& Dir() const { return dir_; }

 private:
  TempDir dir_;
  bool mounted_ = false;
};

}  // namespace testsupport
