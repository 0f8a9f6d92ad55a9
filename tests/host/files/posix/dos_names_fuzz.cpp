// Fuzzes the walk of a DOS name on the host: any name, under any of a few
// drive settings, from a working directory inside a drive. The walk may
// refuse the name; it must not crash, must say why it refused, and a name
// on a drive must lead to a file or directory beneath that drive's
// directory, never above it, whatever its "..", separators, devices and
// case. The directory the walk ends in must be the one its path names.
//
// Input: [drive settings] [the DOS name]. Bit n of the first byte sets the
// n-th of the settings below; bits 6 and 7 pick the working directory.

#include <fcntl.h>
#include <limits.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>
#include <string_view>

#include "host/files/dos_names.h"
#include "host/files/posix/path_walk.h"

namespace {

namespace fs = std::filesystem;

[[noreturn]] void Fail(const std::string& what, std::string_view name) {
  std::fprintf(stderr, "DOS names fuzz: %s\n  name: %s\n", what.c_str(), std::string(name).c_str());
  __builtin_trap();
}

std::string sandbox;

struct Setting {
  char drive;
  const char* directory;  // under the sandbox; nullptr for an empty setting
};
// Nested drives, a drive with a trailing separator, an empty setting and
// one that leads nowhere.
constexpr Setting Settings[] = {
    {'C', "c"}, {'D', "c/Host/"}, {'E', nullptr}, {'F', "c/missing"}, {'G', "c/Host/Data"}, {'H', "c/Twins/"},
};
constexpr const char* WorkingDirectories[] = {"c", "c/Host", "c/Host/Data", "outside"};

void Make(const fs::path& path, bool directory) {
  std::error_code error;
  fs::create_directories(directory ? path : path.parent_path(), error);
  if (!directory) std::fclose(std::fopen(path.c_str(), "w"));
}

std::string RealPath(const std::string& path) {
  char resolved[PATH_MAX];
  return realpath(path.c_str(), resolved) != nullptr ? resolved : "";
}

// A path without "." and ".." parts, and without a separator at its end.
std::string Normal(const std::string& path) {
  std::string normal = fs::path(path).lexically_normal().string();
  while (normal.size() > 1 && normal.back() == '/') normal.pop_back();
  return normal;
}

bool Beneath(const std::string& path, const std::string& directory) {
  return path == directory || (path.size() > directory.size() && path.compare(0, directory.size(), directory) == 0 &&
                               path[directory.size()] == '/');
}

// Where the walk's open directory really is.
std::string DirectoryOfWalk(const host::files::posix::HostName& name) {
  return RealPath("/proc/self/fd/" + std::to_string(name.directory.Get()));
}

void CheckOnDrive(char drive, const host::files::posix::HostName& name, std::string_view dosName) {
  for (const Setting& setting : Settings) {
    if (setting.drive != drive || setting.directory == nullptr) continue;
    const std::string root = RealPath(sandbox + "/" + setting.directory);
    if (root.empty()) Fail("a walk on a drive that leads nowhere succeeded", dosName);
    const std::string reached = DirectoryOfWalk(name);
    if (!Beneath(reached, root)) Fail("the walk left its drive for " + reached, dosName);
    if (!Beneath(Normal(name.path), Normal(sandbox + "/" + setting.directory)))
      Fail("the path " + name.path + " is not beneath its drive", dosName);
  }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  sandbox = (fs::temp_directory_path() / "vextint-fuzz.XXXXXX").string();
  if (mkdtemp(sandbox.data()) == nullptr) Fail("no sandbox", "");
  sandbox = RealPath(sandbox);
  for (const char* file : {"c/Host/STATUS.DAT", "c/Host/Data/user.lst", "c/Twins/Foo", "c/Twins/FOO",
                           "c/Host/Com1/x", "c/Host/nul.txt", "outside/SECRET.DAT"})
    Make(sandbox + "/" + file, false);
  for (const char* directory : {"c/Twins/Dir", "c/Twins/DIR", "c/Empty", "outside/c"})
    Make(sandbox + "/" + directory, true);
  std::atexit([] {
    std::error_code error;
    fs::remove_all(sandbox, error);
  });
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  for (std::size_t i = 0; i < std::size(Settings); ++i) {
    const std::string name = std::string("VEXTINT_DRIVE_") + Settings[i].drive;
    if ((data[0] >> i & 1) == 0) {
      unsetenv(name.c_str());
    } else {
      setenv(name.c_str(), Settings[i].directory != nullptr ? (sandbox + "/" + Settings[i].directory).c_str() : "", 1);
    }
  }
  if (chdir((sandbox + "/" + WorkingDirectories[data[0] >> 6]).c_str()) != 0) Fail("no working directory", "");
  const std::string_view dosName(reinterpret_cast<const char*>(data) + 1, size - 1);

  host::files::posix::HostName name;
  const host::files::DosError error = host::files::posix::MapDosName(dosName, name);
  if (error != host::files::DosOk) {
    if (name.reason.empty()) Fail("refused with error " + std::to_string(error) + " and no reason", dosName);
    return 0;
  }
  if (!name.directory.IsOpen()) Fail("a walk that succeeded holds no directory", dosName);
  struct stat viaDirectory {}, viaPath {};
  const std::string directoryPath = name.directoryPath.empty() ? "." : name.directoryPath;
  if (fstat(name.directory.Get(), &viaDirectory) != 0 || stat(directoryPath.c_str(), &viaPath) != 0 ||
      viaDirectory.st_ino != viaPath.st_ino)
    Fail("the open directory is not " + directoryPath, dosName);
  const host::files::DosNameParts parts = host::files::SplitDosName(dosName);
  if (parts.drive != 0) CheckOnDrive(static_cast<char>(parts.drive & ~0x20), name, dosName);
  return 0;
}
