#pragma once
// User files for the colour pass's tests and benchmark: files whose every
// byte tells its record and place apart, the file the pass should make of
// them, a STATUS.DAT record that points at a directory, and a file held
// the way another program holds it.

#ifdef _WIN32
#include <windows.h>
#else
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>
#endif

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "hostconfig/status_file.h"
#include "usercolours/user_record.h"

namespace testsupport {

constexpr std::size_t RecordSize = usercolours::UserRecordSize;
// The twenty colour bytes, monochrome then ANSI.
constexpr std::size_t ColoursAt = usercolours::MonochromeColoursOffset;
constexpr std::size_t ColourBytes = 20;
constexpr std::size_t RecordsPerBlock = 51;

// What the file helpers read for a file that is not there.
inline const std::string Missing = "<missing>";
// An earlier run's USER.BAK, which a run replaces.
inline const std::string PreviousBackup = "the backup of an earlier run";

// Record k. No two records share their colours, and a byte moved within
// or between records changes its value.
inline std::string UserRecordBytes(std::size_t k) {
  std::string record(RecordSize, '\0');
  for (std::size_t i = 0; i < RecordSize; ++i)
    record[i] = static_cast<char>((k * 131 + i * 7 + 1) & 0xFF);
  return record;
}

// `records` whole records and the first `fragment` bytes of one more.
inline std::string UserFileOf(std::size_t records, std::size_t fragment = 0) {
  std::string file;
  for (std::size_t k = 0; k < records; ++k) file += UserRecordBytes(k);
  return file + UserRecordBytes(records).substr(0, fragment);
}

// The whole records of `old`, each with the first record's colour bytes.
inline std::string Rewritten(const std::string& old) {
  const std::size_t records = old.size() / RecordSize;
  std::string result = old.substr(0, records * RecordSize);
  for (std::size_t k = 1; k < records; ++k)
    result.replace(k * RecordSize + ColoursAt, ColourBytes, old, ColoursAt, ColourBytes);
  return result;
}

inline void PutDirectoryText(hostconfig::StatusRecord& status, std::size_t offset,
                             std::string_view text) {
  status.bytes[offset] = static_cast<std::uint8_t>(text.size());
  std::copy(text.begin(), text.end(), status.bytes.begin() + offset + 1);
}

inline hostconfig::StatusRecord StatusFor(std::string_view userDirectory,
                                       std::string_view alternateDirectory = "",
                                       std::uint8_t alternateFlag = 0) {
  hostconfig::StatusRecord status;
  PutDirectoryText(status, hostconfig::AlternateUserFileDirectoryOffset, alternateDirectory);
  PutDirectoryText(status, hostconfig::UserFileDirectoryOffset, userDirectory);
  status.bytes[hostconfig::AlternateDirectoryFlagOffset] = alternateFlag;
  return status;
}

// Another program's lock on the file, taken on an open of its own: an
// exclusive whole-file lock on POSIX, an open for reading and writing that
// shares reading alone on Windows. Even this process's own opens meet it.
class LockHolder {
 public:
#ifdef _WIN32
  explicit LockHolder(const std::string& path)
      : file_(CreateFileA(path.c_str(), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0,
                          nullptr)) {}
  ~LockHolder() {
    if (Locked()) CloseHandle(file_);
  }
  bool Locked() const { return file_ != INVALID_HANDLE_VALUE; }
#else
  explicit LockHolder(const std::string& path) : fd_(open(path.c_str(), O_RDWR | O_CLOEXEC)) {
    locked_ = fd_ >= 0 && flock(fd_, LOCK_EX | LOCK_NB) == 0;
  }
  ~LockHolder() {
    if (fd_ >= 0) close(fd_);
  }
  bool Locked() const { return locked_; }
#endif
  LockHolder(const LockHolder&) = delete;
  LockHolder& operator=(const LockHolder&) = delete;

 private:
#ifdef _WIN32
  HANDLE file_;
#else
  int fd_;
  bool locked_ = false;
#endif
};

}  // namespace testsupport
