#include "host/files/posix/path_walk.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <vector>

#include "host/files/dos_names.h"
#include "host/files/posix/errno_mapping.h"

namespace host::files::posix {
namespace {

constexpr const char* NetworkName =
    "a network name, which this machine reaches only where the share is mounted: name that directory, or map a "
    "drive to it";

// A directory we cannot list can still be walked through by exact names,
// as search permission without read permission allows.
DosError OpenDirectoryAt(int parent, const std::string& name, OwnedFd& directory, std::string& reason) {
  int fd = openat(parent, name.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC | O_NOCTTY);
  if (fd < 0 && errno == EACCES) fd = openat(parent, name.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) {
    reason = std::strerror(errno);
    return (errno == ENOENT || errno == ENOTDIR) ? DosPathNotFound : LastDosError();
  }
  directory = OwnedFd(fd);
  return DosOk;
}

DosError OpenDriveDirectory(char letter, OwnedFd& directory, std::string& path, std::string& reason) {
  path = DriveDirectory(letter);
  if (path.empty()) {
    reason = UnmappedDriveHint(letter);
    return DosPathNotFound;
  }
  return OpenDirectoryAt(AT_FDCWD, path, directory, reason);
}

// The directory a name's walk starts from.
DosError OpenStart(const DosNameParts& name, OwnedFd& directory, std::string& path, std::string& reason) {
  if (name.drive != 0) return OpenDriveDirectory(name.drive, directory, path, reason);
  path = name.fromRoot ? "/" : "";
  return OpenDirectoryAt(AT_FDCWD, name.fromRoot ? "/" : ".", directory, reason);
}

// The entries of the directory that equal the part without regard to
// case, in order: none where the directory cannot be opened for listing,
// which a walk by exact names can still pass. A listing that fails part
// way is a failure, with the system's reason: the entry may be among
// those it did not read.
DosError CaseMatches(int directory, std::string_view part, std::vector<std::string>& matches, std::string& reason) {
  matches.clear();
  const int listing = openat(directory, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (listing < 0) return DosOk;
  DIR* stream = fdopendir(listing);
  if (stream == nullptr) {
    close(listing);
    return DosOk;
  }
  const dirent* entry = nullptr;
  // readdir gives NULL for the end and for a failure alike; only errno,
  // cleared before each call, tells them apart.
  while ((errno = 0, entry = readdir(stream)) != nullptr)
    if (EqualWithoutCase(entry->d_name, part)) matches.emplace_back(entry->d_name);
  const int failure = errno;
  closedir(stream);
  std::sort(matches.begin(), matches.end());
  if (failure == 0) return DosOk;
  reason = std::string("listing its directory failed: ") + std::strerror(failure);
  return DosErrorFromErrno(failure);
}

// The message gives the way out: name the entry meant exactly as it is
// spelt, which is then matched before any other.
std::string AmbiguousEntry(const std::vector<std::string>& matches) {
  std::string entries;
  for (std::size_t i = 0; i < matches.size(); ++i)
    entries += (i == 0 ? "" : i + 1 == matches.size() ? " and " : ", ") + matches[i];
  return "ambiguous: the entries " + entries +
         " differ from it only in case, and none is spelt exactly so; name the one meant as it is spelt";
}

// A walk that stopped at parts[from]: the path it reached, then the
// parts it did not take up to parts[to - 1], as written.
DosError WalkStopped(DosError error, std::string path, const std::vector<std::string_view>& parts,
                     std::size_t from, std::size_t to, HostName& hostName) {
  for (std::size_t i = from; i < to; ++i) path = JoinPath(path, parts[i]);
  hostName.path = std::move(path);
  return error;
}

// Empty where the system cannot tell it.
std::string CurrentDirectoryPath() {
  std::vector<char> path(256);
  while (getcwd(path.data(), path.size()) == nullptr) {
    if (errno != ERANGE) return "";
    path.resize(path.size() * 2);
  }
  return path.data();
}

// A name that no walk can start on, refused as it was given (the log
// shows a name with a NUL in it up to the NUL).
DosError RefuseUnwalkable(std::string_view dosName, HostName& hostName) {
  const std::size_t nul = dosName.find('\0');
  hostName.path = ShownDosName(dosName.substr(0, nul));
  if (nul != std::string_view::npos) {
    hostName.reason = "the name holds a NUL character";
    return DosPathNotFound;
  }
  if (dosName.empty()) {
    hostName.reason = "an empty name";
    return DosFileNotFound;
  }
  if (SplitDosName(dosName).network) {
    hostName.reason = NetworkName;
    return DosPathNotFound;
  }
  return DosOk;
}

// On a drive, a part that is a DOS device's name means the device to the
// DOS host, which never finds a directory or a file of that name there;
// the walk stops at it, before it is looked up.
bool StopsAtDevice(const DosNameParts& name, std::size_t part, bool isDirectory, const std::string& path,
                   HostName& hostName, DosError& error) {
  if (name.drive == 0 || !IsDeviceName(name.parts[part])) return false;
  hostName.path = JoinPath(path, name.parts[part]);
  hostName.reason = isDirectory ? "a device, not a directory" : "a device, not a regular file";
  error = isDirectory ? DosPathNotFound : DosAccessDenied;
  return true;
}

}  // namespace

OwnedFd::~OwnedFd() {
  if (fd_ >= 0) close(fd_);
}

OwnedFd& OwnedFd::operator=(OwnedFd&& other) noexcept {
  if (this != &other) {
    if (fd_ >= 0) close(fd_);
    fd_ = other.Release();
  }
  return *this;
}

int OwnedFd::Release() {
  const int fd = fd_;
  fd_ = -1;
  return fd;
}

std::string JoinPath(const std::string& directory, std::string_view entry) {
  if (directory.empty()) return std::string(entry);
  std::string path = directory;
  if (path.back() != '/') path += '/';
  path += entry;
  return path;
}

DosError MatchEntry(int directory, std::string_view part, std::string& entry, std::string& reason) {
  entry = part;
  struct stat status;
  if (fstatat(directory, entry.c_str(), &status, AT_SYMLINK_NOFOLLOW) == 0) return DosOk;
  if (errno != ENOENT) {
    reason = std::strerror(errno);
    return LastDosError();
  }
  std::vector<std::string> matches;
  if (DosError error = CaseMatches(directory, part, matches, reason)) return error;
  if (matches.size() > 1) {
    reason = AmbiguousEntry(matches);
    return DosFileNotFound;
  }
  if (matches.size() == 1) entry = matches.front();
  return DosOk;
}

DosError MapDosName(std::string_view dosName, HostName& hostName) {
  if (DosError error = RefuseUnwalkable(dosName, hostName)) return error;
  const DosNameParts name = SplitDosName(dosName);
  OwnedFd directory;
  std::string path;
  const std::vector<std::string_view>& parts = name.parts;
  if (DosError error = OpenStart(name, directory, path, hostName.reason))
    return name.drive != 0 && path.empty() ? error : WalkStopped(error, path, parts, 0, parts.size(), hostName);
  const std::size_t directoryParts = name.namesDirectory ? parts.size() : parts.empty() ? 0 : parts.size() - 1;
  // A file's name alone, as an empty directory text in STATUS.DAT makes
  // it, is in the current directory, which a message then names.
  if (name.drive == 0 && !name.fromRoot && directoryParts == 0) path = CurrentDirectoryPath();
  std::string entry;
  DosError refused = DosOk;
  for (std::size_t i = 0; i < directoryParts; ++i) {
    if (StopsAtDevice(name, i, true, path, hostName, refused)) return refused;
    // An ambiguous directory is named as far as it, the part at fault.
    if (DosError error = MatchEntry(directory.Get(), parts[i], entry, hostName.reason))
      return error == DosFileNotFound ? WalkStopped(DosPathNotFound, path, parts, i, i + 1, hostName)
                                      : WalkStopped(error, path, parts, i, parts.size(), hostName);
    OwnedFd next;
    if (DosError error = OpenDirectoryAt(directory.Get(), entry, next, hostName.reason))
      return WalkStopped(error, JoinPath(path, entry), parts, i + 1, parts.size(), hostName);
    directory = std::move(next);
    path = JoinPath(path, entry);
  }
  entry.clear();
  if (directoryParts < parts.size() && StopsAtDevice(name, directoryParts, false, path, hostName, refused))
    return refused;
  if (directoryParts < parts.size())
    if (DosError error = MatchEntry(directory.Get(), parts.back(), entry, hostName.reason))
      return WalkStopped(error, path, parts, directoryParts, parts.size(), hostName);
  hostName.directory = std::move(directory);
  hostName.directoryPath = path;
  hostName.path = entry.empty() ? (path.empty() ? "." : path) : JoinPath(path, entry);
  hostName.entry = std::move(entry);
  return DosOk;
}

}  // namespace host::files::posix
