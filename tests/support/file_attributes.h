#pragma once
// The immutable and append-only attributes of a file or directory
// (chattr +i, +a), set by a test where its file system keeps them and the
// test may set them (it takes root), and taken off again when the test is
// done, so that its temporary directory can be removed. Linux only.

#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <string>

#include "support/temp_dir.h"

namespace testsupport {

inline constexpr int Immutable = FS_IMMUTABLE_FL;
inline constexpr int AppendOnly = FS_APPEND_FL;

// Sets or clears the attributes, keeping the others as they are.
inline bool ChangeFileAttributes(const std::string& path, int attributes, bool set) {
  const int fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return false;
  int flags = 0;
  bool changed = ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0;
  flags = set ? flags | attributes : flags & ~attributes;
  changed = changed && ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0;
  close(fd);
  return changed;
}

// The attributes on the path for the object's life.
class FileAttributesSet {
 public:
  FileAttributesSet(std::string path, int attributes)
      : path_(std::move(path)), attributes_(attributes), set_(ChangeFileAttributes(path_, attributes_, true)) {}
  ~FileAttributesSet() {
    if (set_) ChangeFileAttributes(path_, attributes_, false);
  }
  FileAttributesSet(const FileAttributesSet&) = delete;
  FileAttributesSet& operator=(const FileAttributesSet&) = delete;
  bool Set() const { return set_; }

 private:
  std::string path_;
  int attributes_;
  bool set_;
};

// Whether a test can set both attributes on a file in the directory.
inline bool FileAttributesCanBeSetIn(const std::string& directory) {
  const std::string probe = directory + "/.attributes-probe";
  WriteFile(probe, "");
  bool set = false;
  {
    const FileAttributesSet attributes(probe, Immutable | AppendOnly);
    set = attributes.Set();
  }
  unlink(probe.c_str());
  return set;
}

}  // namespace testsupport
