#pragma once
#include <cstdint>

namespace host::files {

// What tells one state of a file from another without reading it, as the
// system keeps it: which file it is, its size and when it was last
// written. The numbers are the system's own and mean nothing elsewhere.
struct FileStamp {
  // The device that holds the file, where the system tells it at no cost
  // (0 on Windows): a stamp is only ever compared with one of a file in the
  // same directory.
  std::uint64_t volume = 0;
  std::uint64_t file = 0;    // its number there: the inode, or the file index
  std::uint64_t size = 0;
  std::int64_t written = 0;  // the last write time, in the system's units

  bool operator==(const FileStamp&) const = default;
};

}  // namespace host::files
