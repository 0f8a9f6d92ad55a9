#pragma once
// A small file system of a test's own, where this machine can make one.
// On Linux a tmpfs mounted in the test process's own mount namespace
// (which takes root), so that nothing outside the test sees it and nothing
// is left mounted if the test dies. A Windows program under Wine cannot
// mount one; tools/test-windows mounts a small tmpfs for the whole run in
// a mount namespace of the run's own and gives it to Wine as a drive
// (VEXTINT_SCRATCH_DRIVE), and again read-only as another
// (VEXTINT_SCRATCH_DRIVE_READ_ONLY). The tests that share it run one at a
// time (tests/host/CMakeLists.txt); each works in a directory of its own
// there. On Linux the processes a test starts share its namespace.

#ifndef _WIN32
#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>

#include "support/temp_dir.h"

namespace testsupport {

#ifndef _WIN32
// This process's own mount namespace, made once, in which nothing it
// mounts reaches any other.
inline bool PrivateMounts() {
  static const bool made = unshare(CLONE_NEWNS) == 0 && mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0;
  return made;
}
#endif

class ScratchDisk {
 public:
  // `options` as tmpfs takes them ("size=64k"); another type, ramfs say,
  // for a file system that keeps owners but no access lists. Under Wine
  // the drive is the one the harness made (64 KiB of tmpfs).
  explicit ScratchDisk([[maybe_unused]] const char* options, [[maybe_unused]] const char* type = "tmpfs")
      : dir_(Place()) {
#ifndef _WIN32
    mounted_ = PrivateMounts() && mount("vextint-test", dir_.Path().c_str(), type, 0, options) == 0;
#else
    mounted_ = std::getenv("VEXTINT_SCRATCH_DRIVE") != nullptr;
#endif
    path_ = dir_.Path();
  }
  ~ScratchDisk() {
#ifndef _WIN32
    if (mounted_) umount2(dir_.Path().c_str(), MNT_DETACH);
#endif
  }
  ScratchDisk(const ScratchDisk&) = delete;
  ScratchDisk& operator=(const ScratchDisk&) = delete;

  bool Mounted() const { return mounted_; }
  // From now on the file system is read-only at Path(): remounted so on
  // Linux, and on Windows seen through the read-only drive.
  bool MakeReadOnly() {
#ifndef _WIN32
    return mount(nullptr, dir_.Path().c_str(), nullptr, MS_REMOUNT | MS_RDONLY, nullptr) == 0;
#else
    const char* readOnly = std::getenv("VEXTINT_SCRATCH_DRIVE_READ_ONLY");
    if (readOnly == nullptr) return false;
    path_ = std::filesystem::path(std::string(readOnly) + "\\") / dir_.Path().filename();
    return true;
#endif
  }
  // Where the test's files on the disk are made.
  const TempDir& Dir() const { return dir_; }
  // The same directory as the test now reaches it.
  const std::filesystem::path& Path() const { return path_; }

 private:
  static std::filesystem::path Place() {
#ifdef _WIN32
    if (const char* drive = std::getenv("VEXTINT_SCRATCH_DRIVE")) return std::string(drive) + "\\";
#endif
    return std::filesystem::temp_directory_path();
  }

  TempDir dir_;
  std::filesystem::path path_;
  bool mounted_ = false;
};

#ifndef _WIN32
// A tmpfs mounted over a directory that a test has filled already, with
// the directory's files copied onto it (their bytes, owners and modes)
// and the directory's owner and mode: the same directory on a small disk,
// or on a file system that keeps what the one under it does not.
class DiskOver {
 public:
  DiskOver(const std::filesystem::path& directory, const char* options) : directory_(directory) {
    struct Kept {
      std::string bytes;
      struct stat status;
    };
    std::map<std::string, Kept> files;
    for (const auto& entry : std::filesystem::directory_iterator(directory)) {
      Kept kept{ReadFile(entry.path().string()), {}};
      if (!entry.is_regular_file() || stat(entry.path().c_str(), &kept.status) != 0) return;
      files[entry.path().filename().string()] = kept;
    }
    struct stat status;
    if (stat(directory.c_str(), &status) != 0 || !PrivateMounts()) return;
    mounted_ = mount("vextint-test", directory.c_str(), "tmpfs", 0, options) == 0;
    ready_ = mounted_;
    Restore(directory.string(), status);
    for (const auto& [name, kept] : files) {
      WriteFile((directory / name).string(), kept.bytes);
      Restore((directory / name).string(), kept.status);
    }
  }
  ~DiskOver() {
    if (mounted_) umount2(directory_.c_str(), MNT_DETACH);
  }
  DiskOver(const DiskOver&) = delete;
  DiskOver& operator=(const DiskOver&) = delete;
  // Mounted, and holding the directory's files as they were.
  bool Ready() const { return ready_; }

 private:
  void Restore(const std::string& path, const struct stat& status) {
    ready_ = ready_ && chown(path.c_str(), status.st_uid, status.st_gid) == 0 &&
             chmod(path.c_str(), status.st_mode & 07777) == 0;
  }

  std::filesystem::path directory_;
  bool mounted_ = false;
  bool ready_ = false;
};
#endif

}  // namespace testsupport
