#include "host/dos_names.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <vector>

#include "host/dos_errors.h"

namespace host {
namespace {

bool IsSeparator(char c) { return c == '\\' || c == '/'; }

bool IsAsciiLetter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

char FoldCase(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; }

bool EqualWithoutCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (FoldCase(a[i]) != FoldCase(b[i])) return false;
  return true;
}

bool HasDrive(std::string_view name) { return name.size() >= 2 && IsAsciiLetter(name[0]) && name[1] == ':'; }

std::vector<std::string_view> SplitParts(std::string_view rest) {
  std::vector<std::string_view> parts;
  std::size_t start = 0;
  while (start < rest.size()) {
    std::size_t end = start;
    while (end < rest.size() && !IsSeparator(rest[end])) ++end;
    if (end > start) parts.push_back(rest.substr(start, end - start));
    start = end + 1;
  }
  return parts;
}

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
  const std::string setting = std::string("VEXTINT_DRIVE_") + FoldCase(letter);
  const char* value = std::getenv(setting.c_str());
  if (value == nullptr || *value == '\0') return DosPathNotFound;
  path = value;
  return OpenDirectoryAt(AT_FDCWD, path, directory);
}

// The directory a name's walk starts from, and the text that follows it.
DosError OpenStart(std::string_view dosName, OwnedFd& directory, std::string& path, std::string_view& rest) {
  rest = dosName;
  if (HasDrive(dosName)) {
    rest.remove_prefix(2);
    return OpenDriveDirectory(dosName[0], directory, path);
  }
  path = IsSeparator(dosName[0]) ? "/" : "";
  return OpenDirectoryAt(AT_FDCWD, IsSeparator(dosName[0]) ? "/" : ".", directory);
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
  OwnedFd directory;
  std::string path;
  std::string_view rest;
  if (DosError error = OpenStart(dosName, directory, path, rest)) return error;
  std::vector<std::string_view> parts = SplitParts(rest);
  // A name that ends in a separator names a directory, with no entry in it.
  const bool namesDirectory = !rest.empty() && IsSeparator(rest.back());
  const std::size_t directoryParts = namesDirectory ? parts.size() : parts.empty() ? 0 : parts.size() - 1;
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

}  // namespace host
