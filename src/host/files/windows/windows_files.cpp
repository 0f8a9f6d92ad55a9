// The Windows file service: DOS sharing as the sharing mode of the open
// itself, which Windows enforces on every process; handles as small
// numbers of the service's own, each standing for a Win32 handle; names
// mapped as dos_paths.h says.

#include "host/files/file_service.h"

#include <windows.h>

#include <algorithm>
#include <iterator>
#include <map>
#include <string>

#include "host/files/windows/dos_paths.h"
#include "host/files/windows/error_mapping.h"

namespace host::files::windows {
namespace {

struct OpenRequest {
  DWORD access = 0;
  DWORD share = 0;
};

constexpr std::uint8_t SharingShift = 4;
// Read and write access, compatibility sharing.
constexpr std::uint8_t CreateMode = 0x02;
// The numbers DOS gives its first file handles, after the five standard ones.
constexpr FileHandle FirstHandle = 5;
constexpr DWORD CopyChunk = 64 * 1024;

// The rotation replaces USER.LST by name while the run still holds it, as
// POSIX lets a held file be renamed over; Windows allows that only while
// every holder of the file shares its deletion. So every open shares
// deletion (DOS knew nothing of it), and an open that may write asks for
// it too: a program that holds the file without sharing its deletion, as
// most do, then refuses the open at once, before anything has changed,
// rather than the replacement after the new file is written.
constexpr DWORD ShareDelete = FILE_SHARE_DELETE;
constexpr DWORD ShareRead = FILE_SHARE_READ;
constexpr DWORD ShareWrite = FILE_SHARE_WRITE;

DosError DecodeOpenMode(std::uint8_t openMode, OpenRequest& request) {
  static constexpr DWORD Access[] = {GENERIC_READ, GENERIC_WRITE, GENERIC_READ | GENERIC_WRITE};
  // Compatibility, deny all, deny write, deny read, deny none. Windows has
  // no compatibility mode; the nearest it has keeps others from writing
  // and lets them read.
  static constexpr DWORD Sharing[] = {ShareRead, 0, ShareRead, ShareWrite, ShareRead | ShareWrite};
  const unsigned access = openMode & AccessMask;
  const unsigned sharing = (openMode & SharingMask) >> SharingShift;
  if (access >= std::size(Access) || sharing >= std::size(Sharing)) return DosInvalidAccessCode;
  request.access = Access[access];
  if (request.access & GENERIC_WRITE) request.access |= DELETE;
  request.share = Sharing[sharing] | ShareDelete;
  return DosOk;
}

// A device under a file's name (NUL, CON, a COM port) is no file of
// records; it is refused as DOS refuses a directory.
bool IsDiskFile(HANDLE file) { return GetFileType(file) == FILE_TYPE_DISK; }

DosError OpenWin32(const std::wstring& path, const OpenRequest& request, DWORD disposition, HANDLE& file) {
  file = CreateFileW(path.c_str(), request.access, request.share, nullptr, disposition, FILE_ATTRIBUTE_NORMAL,
                     nullptr);
  if (file == INVALID_HANDLE_VALUE) return LastDosError();
  if (IsDiskFile(file)) return DosOk;
  CloseHandle(file);
  file = INVALID_HANDLE_VALUE;
  return DosAccessDenied;
}

DosError WriteAll(HANDLE file, const char* bytes, std::size_t size, std::size_t& done) {
  done = 0;
  while (done < size) {
    const DWORD piece = static_cast<DWORD>(std::min<std::size_t>(size - done, MAXDWORD));
    DWORD written = 0;
    if (!WriteFile(file, bytes + done, piece, &written, nullptr)) return LastDosError();
    if (written == 0) return DosDiskWriteError;
    done += written;
  }
  return DosOk;
}

DosError ReadSome(HANDLE file, char* bytes, std::size_t size, std::size_t& got) {
  DWORD read = 0;
  const DWORD piece = static_cast<DWORD>(std::min<std::size_t>(size, MAXDWORD));
  if (!ReadFile(file, bytes, piece, &read, nullptr)) return LastDosError();
  got = read;
  return DosOk;
}

// A write that the disk stopped short may leave a torn record at the end
// of the file. The count does not include it, so it is cut off again: the
// file then holds exactly the records reported. The write began `written`
// bytes before the offset it left.
void DropTornRecord(HANDLE file, std::size_t written, std::size_t kept) {
  if (written == kept) return;
  LARGE_INTEGER back{};
  back.QuadPart = -static_cast<LONGLONG>(written - kept);
  if (SetFilePointerEx(file, back, nullptr, FILE_CURRENT)) SetEndOfFile(file);
}

bool TotalBytes(std::size_t recordSize, std::size_t count, std::size_t& bytes) {
  if (recordSize != 0 && count > SIZE_MAX / recordSize) return false;
  bytes = recordSize * count;
  return true;
}

std::size_t WholeRecords(std::size_t bytes, std::size_t recordSize) {
  return recordSize == 0 ? 0 : bytes / recordSize;
}

DosError MapFileName(std::string_view dosName, WidePath& path) {
  if (DosError error = MapDosName(dosName, path)) return error;
  return path.file.empty() ? DosPathNotFound : DosOk;
}

DosError MapTwoNames(std::string_view from, std::string_view to, WidePath& fromPath, WidePath& toPath) {
  if (DosError error = MapFileName(from, fromPath)) return error;
  return MapFileName(to, toPath);
}

DosError Succeeded(BOOL done) { return done ? DosOk : LastDosError(); }

class OwnedHandle {
 public:
  OwnedHandle() = default;
  ~OwnedHandle() {
    if (handle_ != INVALID_HANDLE_VALUE) CloseHandle(handle_);
  }
  OwnedHandle(const OwnedHandle&) = delete;
  OwnedHandle& operator=(const OwnedHandle&) = delete;
  HANDLE& Get() { return handle_; }
  HANDLE Release() {
    const HANDLE handle = handle_;
    handle_ = INVALID_HANDLE_VALUE;
    return handle;
  }

 private:
  HANDLE handle_ = INVALID_HANDLE_VALUE;
};

// A name beside the target that no DOS name of the program can form.
DosError CreateTemporary(const std::wstring& directory, std::wstring& path, OwnedHandle& file) {
  for (unsigned serial = 0;; ++serial) {
    path = directory + L"\\.vextint-copy." + std::to_wstring(GetCurrentProcessId()) + L"." + std::to_wstring(serial);
    const DosError error = OpenWin32(path, {GENERIC_WRITE, 0}, CREATE_NEW, file.Get());
    if (error == DosOk || GetLastError() != ERROR_FILE_EXISTS) return error;
  }
}

DosError CopyContents(HANDLE source, HANDLE target) {
  std::string buffer(CopyChunk, '\0');
  for (;;) {
    std::size_t got = 0, written = 0;
    if (DosError error = ReadSome(source, buffer.data(), buffer.size(), got)) return error;
    if (got == 0) return DosOk;
    if (DosError error = WriteAll(target, buffer.data(), got, written)) return error;
  }
}

// Writes the copy under a temporary name and moves it into place only
// once it is complete and on the disk, so that the target name holds
// either its old file or the whole copy.
DosError CopyIntoPlace(HANDLE source, const WidePath& target) {
  std::wstring temporary;
  OwnedHandle copy;
  if (DosError error = CreateTemporary(target.directory, temporary, copy)) return error;
  DosError error = CopyContents(source, copy.Get());
  if (error == DosOk) error = Succeeded(FlushFileBuffers(copy.Get()));
  if (error == DosOk) error = Succeeded(CloseHandle(copy.Release()));
  if (error == DosOk)
    error = Succeeded(MoveFileExW(temporary.c_str(), target.file.c_str(),
                                  MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH));
  if (error != DosOk) {
    if (copy.Get() != INVALID_HANDLE_VALUE) CloseHandle(copy.Release());
    DeleteFileW(temporary.c_str());
  }
  return error;
}

struct OpenFile {
  HANDLE handle;
  DWORD access;
};

class WindowsFileService final : public FileService {
 public:
  DosError Open(std::string_view dosName, std::uint8_t openMode, FileHandle& handle) override {
    OpenRequest request;
    handle = NoFile;
    if (DosError error = DecodeOpenMode(openMode, request)) return error;
    return OpenHandle(dosName, request, OPEN_EXISTING, handle);
  }

  // DOS creates in compatibility mode. A file another holds is refused
  // by its sharing before Windows empties it.
  DosError Create(std::string_view dosName, FileHandle& handle) override {
    handle = NoFile;
    OpenRequest request;
    DecodeOpenMode(CreateMode, request);
    return OpenHandle(dosName, request, CREATE_ALWAYS, handle);
  }

  DosError Read(FileHandle handle, void* buffer, std::size_t recordSize, std::size_t count,
                std::size_t& moved) override {
    moved = 0;
    std::size_t bytes = 0;
    HANDLE file = INVALID_HANDLE_VALUE;
    if (DosError error = Find(handle, GENERIC_READ, file)) return error;
    if (!TotalBytes(recordSize, count, bytes)) return DosInvalidFunction;
    char* into = static_cast<char*>(buffer);
    std::size_t done = 0, got = 0;
    DosError error = DosOk;
    while (done < bytes && (error = ReadSome(file, into + done, bytes - done, got)) == DosOk && got > 0)
      done += got;
    moved = WholeRecords(done, recordSize);
    return error;
  }

  DosError Write(FileHandle handle, const void* buffer, std::size_t recordSize, std::size_t count,
                 std::size_t& moved) override {
    moved = 0;
    std::size_t bytes = 0, done = 0;
    HANDLE file = INVALID_HANDLE_VALUE;
    if (DosError error = Find(handle, GENERIC_WRITE, file)) return error;
    if (!TotalBytes(recordSize, count, bytes)) return DosInvalidFunction;
    DosError error = WriteAll(file, static_cast<const char*>(buffer), bytes, done);
    moved = WholeRecords(done, recordSize);
    // The table gives a full disk and a full quota as 101; DOS reports
    // both as a short count, not an error.
    if (error == DosDiskWriteError) {
      DropTornRecord(file, done, moved * recordSize);
      return DosOk;
    }
    return error;
  }

  DosError Flush(FileHandle handle) override {
    HANDLE file = INVALID_HANDLE_VALUE;
    if (DosError error = Find(handle, 0, file)) return error;
    return Succeeded(FlushFileBuffers(file));
  }

  // The handle is gone whatever CloseHandle says.
  DosError Close(FileHandle handle) override {
    const auto found = open_.find(handle);
    if (found == open_.end()) return DosInvalidHandle;
    const HANDLE file = found->second.handle;
    open_.erase(found);
    return Succeeded(CloseHandle(file));
  }

  DosError Delete(std::string_view dosName) override {
    WidePath path;
    if (DosError error = MapFileName(dosName, path)) return error;
    return Succeeded(DeleteFileW(path.file.c_str()));
  }

  // MoveFileExW cannot replace a file that any handle holds, even one
  // that shares deletion; ReplaceFileW can, while every holder shares
  // deletion, and gives the new file the old one's attributes and
  // security. Either way the target name is never left empty. Should the
  // target come or go between the look and the move, the move fails and
  // nothing has changed.
  DosError Rename(std::string_view from, std::string_view to) override {
    WidePath fromPath, toPath;
    if (DosError error = MapTwoNames(from, to, fromPath, toPath)) return error;
    if (GetFileAttributesW(toPath.file.c_str()) == INVALID_FILE_ATTRIBUTES)
      return Succeeded(MoveFileExW(fromPath.file.c_str(), toPath.file.c_str(), MOVEFILE_WRITE_THROUGH));
    return Succeeded(ReplaceFileW(toPath.file.c_str(), fromPath.file.c_str(), nullptr, 0, nullptr, nullptr));
  }

  DosError Link(std::string_view existing, std::string_view newName) override {
    WidePath fromPath, toPath;
    if (DosError error = MapTwoNames(existing, newName, fromPath, toPath)) return error;
    return Succeeded(CreateHardLinkW(toPath.file.c_str(), fromPath.file.c_str(), nullptr));
  }

  // The source is read sharing everything, since the run itself holds
  // USER.LST for writing while it copies it.
  DosError Copy(std::string_view from, std::string_view to) override {
    WidePath fromPath, toPath;
    if (DosError error = MapTwoNames(from, to, fromPath, toPath)) return error;
    OwnedHandle source;
    const OpenRequest reading{GENERIC_READ, ShareRead | ShareWrite | ShareDelete};
    if (DosError error = OpenWin32(fromPath.file, reading, OPEN_EXISTING, source.Get())) return error;
    return CopyIntoPlace(source.Get(), toPath);
  }

  // Nothing to do before the rename: ReplaceFileW gives the new USER.LST
  // the old one's security descriptor and attributes.
  DosError CopyPermissions(FileHandle from, FileHandle to) override {
    HANDLE ignored = INVALID_HANDLE_VALUE;
    if (DosError error = Find(from, 0, ignored)) return error;
    return Find(to, 0, ignored);
  }

  // A file system that cannot flush a directory (FAT answers so) writes
  // its entries through at once; there is nothing left to put on the disk.
  DosError FlushDirectoryOf(std::string_view dosName) override {
    WidePath path;
    if (DosError error = MapDosName(dosName, path)) return error;
    OwnedHandle directory;
    directory.Get() = CreateFileW(path.directory.c_str(), GENERIC_READ | GENERIC_WRITE,
                                  ShareRead | ShareWrite | ShareDelete, nullptr, OPEN_EXISTING,
                                  FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (directory.Get() == INVALID_HANDLE_VALUE) return LastDosError();
    if (FlushFileBuffers(directory.Get()) || GetLastError() == ERROR_INVALID_FUNCTION) return DosOk;
    return LastDosError();
  }

  // What the NT DOS box reports.
  std::uint8_t MajorDosVersion() override { return 5; }

 private:
  // DOS refuses a read on a handle opened only for writing, and the
  // reverse, as an access denied; `needed` 0 asks only that it be open.
  DosError Find(FileHandle handle, DWORD needed, HANDLE& file) const {
    const auto found = open_.find(handle);
    if (found == open_.end()) return DosInvalidHandle;
    if ((found->second.access & needed) != needed) return DosAccessDenied;
    file = found->second.handle;
    return DosOk;
  }

  DosError OpenHandle(std::string_view dosName, const OpenRequest& request, DWORD disposition, FileHandle& handle) {
    WidePath path;
    HANDLE file = INVALID_HANDLE_VALUE;
    if (DosError error = MapFileName(dosName, path)) return error;
    if (DosError error = OpenWin32(path.file, request, disposition, file)) return error;
    handle = FreeNumber();
    open_[handle] = OpenFile{file, request.access};
    return DosOk;
  }

  // The lowest number not in use, as DOS hands out its handles.
  FileHandle FreeNumber() const {
    FileHandle number = FirstHandle;
    for (auto it = open_.lower_bound(number); it != open_.end() && it->first == number; ++it) ++number;
    return number;
  }

  std::map<FileHandle, OpenFile> open_;
};

}  // namespace
}  // namespace host::files::windows

namespace host::files {

FileService& PlatformFiles() {
  static windows::WindowsFileService service;
  return service;
}

}  // namespace host::files
