#include "host/files/posix/path_walk.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <vector>

#include "host/files/dos_names.h"
#include "host/files/posix/errno_mapping.h"

namespace host::files::posix {
namespace {

std::string JoinPath(const std::string& directory, std::string_view entry) {
  if (directory.empty()) return std::string(entry);
  std::string path = directory;
  if (path.back() != '/') path += '/';
  path += entry;
  return path;
}

// A directory we cannot list can still be walked through by exact names,
// as search permission without read permission allows.
DosError OpenDirectoryAt(int parent, const std::string& name, OwnedFd& directory) {
  int fd = openat(parent, name.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC | O_NOCTTY);
  if (fd < 0 && errno == EACCES) fd = openat(parent, name.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return (errno == ENOENT || errno == ENOTDIR) ? DosPathNotFound : LastDosError();
  directory = OwnedFd(fd);
  return DosOk;
}

DosError OpenDriveDirectory(char letter, OwnedFd& directory, std::string& path) {
  path = DriveDirectory(letter);
  if (path.empty()) return DosPathNotFound;
  return OpenDirectoryAt(AT_FDCWD, path, directory);
}

// The directory a name's walk starts from.
DosError OpenStart(const DosNameParts& name, OwnedFd& directory, std::string& path) {
  if (name.drive != 0) return OpenDriveDirectory(name.drive, directory, path);
  path = name.fromRoot ? "/" : "";
  return OpenDirectoryAt(AT_FDCWD, name.fromRoot ? "/" : ".", directory);
}

// The entries of the directory that equal the part without regard to case,
// or -1 when the directory cannot be listed.
int CountCaseMatches(int directory, std::string_view part, std::string& match) {
  const int listing = openat(directory, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (listing < 0) return -1;
  DIR* stream = fdopendir(listing);
  if (stream == nullptr) {
    close(listing);
    return -1;
  }
  int matches = 0;
  while (const dirent* entry = readdir(stream)) {
    if (!EqualWithoutCase(entry->d_name, part)) continue;
    if (++matches == 1) match = entry->d_name;
  }
  closedir(stream);
  return matches;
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

DosError MatchEntry(int directory, std::string_view part, std::string& entry) {
  entry = part;
  struct stat status;
  if (fstatat(directory, entry.c_str(), &status, AT_SYMLINK_NOFOLLOW) == 0) return DosOk;
  if (errno != ENOENT) return LastDosError();
  std::string match;
  const int matches = CountCaseMatches(directory, part, match);
  if (matches > 1) return DosFileNotFound;
  if (matches == 1) entry = match;
  return DosOk;
}

DosError MapDosName(std::string_view dosName, HostName& hostName) {
  if (dosName.find('\0') != std::string_view::npos) return DosPathNotFound;
  if (dosName.empty()) return DosFileNotFound;
  const DosNameParts name = SplitDosName(dosName);
  OwnedFd directory;
  std::string path;
  if (DosError error = OpenStart(name, directory, path)) return error;
  const std::vector<std::string_view>& parts = name.parts;
  const std::size_t directoryParts = name.namesDirectory ? parts.size() : parts.empty() ? 0 : parts.size() - 1;
  std::string entry;
  for (std::size_t i = 0; i < directoryParts; ++i) {
    if (DosError error = MatchEntry(directory.Get(), parts[i], entry))
      return error == DosFileNotFound ? DosPathNotFound : error;
    OwnedFd next;
    if (DosError error = OpenDirectoryAt(directory.Get(), entry, next)) return error;
    directory = std::move(next);
    path = JoinPath(path, entry);
  }
  entry.clear();
  if (directoryParts < parts.size())
    if (DosError error = MatchEntry(directory.Get(), parts.back(), entry)) return error;
  hostName.directory = std::move(directory);
  hostName.path = entry.empty() ? (path.empty() ? "." : path) : JoinPath(path, entry);
  hostName.entry = std::move(entry);
  return DosOk;
}

}  // namespace host::files::posix
