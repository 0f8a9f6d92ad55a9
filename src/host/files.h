#pragma once
// Our stand-in for the DOS file services: files of fixed-size records,
// named the DOS way, opened with a DOS open-mode byte, every outcome a DOS
// error number. The program reaches the file system only through the
// FileService in force, so a test can put a fault-injecting twin there.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace host {

// DOS error numbers, as the run time reports them.
using DosError = int;
inline constexpr DosError DosOk = 0;
inline constexpr DosError DosInvalidFunction = 1;
inline constexpr DosError DosFileNotFound = 2;
inline constexpr DosError DosPathNotFound = 3;
inline constexpr DosError DosTooManyOpenFiles = 4;
inline constexpr DosError DosAccessDenied = 5;
inline constexpr DosError DosInvalidHandle = 6;
inline constexpr DosError DosNotEnoughMemory = 8;
inline constexpr DosError DosInvalidAccessCode = 12;
inline constexpr DosError DosNotSameDevice = 17;
inline constexpr DosError DosDiskReadError = 100;
inline constexpr DosError DosDiskWriteError = 101;
inline constexpr DosError DosFileNotOpen = 103;
inline constexpr DosError DosWriteProtected = 150;
inline constexpr DosError DosDriveNotReady = 152;
inline constexpr DosError DosHardwareFailure = 162;

// The open-mode byte: access in bits 0-2 (0 read, 1 write, 2 both),
// sharing in bits 4-6 (0 compatibility, 1 deny all, 2 deny write,
// 3 deny read, 4 deny none). Sharing becomes a whole-file advisory lock
// taken without waiting: deny none takes none, deny write a shared one,
// deny all and compatibility an exclusive one; a conflict fails with 5.
// A lock belongs to the open, not to the process: a second open of a file
// in the same process meets the first one's lock as another run would.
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

// The host's own file services (POSIX).
FileService& PosixFiles();
// The service in force; PosixFiles unless a test put another in place.
FileService& Files();
void UseFiles(FileService& service);

// For tests of the open's re-check: called by Open and Create between the
// open of the file and its lock, the moment at which another run may put a
// new file under the name. Null (the default) calls nothing.
using OpenRaceHook = void (*)();
void SetOpenRaceHook(OpenRaceHook hook);

// A file binding of fixed-size records, as the program holds its files:
// bind a name, then open, read, write and close through the service in
// force. Closes on destruction (the outcome is then ignored).
class RecordFile {
 public:
  explicit RecordFile(std::size_t recordSize) : recordSize_(recordSize) {}
  ~RecordFile();
  RecordFile(const RecordFile&) = delete;
  RecordFile& operator=(const RecordFile&) = delete;

  void Bind(std::string_view dosName) { name_ = dosName; }
  const std::string& Name() const { return name_; }
  bool IsOpen() const { return handle_ != NoFile; }
  FileHandle Handle() const { return handle_; }

  DosError Reset(std::uint8_t openMode);
  DosError Rewrite();
  DosError BlockRead(void* buffer, std::size_t count, std::size_t& moved);
  DosError BlockWrite(const void* buffer, std::size_t count, std::size_t& moved);
  DosError Flush();
  DosError Close();
  // Deletes or renames the bound file, which must not be open; a rename
  // binds the new name.
  DosError Erase();
  DosError RenameTo(std::string_view newName);

 private:
  std::size_t recordSize_;
  std::string name_;
  FileHandle handle_ = NoFile;
};

}  // namespace host
