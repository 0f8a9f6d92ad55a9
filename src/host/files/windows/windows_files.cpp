// The Windows file service: DOS sharing as the sharing mode of the open
// itself, which Windows enforces on every process; handles as small
// numbers of the service's own, each standing for a Win32 handle; names
// mapped as dos_paths.h says. A directory is held open without sharing
// its deletion, so that it is neither renamed nor removed while a run
// works in it and each of its entries' names leads into it; a file is held
// against other writers by its sharing mode, which no opener can break.
// A file's permissions are its security descriptor: owner, group and DACL.

#include "host/files/file_service.h"

#include <windows.h>

#include <algorithm>
#include <iterator>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "host/files/record_counts.h"
#include "host/files/temporary_names.h"
#include "host/files/windows/dos_paths.h"
#include "host/files/dos_names.h"
#include "host/files/windows/error_mapping.h"
#include "host/runtime/windows/system_message.h"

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

// The path of what the operation in progress works on, set as soon as
// the operation knows it; and why the last failure failed, on what.
std::string subject;
FailureReason lastFailure;

DosError Win32Failure() {
  const DWORD code = GetLastError();
  lastFailure = {subject, runtime::windows::SystemMessage(code)};
  return DosErrorFromWin32(code);
}

DosError Refusal(DosError error, std::string reason) {
  lastFailure = {subject, std::move(reason)};
  return error;
}

// A path as the log shows it, in the system's code page as the rest of
// its text is.
std::string Narrowed(const std::wstring& path) {
  if (path.empty()) return {};
  const int size = static_cast<int>(path.size());
  std::string narrow(static_cast<std::size_t>(WideCharToMultiByte(CP_ACP, 0, path.c_str(), size, nullptr, 0,
                                                                   nullptr, nullptr)),
                     '\0');
  WideCharToMultiByte(CP_ACP, 0, path.c_str(), size, narrow.data(), static_cast<int>(narrow.size()), nullptr,
                      nullptr);
  return narrow;
}

DosError DecodeOpenMode(std::uint8_t openMode, OpenRequest& request) {
  static constexpr DWORD Access[] = {GENERIC_READ, GENERIC_WRITE, GENERIC_READ | GENERIC_WRITE};
  // Compatibility, deny all, deny write, deny read, deny none. Windows has
  // no compatibility mode; the nearest it has keeps others from writing
  // and lets them read.
  static constexpr DWORD Sharing[] = {ShareRead, 0, ShareRead, ShareWrite, ShareRead | ShareWrite};
  const unsigned access = openMode & AccessMask;
  const unsigned sharing = (openMode & SharingMask) >> SharingShift;
  if (access >= std::size(Access) || sharing >= std::size(Sharing))
    return Refusal(DosInvalidAccessCode, "invalid open mode");
  request.access = Access[access];
  if (request.access & GENERIC_WRITE) request.access |= DELETE;
  request.share = Sharing[sharing] | ShareDelete;
  return DosOk;
}

// A device under a file's name (NUL, CON, a COM port) is no file of
// records; it is refused as DOS refuses a directory.
bool IsDiskFile(HANDLE file) { return GetFileType(file) == FILE_TYPE_DISK; }

// An open that meets another's sharing mode is a sharing violation (32),
// as DOS tells it; everything else reads as the table says.
DosError OpenWin32(const std::wstring& path, const OpenRequest& request, DWORD disposition, HANDLE& file,
                   DWORD flags = 0, SECURITY_ATTRIBUTES* security = nullptr) {
  file = CreateFileW(path.c_str(), request.access, request.share, security, disposition,
                     FILE_ATTRIBUTE_NORMAL | flags, nullptr);
  if (file == INVALID_HANDLE_VALUE && GetLastError() == ERROR_SHARING_VIOLATION)
    return Refusal(DosSharingViolation, "held by another process");
  if (file == INVALID_HANDLE_VALUE) return Win32Failure();
  if (IsDiskFile(file)) return DosOk;
  CloseHandle(file);
  file = INVALID_HANDLE_VALUE;
  return Refusal(DosAccessDenied, "a device, not a regular file");
}

// A link (any reparse point) or a directory under the name is refused
// before it is opened; the open itself then takes a link swapped in
// meanwhile as the link, which the caller refuses too.
DosError CheckRegularEntry(const std::wstring& path) {
  const DWORD attributes = GetFileAttributesW(path.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES) return Win32Failure();
  if (attributes & FILE_ATTRIBUTE_REPARSE_POINT) return Refusal(DosAccessDenied, "a link, not a regular file");
  if (attributes & FILE_ATTRIBUTE_DIRECTORY) return Refusal(DosAccessDenied, "a directory, not a regular file");
  return DosOk;
}

bool IsLink(HANDLE file) {
  BY_HANDLE_FILE_INFORMATION information{};
  return !GetFileInformationByHandle(file, &information) ||
         (information.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0;
}

DosError WriteAll(HANDLE file, const char* bytes, std::size_t size, std::size_t& done) {
  done = 0;
  while (done < size) {
    const DWORD piece = static_cast<DWORD>(std::min<std::size_t>(size - done, MAXDWORD));
    DWORD written = 0;
    if (!WriteFile(file, bytes + done, piece, &written, nullptr)) return Win32Failure();
    if (written == 0) return Refusal(DosDiskWriteError, "nothing more could be written");
    done += written;
  }
  return DosOk;
}

DosError ReadSome(HANDLE file, char* bytes, std::size_t size, std::size_t& got) {
  DWORD read = 0;
  const DWORD piece = static_cast<DWORD>(std::min<std::size_t>(size, MAXDWORD));
  if (!ReadFile(file, bytes, piece, &read, nullptr)) return Win32Failure();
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

// A drive letter with no setting is the machine's own drive; one that
// the machine does not have either is the setting still to make.
bool DriveLeadsNowhere(std::string_view dosName, char& letter) {
  if (dosName.find('\0') != std::string_view::npos || dosName.empty()) return false;
  letter = SplitDosName(dosName).drive;
  if (letter == 0 || !DriveDirectory(letter).empty()) return false;
  const wchar_t root[] = {static_cast<wchar_t>(letter), L':', L'\\', L'\0'};
  return GetDriveTypeW(root) == DRIVE_NO_ROOT_DIR;
}

// The operation then works on the file of the name.
DosError MapFileName(std::string_view dosName, WidePath& path) {
  // The log shows a name with a NUL in it up to the NUL.
  subject = dosName.substr(0, dosName.find('\0'));
  char letter = 0;
  if (DriveLeadsNowhere(dosName, letter)) return Refusal(DosPathNotFound, UnmappedDriveHint(letter));
  if (DosError error = MapDosName(dosName, path))
    return Refusal(error, dosName.empty() ? "an empty name" : "the name holds a NUL character");
  subject = Narrowed(path.file.empty() ? path.directory : path.file);
  if (path.file.empty()) return Refusal(DosPathNotFound, "a directory, not a file");
  return DosOk;
}

DosError Succeeded(BOOL done) { return done ? DosOk : Win32Failure(); }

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

// What a new file is made with until it gets its permissions: a DACL
// that gives the account running the program all access and nobody else
// any, inheriting nothing from the directory. Made once; nullptr where the
// account cannot be learned, and then no file is made.
SECURITY_ATTRIBUTES* PrivateSecurity() {
  struct Private {
    std::vector<BYTE> user;
    std::vector<BYTE> list;
    SECURITY_DESCRIPTOR descriptor{};
    SECURITY_ATTRIBUTES attributes{};
  };
  static const std::unique_ptr<Private> made = [] {
    auto security = std::make_unique<Private>();
    HANDLE token = nullptr;
    DWORD size = 0;
    if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token)) return std::unique_ptr<Private>();
    GetTokenInformation(token, TokenUser, nullptr, 0, &size);
    security->user.resize(size);
    const bool known = size != 0 && GetTokenInformation(token, TokenUser, security->user.data(), size, &size);
    CloseHandle(token);
    if (!known) return std::unique_ptr<Private>();
    const PSID account = reinterpret_cast<TOKEN_USER*>(security->user.data())->User.Sid;
    security->list.resize(sizeof(ACL) + sizeof(ACCESS_ALLOWED_ACE) + GetLengthSid(account));
    const auto list = reinterpret_cast<PACL>(security->list.data());
    if (!InitializeAcl(list, static_cast<DWORD>(security->list.size()), ACL_REVISION) ||
        !AddAccessAllowedAce(list, ACL_REVISION, FILE_ALL_ACCESS, account) ||
        !InitializeSecurityDescriptor(&security->descriptor, SECURITY_DESCRIPTOR_REVISION) ||
        !SetSecurityDescriptorDacl(&security->descriptor, TRUE, list, FALSE) ||
        !SetSecurityDescriptorControl(&security->descriptor, SE_DACL_PROTECTED, SE_DACL_PROTECTED))
      return std::unique_ptr<Private>();
    security->attributes = SECURITY_ATTRIBUTES{sizeof(SECURITY_ATTRIBUTES), &security->descriptor, FALSE};
    return security;
  }();
  return made ? &made->attributes : nullptr;
}

// A new file opened so that it can be given its permissions.
constexpr DWORD PermissionAccess = WRITE_DAC | WRITE_OWNER;

// A file system that keeps no security (FAT) has none to copy.
bool NoSecurityHere(DWORD code) { return code == ERROR_NOT_SUPPORTED || code == ERROR_INVALID_FUNCTION; }

// An owner or a group that the account may not give (an owner other than
// itself takes a privilege).
bool OwnerRefused(DWORD code) {
  return code == ERROR_INVALID_OWNER || code == ERROR_INVALID_PRIMARY_GROUP || code == ERROR_ACCESS_DENIED ||
         code == ERROR_PRIVILEGE_NOT_HELD;
}

// The descriptor is set whole, as GetKernelObjectSecurity reads it,
// inherited entries and protection included: both files are in one
// directory, which would give them the same. An owner the account may not
// give is left as it is, and the group with it where that too is refused.
DosError CopySecurity(HANDLE from, HANDLE to) {
  constexpr SECURITY_INFORMATION Dacl = DACL_SECURITY_INFORMATION;
  constexpr SECURITY_INFORMATION Group = GROUP_SECURITY_INFORMATION;
  constexpr SECURITY_INFORMATION Owner = OWNER_SECURITY_INFORMATION;
  DWORD size = 0;
  if (!GetKernelObjectSecurity(from, Owner | Group | Dacl, nullptr, 0, &size) &&
      GetLastError() != ERROR_INSUFFICIENT_BUFFER)
    return NoSecurityHere(GetLastError()) ? DosOk : Win32Failure();
  std::vector<BYTE> descriptor(size);
  if (!GetKernelObjectSecurity(from, Owner | Group | Dacl, descriptor.data(), size, &size)) return Win32Failure();
  SECURITY_DESCRIPTOR_CONTROL control = 0;
  DWORD revision = 0;
  if (!GetSecurityDescriptorControl(descriptor.data(), &control, &revision)) return Win32Failure();
  const SECURITY_INFORMATION protection =
      (control & SE_DACL_PROTECTED) != 0 ? PROTECTED_DACL_SECURITY_INFORMATION : UNPROTECTED_DACL_SECURITY_INFORMATION;
  for (const SECURITY_INFORMATION parts : {Owner | Group | Dacl, Group | Dacl, Dacl}) {
    if (SetKernelObjectSecurity(to, parts | protection, descriptor.data())) return DosOk;
    const DWORD code = GetLastError();
    if (NoSecurityHere(code)) return DosOk;
    if (parts == Dacl || !OwnerRefused(code)) return Win32Failure();
  }
  return DosOk;
}

// A name beside the target that no DOS name of the program can form.
DosError CreateTemporary(const std::wstring& directory, std::wstring& path, OwnedHandle& file) {
  for (unsigned serial = 0;; ++serial) {
    const std::string name = TemporaryName(GetCurrentProcessId(), serial);
    path = directory + L"\\" + std::wstring(name.begin(), name.end());
    if (PrivateSecurity() == nullptr) return Win32Failure();
    const DosError error =
        OpenWin32(path, {GENERIC_WRITE | PermissionAccess, 0}, CREATE_NEW, file.Get(), 0, PrivateSecurity());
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
  DosError error = CopySecurity(source, copy.Get());
  if (error == DosOk) error = CopyContents(source, copy.Get());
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

// Moves the entry to a temporary name beside it, the first one free;
// false, with the move's error in force, where it cannot be moved.
bool MoveAside(const std::wstring& directory, const std::wstring& entry, std::wstring& aside) {
  for (unsigned serial = 0;; ++serial) {
    const std::string name = TemporaryName(GetCurrentProcessId(), serial);
    aside = directory + L"\\" + std::wstring(name.begin(), name.end());
    if (MoveFileExW(entry.c_str(), aside.c_str(), 0)) return true;
    if (GetLastError() != ERROR_ALREADY_EXISTS && GetLastError() != ERROR_FILE_EXISTS) return false;
  }
}

// The path under the name that the directory keeps for the entry, in the
// case its maker gave it; the path as it is where there is no such entry.
std::wstring StoredPath(const std::wstring& directory, const std::wstring& path) {
  if (path.find_first_of(L"*?") != std::wstring::npos) return path;
  WIN32_FIND_DATAW found{};
  const HANDLE search = FindFirstFileW(path.c_str(), &found);
  if (search == INVALID_HANDLE_VALUE) return path;
  FindClose(search);
  return directory + L"\\" + found.cFileName;
}

// Removes the files under the temporary names in the directory.
void RemoveTemporaries(const std::wstring& directory) {
  WIN32_FIND_DATAW found{};
  const HANDLE search = FindFirstFileW((directory + L"\\.vextint-copy.*").c_str(), &found);
  if (search == INVALID_HANDLE_VALUE) return;
  std::vector<std::wstring> leftovers;
  do {
    const std::wstring wide = found.cFileName;
    const bool ascii = std::all_of(wide.begin(), wide.end(), [](wchar_t c) { return c < 0x80; });
    if (ascii && IsTemporaryName(std::string(wide.begin(), wide.end()))) leftovers.push_back(wide);
  } while (FindNextFileW(search, &found));
  FindClose(search);
  for (const std::wstring& name : leftovers) DeleteFileW((directory + L"\\" + name).c_str());
}

struct OpenFile {
  HANDLE handle;
  DWORD access;
  std::string path;  // where it is, for messages
};

EntryKind KindOfAttributes(DWORD attributes) {
  if (attributes & FILE_ATTRIBUTE_REPARSE_POINT) return EntryKind::Other;
  if (attributes & FILE_ATTRIBUTE_DIRECTORY) return EntryKind::Directory;
  return EntryKind::RegularFile;
}

struct OpenDirectory {
  HANDLE handle;
  std::string dosText;  // the DOS name's text before the entry
  std::wstring path;
};

class WindowsFileService final : public FileService {
 public:
  DosError Open(std::string_view dosName, std::uint8_t openMode, FileHandle& handle) override {
    OpenRequest request;
    handle = NoFile;
    subject = dosName.substr(0, dosName.find('\0'));
    if (DosError error = DecodeOpenMode(openMode, request)) return error;
    return OpenHandle(dosName, request, OPEN_EXISTING, handle);
  }

  DosError Read(FileHandle handle, void* buffer, std::size_t recordSize, std::size_t count,
                std::size_t& moved) override {
    moved = 0;
    std::size_t bytes = 0, done = 0;
    HANDLE file = INVALID_HANDLE_VALUE;
    if (DosError error = Find(handle, GENERIC_READ, file)) return error;
    if (!TotalBytes(recordSize, count, bytes)) return Refusal(DosInvalidFunction, "too many records");
    const auto readSome = [file](char* into, std::size_t size, std::size_t& got) {
      return ReadSome(file, into, size, got);
    };
    const DosError error = ReadUpTo(readSome, static_cast<char*>(buffer), bytes, done);
    moved = WholeRecords(done, recordSize);
    return error;
  }

  DosError Write(FileHandle handle, const void* buffer, std::size_t recordSize, std::size_t count,
                 std::size_t& moved) override {
    moved = 0;
    std::size_t bytes = 0, done = 0;
    HANDLE file = INVALID_HANDLE_VALUE;
    if (DosError error = Find(handle, GENERIC_WRITE, file)) return error;
    if (!TotalBytes(recordSize, count, bytes)) return Refusal(DosInvalidFunction, "too many records");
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
    HANDLE file = INVALID_HANDLE_VALUE;
    if (DosError error = Find(handle, 0, file)) return error;
    const auto found = open_.find(handle);
    open_.erase(found);
    return Succeeded(CloseHandle(file));
  }

  // ReplaceFileW gives the new USER.LST the old one's security once more
  // as it takes its place; this gives it before a record is written.
  DosError CopyPermissions(FileHandle from, FileHandle to) override {
    HANDLE source = INVALID_HANDLE_VALUE, target = INVALID_HANDLE_VALUE;
    if (DosError error = Find(from, 0, source)) return error;
    if (DosError error = Find(to, 0, target)) return error;
    return CopySecurity(source, target);
  }

  // The directory is held open, sharing reading and writing but not its
  // deletion: it can be neither renamed nor removed until it is closed.
  // Another run opens it all the same; the sharing of USER.LST keeps the
  // two apart, and no open breaks a hold here.
  DosError OpenDirectoryOf(std::string_view dosName, DirectoryHandle& directory) override {
    directory = NoDirectory;
    WidePath path;
    if (DosError error = MapFileName(dosName, path)) return error;
    subject = Narrowed(path.directory);
    const HANDLE handle = CreateFileW(path.directory.c_str(), GENERIC_READ, ShareRead | ShareWrite, nullptr,
                                      OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (handle == INVALID_HANDLE_VALUE)
      return GetLastError() == ERROR_FILE_NOT_FOUND ? Refusal(DosPathNotFound, "no such directory") : Win32Failure();
    directory = FreeNumber(directories_);
    directories_[directory] = OpenDirectory{handle, std::string(dosName.substr(0, dosName.size() - EntryOf(dosName).size())),
                                            path.directory};
    return DosOk;
  }

  DosError CloseDirectory(DirectoryHandle directory) override {
    subject = HostPathIn(directory, "");
    const auto found = directories_.find(directory);
    if (found == directories_.end()) return Refusal(DosInvalidHandle, "no open directory");
    const HANDLE handle = found->second.handle;
    directories_.erase(found);
    return Succeeded(CloseHandle(handle));
  }

  DosError OpenIn(DirectoryHandle directory, std::string_view entry, std::uint8_t openMode,
                  FileHandle& handle) override {
    OpenRequest request;
    WidePath path;
    handle = NoFile;
    if (DosError error = EntryPath(directory, entry, path)) return error;
    if (DosError error = DecodeOpenMode(openMode, request)) return error;
    if (DosError error = CheckRegularEntry(path.file)) return error;
    return OpenHandle(path, request, OPEN_EXISTING, handle);
  }

  // Made new, open to its maker alone, and held without sharing until it
  // is closed: nobody else reads the records while they are written.
  DosError CreateIn(DirectoryHandle directory, std::string_view entry, FileHandle& handle) override {
    OpenRequest request;
    WidePath path;
    handle = NoFile;
    DecodeOpenMode(CreateMode, request);
    request.access |= PermissionAccess;
    request.share = ShareDelete;
    if (DosError error = EntryPath(directory, entry, path)) return error;
    if (PrivateSecurity() == nullptr) return Win32Failure();
    return OpenHandle(path, request, CREATE_NEW, handle, PrivateSecurity());
  }

  // A link is removed itself, not what it leads to. A file that a handle
  // still holds is only marked for deletion and keeps its name until the
  // last handle goes: one of USER.LST's own names, such as the backup
  // link a stopped run left, would keep it for the whole run and refuse
  // the new backup. So the entry first goes under a temporary name, which
  // frees its name at once, and is deleted there; what of it outlasts the
  // run the next run removes with its leftovers.
  DosError DeleteIn(DirectoryHandle directory, std::string_view entry) override {
    WidePath path;
    if (DosError error = EntryPath(directory, entry, path)) return error;
    std::wstring aside;
    if (!MoveAside(path.directory, path.file, aside)) return Succeeded(DeleteFileW(path.file.c_str()));
    if (DeleteFileW(aside.c_str())) return DosOk;
    const DosError error = Win32Failure();
    MoveFileExW(aside.c_str(), path.file.c_str(), 0);
    return error;
  }

  // MoveFileExW cannot replace a file that any handle holds, even one
  // that shares deletion; ReplaceFileW can, while every holder shares
  // deletion, and gives the new file the old one's attributes and
  // security. Either way the target name is never left empty. Should the
  // target come or go between the look and the move, the move fails and
  // nothing has changed. A file replaced keeps its name as the directory
  // has it (the host's "user.lst" stays so), not as the DOS name spells it.
  DosError RenameIn(DirectoryHandle directory, std::string_view from, std::string_view to) override {
    WidePath fromPath, toPath;
    if (DosError error = EntryPaths(directory, to, from, toPath, fromPath)) return error;
    if (GetFileAttributesW(toPath.file.c_str()) == INVALID_FILE_ATTRIBUTES)
      return Succeeded(MoveFileExW(fromPath.file.c_str(), toPath.file.c_str(), MOVEFILE_WRITE_THROUGH));
    const std::wstring target = StoredPath(toPath.directory, toPath.file);
    return Succeeded(ReplaceFileW(target.c_str(), fromPath.file.c_str(), nullptr, 0, nullptr, nullptr));
  }

  // Windows cannot swap two names in one step.
  DosError ExchangeIn(DirectoryHandle directory, std::string_view first, std::string_view) override {
    subject = HostPathIn(directory, first);
    if (directories_.count(directory) == 0) return Refusal(DosInvalidHandle, "no open directory");
    return Refusal(DosInvalidFunction, "names cannot be exchanged here");
  }

  DosError LinkIn(DirectoryHandle directory, std::string_view existing, std::string_view newName) override {
    WidePath fromPath, toPath;
    if (DosError error = EntryPaths(directory, existing, newName, fromPath, toPath)) return error;
    return Succeeded(CreateHardLinkW(toPath.file.c_str(), fromPath.file.c_str(), nullptr));
  }

  // Read through the handle the run holds, from its start.
  DosError CopyIn(DirectoryHandle directory, FileHandle from, std::string_view to) override {
    WidePath toPath;
    HANDLE source = INVALID_HANDLE_VALUE;
    if (DosError error = Find(from, GENERIC_READ, source)) return error;
    if (DosError error = EntryPath(directory, to, toPath)) return error;
    LARGE_INTEGER start{};
    if (!SetFilePointerEx(source, start, nullptr, FILE_BEGIN)) return Win32Failure();
    return CopyIntoPlace(source, toPath);
  }

  // Only a broken hold asks for this, and no hold is broken here.
  DosError RelinkIn(DirectoryHandle directory, FileHandle file, std::string_view entry) override {
    HANDLE ignored = INVALID_HANDLE_VALUE;
    if (DosError error = Find(file, 0, ignored)) return error;
    subject = HostPathIn(directory, entry);
    if (directories_.count(directory) == 0) return Refusal(DosInvalidHandle, "no open directory");
    return Refusal(DosInvalidFunction, "an open file cannot be given a name here");
  }

  // A file system that cannot flush a directory (FAT answers so) writes
  // its entries through at once; there is nothing left to put on the disk.
  DosError FlushDirectory(DirectoryHandle directory) override {
    subject = HostPathIn(directory, "");
    const auto found = directories_.find(directory);
    if (found == directories_.end()) return Refusal(DosInvalidHandle, "no open directory");
    OwnedHandle flushed;
    flushed.Get() = CreateFileW(found->second.path.c_str(), GENERIC_READ | GENERIC_WRITE,
                                ShareRead | ShareWrite | ShareDelete, nullptr, OPEN_EXISTING,
                                FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (flushed.Get() == INVALID_HANDLE_VALUE) return Win32Failure();
    if (FlushFileBuffers(flushed.Get()) || GetLastError() == ERROR_INVALID_FUNCTION) return DosOk;
    return Win32Failure();
  }

  void RemoveLeftoversIn(DirectoryHandle directory) override {
    const auto found = directories_.find(directory);
    if (found != directories_.end()) RemoveTemporaries(found->second.path);
  }

  // The sharing mode of the open already refuses every other writer, at
  // its open: nothing can write the file unnoticed, and no hold is broken.
  DosError HoldAgainstOpeners(FileHandle handle, bool& held) override {
    HANDLE ignored = INVALID_HANDLE_VALUE;
    held = false;
    if (DosError error = Find(handle, 0, ignored)) return error;
    held = true;
    return DosOk;
  }

  DosError HoldBroken(FileHandle handle, bool& broken) override {
    HANDLE ignored = INVALID_HANDLE_VALUE;
    broken = false;
    return Find(handle, 0, ignored);
  }

  DosError LookIn(DirectoryHandle directory, std::string_view entry, EntryKind& kind) override {
    WidePath path;
    kind = EntryKind::Missing;
    if (DosError error = EntryPath(directory, entry, path)) return error;
    const DWORD attributes = GetFileAttributesW(path.file.c_str());
    if (attributes != INVALID_FILE_ATTRIBUTES) {
      kind = KindOfAttributes(attributes);
      return DosOk;
    }
    return GetLastError() == ERROR_FILE_NOT_FOUND ? DosOk : Win32Failure();
  }

  FailureReason LastFailure() const override { return lastFailure; }

  std::string HostPathOf(FileHandle handle) const override {
    const auto found = open_.find(handle);
    return found != open_.end() ? found->second.path : "";
  }

  std::string HostPathIn(DirectoryHandle directory, std::string_view entry) const override {
    const auto found = directories_.find(directory);
    if (found == directories_.end()) return "";
    if (entry.empty()) return Narrowed(found->second.path);
    WidePath path;
    if (MapDosName(found->second.dosText + std::string(entry), path) != DosOk) return "";
    return Narrowed(path.file);
  }

  // What the NT DOS box reports.
  std::uint8_t MajorDosVersion() override { return 5; }

 private:
  // DOS refuses a read on a handle opened only for writing, and the
  // reverse, as an access denied; `needed` 0 asks only that it be open.
  // The operation then works on the file.
  DosError Find(FileHandle handle, DWORD needed, HANDLE& file) const {
    const auto found = open_.find(handle);
    if (found == open_.end()) {
      subject.clear();
      return Refusal(DosInvalidHandle, "not open");
    }
    subject = found->second.path;
    if ((found->second.access & needed) != needed) return Refusal(DosAccessDenied, "not open for that");
    file = found->second.handle;
    return DosOk;
  }

  // The Windows path of an entry of an open directory: its DOS name is the
  // directory's text and the entry, mapped as every name is.
  DosError EntryPath(DirectoryHandle directory, std::string_view entry, WidePath& path) const {
    const auto found = directories_.find(directory);
    subject = entry;
    if (found == directories_.end()) return Refusal(DosInvalidHandle, "no open directory");
    subject = Narrowed(found->second.path);
    if (entry.empty()) return Refusal(DosPathNotFound, "an empty name");
    return MapFileName(found->second.dosText + std::string(entry), path);
  }

  DosError EntryPaths(DirectoryHandle directory, std::string_view from, std::string_view to, WidePath& fromPath,
                      WidePath& toPath) const {
    if (DosError error = EntryPath(directory, from, fromPath)) return error;
    return EntryPath(directory, to, toPath);
  }

  // A file opened by its name follows links, as STATUS.DAT may be one.
  DosError OpenHandle(std::string_view dosName, const OpenRequest& request, DWORD disposition, FileHandle& handle) {
    WidePath path;
    HANDLE file = INVALID_HANDLE_VALUE;
    if (DosError error = MapFileName(dosName, path)) return error;
    if (DosError error = OpenWin32(path.file, request, disposition, file)) return error;
    return Number(file, request.access, path.file, handle);
  }

  // An entry of a directory is opened as a link itself when it is one, so
  // that a link swapped in after the look is refused rather than followed.
  DosError OpenHandle(const WidePath& path, const OpenRequest& request, DWORD disposition, FileHandle& handle,
                      SECURITY_ATTRIBUTES* security = nullptr) {
    HANDLE file = INVALID_HANDLE_VALUE;
    if (DosError error = OpenWin32(path.file, request, disposition, file, FILE_FLAG_OPEN_REPARSE_POINT, security))
      return error;
    if (!IsLink(file)) return Number(file, request.access, path.file, handle);
    CloseHandle(file);
    return Refusal(DosAccessDenied, "a link, not a regular file");
  }

  DosError Number(HANDLE file, DWORD access, const std::wstring& path, FileHandle& handle) {
    handle = FreeNumber(open_);
    open_[handle] = OpenFile{file, access, Narrowed(path)};
    return DosOk;
  }

  // The lowest number not in use, as DOS hands out its handles.
  template <typename Open>
  static int FreeNumber(const std::map<int, Open>& open) {
    int number = FirstHandle;
    for (auto it = open.lower_bound(number); it != open.end() && it->first == number; ++it) ++number;
    return number;
  }

  std::map<FileHandle, OpenFile> open_;
  std::map<DirectoryHandle, OpenDirectory> directories_;
};

}  // namespace
}  // namespace host::files::windows

namespace host::files {

FileService& PlatformFiles() {
  static windows::WindowsFileService service;
  return service;
}

}  // namespace host::files
