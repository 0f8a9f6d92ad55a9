#pragma once
// DOS file names on a POSIX host. A name such as "C:\HOST\STATUS.DAT" is
// walked one part at a time from the host directory of its drive, each
// part matched to its directory entry without regard to case, as DOS
// would find it. The walk ends in an open directory and the entry's name
// within it, so that an operation follows the path once and acts on the
// directory it found, not on a second reading of the text.
// The rules of the walk are those of dos_names.h.

#include <string>
#include <string_view>

#include "host/files/dos_errors.h"

namespace host::files::posix {

// An open host file descriptor, closed when the object is destroyed.
class OwnedFd {
 public:
  OwnedFd() = default;
  explicit OwnedFd(int fd) : fd_(fd) {}
  ~OwnedFd();
  OwnedFd(OwnedFd&& other) noexcept : fd_(other.Release()) {}
  OwnedFd& operator=(OwnedFd&& other) noexcept;
  OwnedFd(const OwnedFd&) = delete;
  OwnedFd& operator=(const OwnedFd&) = delete;

  int Get() const { return fd_; }
  bool IsOpen() const { return fd_ >= 0; }
  int Release();

 private:
  int fd_ = -1;
};

// Where a DOS name leads on the host.
struct HostName {
  OwnedFd directory;  // the directory that holds the entry
  std::string entry;  // the entry within it; empty when the name is the directory itself
  // The host paths of the name and of its directory ("" for the current
  // directory), for messages and tests. After a failed walk, `path` is the
  // path as far as the walk came, then the rest of the name as written
  // (the DOS name itself when the walk could not even start), and
  // `reason` says why it stopped there.
  std::string path;
  std::string directoryPath;
  std::string reason;
};

DosError MapDosName(std::string_view dosName, HostName& hostName);

// The entry of `directory` that the name part `part` stands for, by the
// rule of dos_names.h: the exact spelling, else the one entry equal without regard
// to case, else `part` itself. Fails with 2 when the part is ambiguous,
// and with the system's error when the directory's listing fails part
// way; `reason` then says why.
DosError MatchEntry(int directory, std::string_view part, std::string& entry, std::string& reason);

// The host path of an entry of the directory at `directory` ("" for the
// current one).
std::string JoinPath(const std::string& directory, std::string_view entry);

}  // namespace host::files::posix
