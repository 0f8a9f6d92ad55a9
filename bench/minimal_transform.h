#pragma once
// The colour pass's job as the plainest C-style program does it, for the
// benchmarks to hold the real program against: read USER.LST in blocks of
// 51 records, give every record the first record's twenty colour bytes,
// write NEWUSER.LST, flush it, rename it over USER.LST and flush the
// directory. No display, no locks, no backup. And the plain copies of a
// file in the same blocks that dd makes, with and without its flush.
//
// The transform sets the disk to work on what it has written every 4 MB,
// without waiting, as the program's file service does, so that its final
// flush has as little left to do as the program's. USER.LST stays open
// until the new file has its name, as the program holds it: neither frees
// the old file's blocks before the rename.

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <string>

namespace bench {

inline constexpr std::size_t TransformRecordSize = 585;
inline constexpr std::size_t TransformColoursAt = 549;
inline constexpr std::size_t TransformColourBytes = 20;
inline constexpr std::size_t TransformBlockBytes = 51 * TransformRecordSize;
// As the program's file service: how much is written before the disk is
// set to work on it.
inline constexpr std::size_t WriteBackChunk = 4 * 1024 * 1024;

// What failed, with the system's reason; empty when nothing did.
inline std::string Failure(const char* what, const std::string& path) {
  return std::string(what) + " " + path + ": " + std::strerror(errno);
}

// Every whole record of `from` into `to` with the first record's colours.
inline std::string CopyTransformed(int from, int to) {
  static char block[TransformBlockBytes];
  char colours[TransformColourBytes];
  bool first = true;
  std::size_t notWrittenBack = 0;
  ssize_t got;
  while ((got = read(from, block, sizeof block)) > 0) {
    const std::size_t records = static_cast<std::size_t>(got) / TransformRecordSize;
    if (first && records > 0) std::memcpy(colours, block + TransformColoursAt, TransformColourBytes);
    first = false;
    for (std::size_t k = 0; k < records; ++k)
      std::memcpy(block + k * TransformRecordSize + TransformColoursAt, colours, TransformColourBytes);
    const std::size_t size = records * TransformRecordSize;
    if (write(to, block, size) != static_cast<ssize_t>(size)) return Failure("write", "NEWUSER.LST");
    notWrittenBack += size;
    if (notWrittenBack >= WriteBackChunk) {
      sync_file_range(to, 0, 0, SYNC_FILE_RANGE_WRITE);
      notWrittenBack = 0;
    }
  }
  return got < 0 ? Failure("read", "USER.LST") : "";
}

// The whole job on the USER.LST in `directory`; `flushing`, when given,
// is when the copying ended and the flush began.
inline std::string TransformUserFile(const std::string& directory,
                                     std::chrono::steady_clock::time_point* flushing = nullptr) {
  const std::string user = directory + "/USER.LST", newUser = directory + "/NEWUSER.LST";
  const int from = open(user.c_str(), O_RDONLY);
  if (from < 0) return Failure("open", user);
  const int to = open(newUser.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  if (to < 0) return Failure("create", newUser);
  if (std::string failure = CopyTransformed(from, to); !failure.empty()) return failure;
  if (flushing != nullptr) *flushing = std::chrono::steady_clock::now();
  if (fsync(to) != 0 || close(to) != 0) return Failure("flush", newUser);
  if (rename(newUser.c_str(), user.c_str()) != 0) return Failure("rename", newUser);
  const int parent = open(directory.c_str(), O_RDONLY | O_DIRECTORY);
  if (parent < 0 || fsync(parent) != 0) return Failure("flush", directory);
  close(parent);
  close(from);
  return "";
}

// dd bs=29835 if=from of=to, with conv=fsync when `flushed`.
inline std::string CopyFile(const std::string& fromPath, const std::string& toPath, bool flushed) {
  static char block[TransformBlockBytes];
  const int from = open(fromPath.c_str(), O_RDONLY);
  if (from < 0) return Failure("open", fromPath);
  const int to = open(toPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  if (to < 0) return Failure("create", toPath);
  ssize_t got;
  while ((got = read(from, block, sizeof block)) > 0)
    if (write(to, block, static_cast<std::size_t>(got)) != got) return Failure("write", toPath);
  if (got < 0) return Failure("read", fromPath);
  if (flushed && fsync(to) != 0) return Failure("flush", toPath);
  close(to);
  close(from);
  return "";
}

}  // namespace bench
