#pragma once
// A fresh directory for one test, removed with everything in it when the
// test ends, and the small file helpers the file tests share.

#include <stdlib.h>
#ifdef _WIN32
#include <process.h>
#endif

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <string>
#include <vector>

namespace testsupport {

class TempDir {
 public:
  TempDir() : TempDir(std::filesystem::temp_directory_path()) {}
  // In that directory rather than the system's temporary one.
  explicit TempDir(const std::filesystem::path& parent) {
    std::string pattern = (parent / "vextint-test.XXXXXX").string();
#ifdef _WIN32
    // Windows has no mkdtemp; a directory that is already there is not
    // made again, so the first name made is this test's alone.
    for (unsigned serial = 0;; ++serial) {
      path_ = pattern.substr(0, pattern.size() - 6) + std::to_string(_getpid()) + "." + std::to_string(serial);
      if (std::filesystem::create_directory(path_)) break;
    }
#else
    if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
    path_ = pattern;
#endif
  }
  ~TempDir() {
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
  }
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  const std::filesystem::path& Path() const { return path_; }
  // The path of a name under the directory ("DATA/USER.LST"), with the
  // separators this machine's own paths have.
  std::string operator/(const std::string& name) const {
    return (path_ / std::filesystem::path(name).make_preferred()).string();
  }

 private:
  std::filesystem::path path_;
};

inline void WriteFile(const std::string& path, const std::string& bytes) {
  std::filesystem::create_directories(std::filesystem::path(path).parent_path());
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << bytes;
  if (!out) throw std::runtime_error("cannot write " + path);
}

inline std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return "<missing>";
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// The names in the directory, sorted.
inline std::vector<std::string> EntriesOf(const std::filesystem::path& directory) {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(directory))
    names.push_back(entry.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

// An empty value removes the setting.
inline void SetSetting(const std::string& name, const std::string& value) {
#ifdef _WIN32
  _putenv_s(name.c_str(), value.c_str());
#else
  if (value.empty()) {
    unsetenv(name.c_str());
  } else {
    setenv(name.c_str(), value.c_str(), 1);
  }
#endif
}

// The environment setting of a drive for the test's life.
class DriveSetting {
 public:
  DriveSetting(char letter, const std::string& directory) : name_(std::string("VEXTINT_DRIVE_") + letter) {
    SetSetting(name_, directory);
  }
  ~DriveSetting() { SetSetting(name_, ""); }
  DriveSetting(const DriveSetting&) = delete;
  DriveSetting& operator=(const DriveSetting&) = delete;

 private:
  std::string name_;
};

}  // namespace testsupport
