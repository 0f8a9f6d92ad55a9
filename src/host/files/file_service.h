#pragma once
// Our stand-in for the DOS file services: files of fixed-size records,
// named the DOS way, opened with a DOS open-mode byte, every outcome a DOS
// error number. The program reaches the file system only through the
// FileService in force, so that a test can install a fault-injecting twin.

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "host/files/dos_errors.h"

namespace host::files {

// The open-mode byte: access in bits 0-2 (0 read, 1 write, 2 both),
// sharing in bits 4-6 (0 compatibility, 1 deny all, 2 deny write,
// 3 deny read, 4 deny none). An open whose sharing conflicts with an open
// already there fails at once with 5, without waiting. The sharing
// belongs to the open, not to the process: a second open of a file in the
// same process meets the first one's as another run would. Each
// platform's service says how it holds the sharing.
inline constexpr std::uint8_t AccessMask = 0x07;
inline constexpr std::uint8_t SharingMask = 0x70;

// Handles are small non-negative numbers; -1 is no file.
using FileHandle = int;
inline constexpr FileHandle NoFile = -1;

class FileService {
 public:
  virtual ~FileService() = default;

  virtual DosError Open(std::string_view dosName, std::uint8_t openMode, FileHandle& handle) = 0;
  // Creates the file, or empties an existing one, open for both access.
  // Shares as compatibility mode does: a file held open by another fails
  // with 5 and is left as it was.
  virtual DosError Create(std::string_view dosName, FileHandle& handle) = 0;
  // Moves up to count records; moved is the number of whole records. A
  // read at the end of the file, or a write that the disk cannot take in
  // full, is not a failure: it moves fewer.
  virtual DosError Read(FileHandle handle, void* buffer, std::size_t recordSize,
                        std::size_t count, std::size_t& moved) = 0;
  virtual DosError Write(FileHandle handle, const void* buffer, std::size_t recordSize,
                         std::size_t count, std::size_t& moved) = 0;
  // Puts what was written on the disk itself.
  virtual DosError Flush(FileHandle handle) = 0;
  virtual DosError Close(FileHandle handle) = 0;
  virtual DosError Delete(std::string_view dosName) = 0;
  // Renames within a directory; an existing target is replaced in one
  // step, so that the target name never stands empty.
  virtual DosError Rename(std::string_view from, std::string_view to) = 0;
  // Gives an existing file a second name (a hard link). Fails where the
  // file system has no links; the caller then copies.
  virtual DosError Link(std::string_view existing, std::string_view newName) = 0;
  // A complete copy of the file under a new name, flushed to the disk.
  virtual DosError Copy(std::string_view from, std::string_view to) = 0;
  // Gives the second file the permission bits of the first, and its owner
  // and group where the process may set them.
  virtual DosError CopyPermissions(FileHandle from, FileHandle to) = 0;
  // Puts the directory entry changes of the file's directory on the disk.
  virtual DosError FlushDirectoryOf(std::string_view dosName) = 0;
  virtual std::uint8_t MajorDosVersion() = 0;
};

// The platform's own file services.
FileService& PlatformFiles();
// The service in force: the innermost Installed<FileService>, or
// PlatformFiles when none is installed.
FileService& Files();

}  // namespace host::files
