#pragma once
// DOS file names on the host. A name such as "C:\HOST\STATUS.DAT" is
// walked one part at a time from the host directory of its drive, each
// part matched to its directory entry without regard to case, as DOS
// would find it. The walk ends in an open directory and the entry's name
// within it, so that an operation follows the path once and acts on the
// directory it found, not on a second reading of the text.
//
// - `\` and `/` both separate parts; repeated separators count once.
// - A drive letter X: stands for the host directory in the environment
//   setting VEXTINT_DRIVE_X; "X:" alone is that directory, "X:NAME" and
//   "X:\NAME" both lie in it. A drive with no setting (or an empty one)
//   is a path not found (3).
// - A name without a drive is a host path, absolute or relative to the
//   current directory.
// - A part matches the entry of the same spelling if there is one, else
//   the one entry that equals it with ASCII letters folded. Several such
//   entries and none exact: the name is ambiguous and the walk fails
//   rather than pick one: 3 in a directory part, 2 in the final part. A
//   final part that matches nothing is kept as given, which is the name a
//   new file takes; an operation on an existing file then fails with 2.
// - A missing or non-directory directory part is a path not found (3).
// - Names are never cut; a name that holds a NUL byte is a path not
//   found (3); an empty name is a file not found (2).

#include <string>
#include <string_view>

#include "host/files.h"

namespace host {

// An open host file descriptor, closed when it goes.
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
  std::string path;   // the host path, for messages and tests
};

DosError MapDosName(std::string_view dosName, HostName& hostName);

// The entry of `directory` that the name part `part` stands for, by the
// rule above: the exact spelling, else the one entry equal without regard
// to case, else `part` itself. Fails with 2 when the part is ambiguous.
DosError MatchEntry(int directory, std::string_view part, std::string& entry);

}  // namespace host
