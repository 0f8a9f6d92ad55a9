#pragma once
// How every platform's file service counts a transfer: DOS moves records
// and reports how many whole ones moved; the part of a record at the end
// of a file, or cut off by a full disk, is not counted.

#include <cstddef>
#include <cstdint>

#include "host/files/dos_errors.h"

namespace host::files {

// False where the records would not fit in memory at all.
inline bool TotalBytes(std::size_t recordSize, std::size_t count, std::size_t& bytes) {
  if (recordSize != 0 && count > SIZE_MAX / recordSize) return false;
  bytes = recordSize * count;
  return true;
}

inline std::size_t WholeRecords(std::size_t bytes, std::size_t recordSize) {
  return recordSize == 0 ? 0 : bytes / recordSize;
}

// Reads until `bytes` are in or the file ends, in as many reads as the
// system needs; `readSome(into, size, got)` is one read of the platform.
template <typename ReadSome>
DosError ReadUpTo(ReadSome readSome, char* into, std::size_t bytes, std::size_t& done) {
  done = 0;
  std::size_t got = 0;
  DosError error = DosOk;
  while (done < bytes && (error = readSome(into + done, bytes - done, got)) == DosOk && got > 0) done += got;
  return error;
}

}  // namespace host::files
