// The Windows system calls beneath the DOS file layer. DOS sharing is the
// sharing mode of the open itself, which Windows enforces on every
// process; names are mapped as dos_paths.h says and handed to Windows
// whole, which matches every part without regard to case. A directory is
// held open without sharing its deletion, so that it is neither renamed
// nor removed while a run works in it and each of its entries' names
// leads into it; a file is held against other writers by its sharing
// mode, which no opener can break. A file's security is its security
// descriptor: owner, group and DACL.

#include "host/files/system_files.h"

#include <windows.h>
#include <sddl.h>

#include <algorithm>
#include <cwctype>
#include <cstddef>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "host/files/dos_names.h"
#include "host/files/temporary_names.h"
#include "host/files/windows/dos_paths.h"
#include "host/files/windows/error_mapping.h"
#include "host/runtime/windows/system_message.h"

namespace host::files::windows {
namespace {

// The rotation replaces USER.LST by name while the run still has it open,
// as POSIX lets an open file be renamed over; Windows allows that only
// while every handle open on the file shares its deletion. So every open
// shares deletion (DOS knew nothing of it), and an open that may write
// asks for it too: a program that has the file open without sharing its
// deletion, as most do, then refuses the open at once, before anything has
// changed, rather than the replacement after the new file is written.
constexpr DWORD ShareDelete = FILE_SHARE_DELETE;
constexpr DWORD ShareRead = FILE_SHARE_READ;
constexpr DWORD ShareWrite = FILE_SHARE_WRITE;

// The open mode's halves, by FileAccess and by FileSharing (compatibility,
// deny all, deny write, deny read, deny none). Windows has no
// compatibility mode; the nearest it has keeps others from writing and
// lets them read.
constexpr DWORD AccessRights[] = {GENERIC_READ, GENERIC_WRITE, GENERIC_READ | GENERIC_WRITE};
constexpr DWORD SharingModes[] = {ShareRead, 0, ShareRead, ShareWrite, ShareRead | ShareWrite};

// A new file opened so that it can be given its permissions.
constexpr DWORD PermissionAccess = WRITE_DAC | WRITE_OWNER;

struct OpenRequest {
  DWORD access = 0;
  DWORD share = 0;
};

HANDLE Win32(SystemHandle handle) { return reinterpret_cast<HANDLE>(handle); }

Outcome Win32Failure(DWORD code) {
  return Refusal(DosErrorFromWin32(code), runtime::windows::SystemMessage(code));
}

Outcome Win32Failure() { return Win32Failure(GetLastError()); }

Outcome Succeeded(BOOL done) { return done ? Outcome{} : Win32Failure(); }

// A path as the log shows it, in the system's code page as the rest of
// its text is.
std::string Narrowed(const std::wstring& path) {
  if (path.empty()) return {};
  const int size = static_cast<int>(path.size());
  std::string narrow(
      static_cast<std::size_t>(WideCharToMultiByte(CP_ACP, 0, path.c_str(), size, nullptr, 0, nullptr, nullptr)),
      '\0');
  WideCharToMultiByte(CP_ACP, 0, path.c_str(), size, narrow.data(), static_cast<int>(narrow.size()), nullptr,
                      nullptr);
  return narrow;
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

// A path of the current folder as a message names it: in full, where a
// file's name alone would name no folder.
std::wstring Shown(const std::wstring& path, bool inCurrentFolder) {
  if (!inCurrentFolder) return path;
  const DWORD size = GetFullPathNameW(path.c_str(), 0, nullptr, nullptr);
  std::wstring full(size, L'\0');
  if (size == 0 || GetFullPathNameW(path.c_str(), size, full.data(), nullptr) >= size) return path;
  full.resize(size - 1);
  return full;
}

// The name as Windows names it; `shown` is what the log names, as far as
// the name led.
Outcome MapToPath(std::string_view dosName, WidePath& path, std::string& shown) {
  shown = ShownDosName(dosName.substr(0, dosName.find('\0')));
  char letter = 0;
  if (DriveLeadsNowhere(dosName, letter)) return Refusal(DosPathNotFound, UnmappedDriveHint(letter));
  if (Outcome refused = MapDosName(dosName, path)) {
    if (!path.reached.empty()) shown = Narrowed(path.reached);
    return refused;
  }
  shown = Narrowed(Shown(path.file.empty() ? path.directory : path.file, path.directory == L"."));
  return {};
}

// Without a setting a drive letter is the machine's own drive, and a name
// whose folders are not there is most often a host's name on an
// emulator's drive. A file missing from a folder that is there (2, not 3)
// is plainly missing: the folder is the one the sysop named, and the hint
// would send them looking for a drive that is not the matter.
Outcome WithDriveHint(Outcome outcome, const SystemDirectory& directory) {
  if (outcome.error != DosPathNotFound) return outcome;
  const char letter = directory.dosText.empty() ? 0 : SplitDosName(directory.dosText).drive;
  if (letter == 0 || !DriveDirectory(letter).empty()) return outcome;
  outcome.why.reason += "; " + EmulatorDriveHint(letter);
  return outcome;
}

// A device under a file's name (NUL, CON, a COM port) is not a file of
// records; it is refused as DOS refuses a directory.
bool IsDiskFile(HANDLE file) { return GetFileType(file) == FILE_TYPE_DISK; }

// The attributes alone: GetFileInformationByHandle would read the
// volume's serial number too, half a millisecond at every open under Wine.
bool IsLink(HANDLE file) {
  FILE_BASIC_INFO basic{};
  return !GetFileInformationByHandleEx(file, FileBasicInfo, &basic, sizeof basic) ||
         (basic.FileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0;
}

// An open that meets another's sharing mode is a sharing violation (32),
// as DOS tells it; everything else reads as the table says (`code` is then
// the system's). An entry of a directory is opened as a link itself when
// it is one, so that a link swapped in after the look is refused rather
// than followed.
Outcome OpenWin32(const std::wstring& path, const OpenRequest& request, DWORD disposition, bool followLinks,
                  HANDLE& file, DWORD& code, SECURITY_ATTRIBUTES* security = nullptr) {
  const DWORD flags = FILE_ATTRIBUTE_NORMAL | (followLinks ? 0 : FILE_FLAG_OPEN_REPARSE_POINT);
  file = CreateFileW(path.c_str(), request.access, request.share, security, disposition, flags, nullptr);
  code = file == INVALID_HANDLE_VALUE ? GetLastError() : ERROR_SUCCESS;
  if (code == ERROR_SHARING_VIOLATION) return Refusal(DosSharingViolation, "held by another process");
  if (code != ERROR_SUCCESS) return Win32Failure(code);
  const EntryType refused = !IsDiskFile(file)               ? EntryType::Device
                            : !followLinks && IsLink(file) ? EntryType::Link
                                                           : EntryType::RegularFile;
  if (refused == EntryType::RegularFile) return {};
  CloseHandle(file);
  file = INVALID_HANDLE_VALUE;
  return NotRegular(refused);
}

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

// A file system that keeps no security (FAT) has none to copy.
bool NoSecurityHere(DWORD code) { return code == ERROR_NOT_SUPPORTED || code == ERROR_INVALID_FUNCTION; }

// An owner or a group that the account may not give (an owner other than
// itself takes a privilege).
bool OwnerRefused(DWORD code) {
  return code == ERROR_INVALID_OWNER || code == ERROR_INVALID_PRIMARY_GROUP || code == ERROR_ACCESS_DENIED ||
         code == ERROR_PRIVILEGE_NOT_HELD;
}

constexpr SECURITY_INFORMATION Dacl = DACL_SECURITY_INFORMATION;
constexpr SECURITY_INFORMATION Group = GROUP_SECURITY_INFORMATION;
constexpr SECURITY_INFORMATION Owner = OWNER_SECURITY_INFORMATION;

// The descriptor whole, as GetKernelObjectSecurity reads it; an empty one
// where the file system keeps none.
Outcome ReadSecurity(HANDLE from, std::vector<BYTE>& descriptor) {
  DWORD size = 0;
  if (!GetKernelObjectSecurity(from, Owner | Group | Dacl, nullptr, 0, &size) &&
      GetLastError() != ERROR_INSUFFICIENT_BUFFER)
    return NoSecurityHere(GetLastError()) ? Outcome{} : Win32Failure();
  descriptor.resize(size);
  return Succeeded(GetKernelObjectSecurity(from, Owner | Group | Dacl, descriptor.data(), size, &size));
}

// What a DACL's entry allows that makes a file a program to run: the
// generic right is mapped first, as the file's own rights know it.
constexpr ACCESS_MASK ExecutionRights = FILE_EXECUTE | GENERIC_EXECUTE;

bool AllowsAccess(BYTE type) {
  return type == ACCESS_ALLOWED_ACE_TYPE || type == ACCESS_ALLOWED_OBJECT_ACE_TYPE ||
         type == ACCESS_ALLOWED_CALLBACK_ACE_TYPE || type == ACCESS_ALLOWED_CALLBACK_OBJECT_ACE_TYPE;
}

// The descriptor's DACL, in place, with every allowing entry's right to
// execute taken away. Every kind of entry keeps its mask right after its
// header.
Outcome WithoutExecution(std::vector<BYTE>& descriptor) {
  BOOL present = FALSE, defaulted = FALSE;
  PACL list = nullptr;
  if (!GetSecurityDescriptorDacl(descriptor.data(), &present, &list, &defaulted)) return Win32Failure();
  if (!present || list == nullptr) return {};
  for (DWORD i = 0; i < list->AceCount; ++i) {
    void* entry = nullptr;
    if (!GetAce(list, i, &entry)) return Win32Failure();
    const auto header = static_cast<ACE_HEADER*>(entry);
    if (!AllowsAccess(header->AceType)) continue;
    ACCESS_MASK mask = 0;
    std::memcpy(&mask, static_cast<BYTE*>(entry) + sizeof(ACE_HEADER), sizeof mask);
    if ((mask & GENERIC_ALL) != 0) mask = (mask & ~GENERIC_ALL) | FILE_ALL_ACCESS;
    mask &= ~ExecutionRights;
    std::memcpy(static_cast<BYTE*>(entry) + sizeof(ACE_HEADER), &mask, sizeof mask);
  }
  return {};
}

// A SID as Windows writes it, S-1-5-...
std::string SidText(PSID sid) {
  char* text = nullptr;
  if (sid == nullptr || !ConvertSidToStringSidA(sid, &text)) return "none";
  std::string copied = text;
  LocalFree(text);
  return copied;
}

// The account running the program, and the groups of its token.
struct TokenParts {
  std::vector<BYTE> user;
  std::vector<BYTE> groups;
  std::vector<BYTE> privileges;
};

bool TokenPart(HANDLE token, TOKEN_INFORMATION_CLASS part, std::vector<BYTE>& bytes) {
  DWORD size = 0;
  GetTokenInformation(token, part, nullptr, 0, &size);
  bytes.resize(size);
  return size != 0 && GetTokenInformation(token, part, bytes.data(), size, &size);
}

bool ReadToken(TokenParts& parts) {
  HANDLE token = nullptr;
  if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token)) return false;
  const bool read = TokenPart(token, TokenUser, parts.user) && TokenPart(token, TokenGroups, parts.groups) &&
                    TokenPart(token, TokenPrivileges, parts.privileges);
  CloseHandle(token);
  return read;
}

PSID OwnerIn(const void* descriptor) {
  PSID owner = nullptr;
  BOOL defaulted = FALSE;
  return GetSecurityDescriptorOwner(const_cast<void*>(descriptor), &owner, &defaulted) ? owner : nullptr;
}

// The refusal of a new file whose owner is not the old one's: the
// account's own owners' rights (and, under Wine, its Unix owner's mode
// bits) would go to the account running the program.
Outcome OwnerNotGiven(const void* descriptor, PSID made) {
  TokenParts token;
  if (made == nullptr && ReadToken(token)) made = reinterpret_cast<TOKEN_USER*>(token.user.data())->User.Sid;
  return Refusal(DosAccessDenied, "cannot be given the owner " + SidText(OwnerIn(descriptor)) +
                                      " of the file it is made from, only " + SidText(made) +
                                      "; run it as USER.LST's owner, or use the Linux build");
}

Outcome CheckOwnerGiven(const void* descriptor, HANDLE made) {
  const PSID wanted = OwnerIn(descriptor);
  if (wanted == nullptr) return {};
  std::vector<BYTE> given;
  DWORD size = 0;
  if (!GetKernelObjectSecurity(made, OWNER_SECURITY_INFORMATION, nullptr, 0, &size) &&
      GetLastError() != ERROR_INSUFFICIENT_BUFFER)
    return Win32Failure();
  given.resize(size);
  if (!GetKernelObjectSecurity(made, OWNER_SECURITY_INFORMATION, given.data(), size, &size)) return Win32Failure();
  const PSID owner = OwnerIn(given.data());
  if (owner != nullptr && EqualSid(owner, wanted)) return {};
  return OwnerNotGiven(descriptor, owner);
}

// Whether SetKernelObjectSecurity would take the descriptor's owner from
// this account: its own SID, a group of its token marked as one that may
// own, or any with the right to restore files in force.
bool MayGiveOwnerOf(const void* descriptor) {
  const PSID owner = OwnerIn(descriptor);
  TokenParts token;
  if (owner == nullptr || !ReadToken(token)) return true;
  if (EqualSid(owner, reinterpret_cast<TOKEN_USER*>(token.user.data())->User.Sid)) return true;
  const auto groups = reinterpret_cast<TOKEN_GROUPS*>(token.groups.data());
  for (DWORD i = 0; i < groups->GroupCount; ++i)
    if ((groups->Groups[i].Attributes & SE_GROUP_OWNER) != 0 && EqualSid(owner, groups->Groups[i].Sid)) return true;
  LUID restore{};
  if (!LookupPrivilegeValueW(nullptr, L"SeRestorePrivilege", &restore)) return false;
  const auto privileges = reinterpret_cast<TOKEN_PRIVILEGES*>(token.privileges.data());
  for (DWORD i = 0; i < privileges->PrivilegeCount; ++i) {
    const LUID_AND_ATTRIBUTES& privilege = privileges->Privileges[i];
    if (privilege.Luid.LowPart == restore.LowPart && privilege.Luid.HighPart == restore.HighPart &&
        (privilege.Attributes & SE_PRIVILEGE_ENABLED) != 0)
      return true;
  }
  return false;
}

// The attributes a file keeps whatever its contents; read-only is not
// among them, as the new file is still to be written.
constexpr DWORD KeptAttributes =
    FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM | FILE_ATTRIBUTE_ARCHIVE | FILE_ATTRIBUTE_NOT_CONTENT_INDEXED;

// Times of 0 leave the file's own as they are.
Outcome CopyAttributes(HANDLE from, HANDLE to) {
  BY_HANDLE_FILE_INFORMATION source{};
  if (!GetFileInformationByHandle(from, &source)) return Win32Failure();
  FILE_BASIC_INFO basic{};
  const DWORD kept = source.dwFileAttributes & KeptAttributes;
  basic.FileAttributes = kept != 0 ? kept : FILE_ATTRIBUTE_NORMAL;
  return Succeeded(SetFileInformationByHandle(to, FileBasicInfo, &basic, sizeof basic));
}

// Moves the entry to a temporary name beside it, the first one free.
Outcome MoveAside(const SystemDirectory& directory, const SystemEntry& entry, SystemEntry& aside) {
  return UnderTemporaryName(ProcessNumber(), [&](const std::string& name, bool& taken) {
    aside = EntryNamed(directory, name);
    if (MoveFileExW(entry.name.c_str(), aside.name.c_str(), 0)) return Outcome{};
    taken = GetLastError() == ERROR_ALREADY_EXISTS || GetLastError() == ERROR_FILE_EXISTS;
    return Win32Failure();
  });
}

// The path under the name that the directory keeps for the entry, in the
// case its maker gave it; the path as it is where there is no such entry.
std::wstring StoredPath(const SystemDirectory& directory, const std::wstring& path) {
  if (path.find_first_of(L"*?") != std::wstring::npos) return path;
  WIN32_FIND_DATAW found{};
  const HANDLE search = FindFirstFileW(path.c_str(), &found);
  if (search == INVALID_HANDLE_VALUE) return path;
  FindClose(search);
  return directory.path.native() + L"\\" + found.cFileName;
}

// What tells one file from another: its volume and its number there.
struct FileIdentity {
  DWORD volume = 0;
  DWORD high = 0;
  DWORD low = 0;
  bool operator==(const FileIdentity&) const = default;
};

Outcome IdentityOf(HANDLE file, FileIdentity& identity) {
  BY_HANDLE_FILE_INFORMATION information{};
  if (!GetFileInformationByHandle(file, &information)) return Win32Failure();
  identity = {information.dwVolumeSerialNumber, information.nFileIndexHigh, information.nFileIndexLow};
  return {};
}

std::string IdentityText(const FileIdentity& identity) {
  return std::to_string(identity.volume) + ":" + std::to_string(identity.high) + ":" + std::to_string(identity.low);
}

// The path the open file has now, whatever name it was opened by.
Outcome PathOfOpenFile(HANDLE file, std::wstring& path) {
  path.assign(MAX_PATH, L'\0');
  for (;;) {
    const DWORD size = GetFinalPathNameByHandleW(file, path.data(), static_cast<DWORD>(path.size()), 0);
    if (size == 0) return Win32Failure();
    if (size < path.size()) {
      path.resize(size);
      return {};
    }
    path.assign(size, L'\0');
  }
}

constexpr DWORD ShareAll = ShareRead | ShareWrite | ShareDelete;

// FileRenameInfoEx and the flags of FILE_RENAME_INFO's first field, as
// Windows 10 defines them; headers for older systems know the class not
// and the field only as ReplaceIfExists.
constexpr auto RenameInfoEx = static_cast<FILE_INFO_BY_HANDLE_CLASS>(22);
constexpr DWORD RenameReplacesExisting = 0x1;
constexpr DWORD RenameWithPosixSemanticsFlag = 0x2;

// The error of the rename, or ERROR_SUCCESS.
DWORD RenameWithPosixSemantics(HANDLE file, const std::wstring& target) {
  const std::size_t nameBytes = target.size() * sizeof(wchar_t);
  const std::size_t nameAt = offsetof(FILE_RENAME_INFO, FileName);
  std::vector<BYTE> request(std::max(sizeof(FILE_RENAME_INFO), nameAt + nameBytes + sizeof(wchar_t)));
  FILE_RENAME_INFO header{};
  header.RootDirectory = nullptr;
  header.FileNameLength = static_cast<DWORD>(nameBytes);
  std::memcpy(request.data(), &header, nameAt);
  const DWORD flags = RenameReplacesExisting | RenameWithPosixSemanticsFlag;
  std::memcpy(request.data(), &flags, sizeof flags);
  std::memcpy(request.data() + nameAt, target.c_str(), nameBytes + sizeof(wchar_t));
  if (SetFileInformationByHandle(file, RenameInfoEx, request.data(), static_cast<DWORD>(request.size())))
    return ERROR_SUCCESS;
  return GetLastError();
}

// How a system without renames of POSIX semantics refuses one.
bool NoPosixRenameHere(DWORD code) {
  return code == ERROR_INVALID_PARAMETER || code == ERROR_NOT_SUPPORTED || code == ERROR_INVALID_FUNCTION ||
         code == ERROR_CALL_NOT_IMPLEMENTED;
}

// The name an existing entry has in its directory, which a file system
// that ignores case may spell otherwise than the name it was found by:
// "user.lst" for USER.LST. The name itself where there is none, or where
// the system would take it as a pattern.
std::wstring SpelledAsFound(const std::wstring& path) {
  const std::size_t cut = path.find_last_of(L"\\/");
  if (path.find_first_of(L"*?") != std::wstring::npos || cut == std::wstring::npos) return path;
  WIN32_FIND_DATAW found{};
  const HANDLE search = FindFirstFileW(path.c_str(), &found);
  if (search == INVALID_HANDLE_VALUE) return path;
  FindClose(search);
  const std::wstring name = found.cFileName;
  const std::wstring asked = path.substr(cut + 1);
  const bool same = name.size() == asked.size() && std::equal(name.begin(), name.end(), asked.begin(), [](wchar_t a, wchar_t b) {
    return std::towlower(a) == std::towlower(b);
  });
  return same ? path.substr(0, cut + 1) + name : path;
}

// NtQueryInformationFile and its answer for FileInternalInformation, as
// ntdll has them on every NT system; looked up rather than linked, so
// that the program imports nothing beyond the Win32 DLLs.
struct IoStatus {
  void* status;
  ULONG_PTR information;
};
using QueryInformationFile = LONG(WINAPI*)(HANDLE, IoStatus*, void*, ULONG, int);
constexpr int FileInternalInformation = 6;

Outcome FileNumberOf(HANDLE file, std::uint64_t& number) {
  static const auto query = reinterpret_cast<QueryInformationFile>(
      reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(L"ntdll.dll"), "NtQueryInformationFile")));
  if (query == nullptr) return Win32Failure(ERROR_CALL_NOT_IMPLEMENTED);
  IoStatus io{};
  LARGE_INTEGER index{};
  const LONG status = query(file, &io, &index, sizeof index, FileInternalInformation);
  if (status < 0) return Win32Failure(ERROR_INVALID_FUNCTION);
  number = static_cast<std::uint64_t>(index.QuadPart);
  return {};
}

// The identity of a file of the directory, opened or made in it: its
// volume is the directory's, learnt once as the directory was held. Every
// call that tells a file's volume reads the volume's serial number, which
// takes half a millisecond under Wine, and these checks come in the
// moments before the new USER.LST takes its place.
Outcome IdentityIn(const SystemDirectory& directory, HANDLE file, FileOrigin origin, FileIdentity& identity) {
  if (origin == FileOrigin::Elsewhere || !directory.volume) return IdentityOf(file, identity);
  std::uint64_t number = 0;
  if (auto error = FileNumberOf(file, number)) return error;
  identity = {*directory.volume, static_cast<DWORD>(number >> 32), static_cast<DWORD>(number)};
  return {};
}

// The entry's identity, seen through an open that asks for no access to
// its data, which no sharing mode refuses, and that follows no link: what
// it opens is the entry itself, a file of the directory.
Outcome IdentityOfEntry(const SystemDirectory& directory, const std::wstring& path, FileIdentity& identity,
                        bool& missing) {
  const HANDLE named = CreateFileW(path.c_str(), FILE_READ_ATTRIBUTES, ShareRead | ShareWrite | ShareDelete, nullptr,
                                   OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT | FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  missing = named == INVALID_HANDLE_VALUE &&
            (GetLastError() == ERROR_FILE_NOT_FOUND || GetLastError() == ERROR_PATH_NOT_FOUND);
  if (named == INVALID_HANDLE_VALUE) return missing ? Outcome{} : Win32Failure();
  const Outcome outcome = IdentityIn(directory, named, FileOrigin::ThisDirectory, identity);
  CloseHandle(named);
  return outcome;
}

// An entry's path, as a message shows it: only a name in the current
// folder has no separator, and that is shown in full.
std::wstring ShownEntry(const std::wstring& path) {
  return Shown(path, path.find_first_of(L"\\/") == std::wstring::npos);
}

bool IsAscii(const std::wstring& text) {
  return std::all_of(text.begin(), text.end(), [](wchar_t c) { return c < 0x80; });
}

}  // namespace
}  // namespace host::files::windows

namespace host::files {

using windows::Narrowed;
using windows::Succeeded;
using windows::Win32;
using windows::Win32Failure;

Outcome MapName(std::string_view dosName, SystemName& name) {
  windows::WidePath path;
  const Outcome outcome = windows::MapToPath(dosName, path, name.path);
  name.directory.path = path.directory;
  const bool inCurrentFolder = path.directory == L".";
  name.directory.hostPath = Narrowed(windows::Shown(path.directory, inCurrentFolder));
  name.directory.dosText = dosName.substr(0, dosName.size() - EntryOf(dosName).size());
  name.entry = {path.file, Narrowed(windows::Shown(path.file, inCurrentFolder))};
  return outcome;
}

// An entry's DOS name is the directory's text and the entry, mapped as
// every name is.
Outcome FindEntry(const SystemDirectory& directory, std::string_view part, SystemEntry& entry) {
  windows::WidePath path;
  const Outcome outcome = windows::MapToPath(directory.dosText + std::string(part), path, entry.hostPath);
  entry.name = path.file;
  if (!outcome && path.file.empty()) return Refusal(DosPathNotFound, "a directory, not a file");
  return outcome;
}

// The calls keep the name as mapped, which the system finds as it always
// does; only a message looks for the spelling.
std::string SpelledHostPath(const SystemEntry& entry) {
  if (entry.name.empty()) return entry.hostPath;
  return Narrowed(windows::SpelledAsFound(windows::ShownEntry(entry.name.native())));
}

SystemEntry EntryNamed(const SystemDirectory& directory, std::string_view name) {
  const std::wstring path = directory.path.native() + L"\\" + std::wstring(name.begin(), name.end());
  return {path, Narrowed(path)};
}

bool SameEntry(const SystemEntry& one, const SystemEntry& other) {
  const std::wstring& a = one.name.native();
  const std::wstring& b = other.name.native();
  return CompareStringOrdinal(a.c_str(), static_cast<int>(a.size()), b.c_str(), static_cast<int>(b.size()), TRUE) ==
         CSTR_EQUAL;
}

// Only names of plain ASCII, the only ones a std::string holds exactly
// (the layer looks for its own ASCII names alone).
Outcome ListNames(const SystemDirectory& directory, std::vector<std::string>& names) {
  names.clear();
  WIN32_FIND_DATAW found{};
  const HANDLE search = FindFirstFileW((directory.path.native() + L"\\*").c_str(), &found);
  if (search == INVALID_HANDLE_VALUE) return windows::WithDriveHint(Win32Failure(), directory);
  do {
    const std::wstring name = found.cFileName;
    if (windows::IsAscii(name)) names.emplace_back(name.begin(), name.end());
  } while (FindNextFileW(search, &found));
  // The search ends with ERROR_NO_MORE_FILES; any other error cut it short.
  const Outcome listed = GetLastError() == ERROR_NO_MORE_FILES ? Outcome{} : Win32Failure();
  FindClose(search);
  return listed;
}

Outcome Look(const SystemDirectory& directory, const SystemEntry& entry, EntryType& type) {
  const DWORD attributes = GetFileAttributesW(entry.name.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES) {
    type = GetLastError() == ERROR_FILE_NOT_FOUND ? EntryType::Missing : EntryType::Unknown;
    return windows::WithDriveHint(Win32Failure(), directory);
  }
  type = (attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0 ? EntryType::Link
         : (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0   ? EntryType::Directory
                                                          : EntryType::RegularFile;
  return {};
}

unsigned long ProcessNumber() { return GetCurrentProcessId(); }

// A held directory can be neither renamed nor removed (HoldDirectory).
std::string HostPathNow(const SystemDirectory& directory) { return directory.hostPath; }

// The final path of what the name opens, without the prefix the system
// puts before it: "\\?\C:\HOST" is C:\HOST, "\\?\UNC\SRV\SHARE" \\SRV\SHARE.
std::string ResolvedPath(const std::string& hostPath) {
  const HANDLE named = CreateFileW(windows::FromSystemCodePage(hostPath).c_str(), FILE_READ_ATTRIBUTES,
                                   FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                                   FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (named == INVALID_HANDLE_VALUE) return hostPath;
  std::wstring path;
  const Outcome found = windows::PathOfOpenFile(named, path);
  CloseHandle(named);
  if (found) return hostPath;
  if (path.starts_with(L"\\\\?\\UNC\\")) return Narrowed(L"\\\\" + path.substr(8));
  if (path.starts_with(L"\\\\?\\")) return Narrowed(path.substr(4));
  return Narrowed(path);
}

// The directory is held open, sharing reading and writing but not its
// deletion: it can be neither renamed nor removed until it is closed.
// Another run opens it all the same; the sharing of USER.LST keeps the
// two apart, and no open breaks a hold on Windows (Hold).
Outcome HoldDirectory(SystemDirectory& directory) {
  const HANDLE handle = CreateFileW(directory.path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                    nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (handle == INVALID_HANDLE_VALUE) {
    const Outcome failed =
        GetLastError() == ERROR_FILE_NOT_FOUND ? Refusal(DosPathNotFound, "no such directory") : Win32Failure();
    return windows::WithDriveHint(failed, directory);
  }
  directory.handle = reinterpret_cast<SystemHandle>(handle);
  // Where the volume cannot be told here, each file's is asked for.
  BY_HANDLE_FILE_INFORMATION information{};
  if (GetFileInformationByHandle(handle, &information)) directory.volume = information.dwVolumeSerialNumber;
  return {};
}

// Every directory that opens is held.
Outcome CheckHeld(const SystemDirectory&) { return {}; }

// A file system that cannot flush a directory (FAT answers so) writes
// its entries through at once; there is nothing left to put on the disk.
Outcome FlushDirectory(const SystemDirectory& directory) {
  const HANDLE flushed =
      CreateFileW(directory.path.c_str(), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                  nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (flushed == INVALID_HANDLE_VALUE) return Win32Failure();
  const bool done = FlushFileBuffers(flushed) || GetLastError() == ERROR_INVALID_FUNCTION;
  const Outcome outcome = done ? Outcome{} : Win32Failure();
  CloseHandle(flushed);
  return outcome;
}

// Windows has nothing a process can put on itself that would keep it to
// one folder.
Outcome ConfineBeneath(const SystemDirectory&, Confinement& reached) {
  reached = {false, "none: the Windows build has no such confinement"};
  return {};
}

Outcome OpenEntry(const SystemDirectory& directory, SystemEntry& entry, FileAccess access, FileSharing sharing,
                  bool followLinks, SystemHandle& file) {
  windows::OpenRequest request{windows::AccessRights[static_cast<int>(access)],
                               windows::SharingModes[static_cast<int>(sharing)] | windows::ShareDelete};
  if (request.access & GENERIC_WRITE) request.access |= DELETE;
  HANDLE opened = INVALID_HANDLE_VALUE;
  DWORD code = ERROR_SUCCESS;
  if (auto error = windows::OpenWin32(entry.name.native(), request, OPEN_EXISTING, followLinks, opened, code))
    return windows::WithDriveHint(error, directory);
  file = reinterpret_cast<SystemHandle>(opened);
  return {};
}

// Made new, open to its maker alone, and opened without sharing until it
// is closed: nobody else reads the records while they are written.
Outcome CreateNew(const SystemDirectory&, const SystemEntry& entry, SystemHandle& file, bool& taken) {
  const windows::OpenRequest request{GENERIC_READ | GENERIC_WRITE | DELETE | windows::PermissionAccess,
                                     windows::ShareDelete};
  SECURITY_ATTRIBUTES* const security = windows::PrivateSecurity();
  if (security == nullptr) return Win32Failure();
  HANDLE created = INVALID_HANDLE_VALUE;
  DWORD code = ERROR_SUCCESS;
  const Outcome outcome = windows::OpenWin32(entry.name.native(), request, CREATE_NEW, false, created, code, security);
  taken = code == ERROR_FILE_EXISTS;
  if (!outcome) file = reinterpret_cast<SystemHandle>(created);
  return outcome;
}

Outcome ReadSome(SystemHandle file, char* bytes, std::size_t size, std::size_t& got) {
  DWORD read = 0;
  const DWORD piece = static_cast<DWORD>(std::min<std::size_t>(size, MAXDWORD));
  if (!ReadFile(Win32(file), bytes, piece, &read, nullptr)) return Win32Failure();
  got = read;
  return {};
}

// The end of the file reads as nothing, as it does without an offset.
Outcome ReadSomeAt(SystemHandle file, std::uint64_t offset, char* bytes, std::size_t size, std::size_t& got) {
  OVERLAPPED at{};
  at.Offset = static_cast<DWORD>(offset);
  at.OffsetHigh = static_cast<DWORD>(offset >> 32);
  DWORD read = 0;
  const DWORD piece = static_cast<DWORD>(std::min<std::size_t>(size, MAXDWORD));
  got = 0;
  if (ReadFile(Win32(file), bytes, piece, &read, &at)) got = read;
  else if (GetLastError() != ERROR_HANDLE_EOF) return Win32Failure();
  return {};
}

Outcome WriteSome(SystemHandle file, const char* bytes, std::size_t size, std::size_t& written) {
  DWORD wrote = 0;
  const DWORD piece = static_cast<DWORD>(std::min<std::size_t>(size, MAXDWORD));
  if (!WriteFile(Win32(file), bytes, piece, &wrote, nullptr)) return Win32Failure();
  written = wrote;
  return {};
}

Outcome Rewind(SystemHandle file) {
  const LARGE_INTEGER start{};
  return Succeeded(SetFilePointerEx(Win32(file), start, nullptr, FILE_BEGIN));
}

void CutBack(SystemHandle file, std::uint64_t bytes) {
  LARGE_INTEGER back{};
  back.QuadPart = -static_cast<LONGLONG>(bytes);
  if (SetFilePointerEx(Win32(file), back, nullptr, FILE_CURRENT)) SetEndOfFile(Win32(file));
}

// The system writes behind on its own; the flush waits for all of it.
void StartWriteBack(SystemHandle) {}

Outcome Flush(SystemHandle file) { return Succeeded(FlushFileBuffers(Win32(file))); }

Outcome Close(SystemHandle handle) { return Succeeded(CloseHandle(Win32(handle))); }

// The descriptor is set whole, inherited entries and protection included:
// both files are in one directory, which would give them the same, but
// for the right to execute, which no entry gives: a user file is no
// program, and Wine, which keeps a file's security as its Unix mode,
// would make it one (mode 770 for a USER.LST of 600). The owner is read
// back, as Wine takes any owner and keeps the account's: a new file that
// is not USER.LST's owner's would take from that account what it may do
// with USER.LST, so the copy is refused. A group the account may not give
// is left as it is. The rename that puts the new USER.LST in place
// carries nothing over, so the attributes a host may have set on its user
// file (hidden, system) come here too.
Outcome CopySecurity(SystemHandle from, SystemHandle to, const SystemDirectory&) {
  if (auto error = windows::CopyAttributes(Win32(from), Win32(to))) return error;
  std::vector<BYTE> descriptor;
  if (auto error = windows::ReadSecurity(Win32(from), descriptor)) return error;
  if (descriptor.empty()) return {};
  SECURITY_DESCRIPTOR_CONTROL control = 0;
  DWORD revision = 0;
  if (!GetSecurityDescriptorControl(descriptor.data(), &control, &revision)) return Win32Failure();
  if (auto error = windows::WithoutExecution(descriptor)) return error;
  const SECURITY_INFORMATION protection =
      (control & SE_DACL_PROTECTED) != 0 ? PROTECTED_DACL_SECURITY_INFORMATION : UNPROTECTED_DACL_SECURITY_INFORMATION;
  using windows::Dacl, windows::Group, windows::Owner;
  for (const SECURITY_INFORMATION parts : {Owner | Group | Dacl, Owner | Dacl}) {
    if (SetKernelObjectSecurity(Win32(to), parts | protection, descriptor.data())) break;
    const DWORD code = GetLastError();
    if (windows::NoSecurityHere(code)) return {};
    if (!windows::OwnerRefused(code)) return Win32Failure(code);
    if (parts == (Owner | Dacl)) return windows::OwnerNotGiven(descriptor.data(), nullptr);
  }
  return windows::CheckOwnerGiven(descriptor.data(), Win32(to));
}

// Only the owner can be foreseen: whether it is the account itself, a
// group of the account's that may own files, or any where the account
// may restore files with that right in force.
Outcome ForeseeSecurityCopy(SystemHandle from, const SystemDirectory&) {
  std::vector<BYTE> descriptor;
  if (auto error = windows::ReadSecurity(Win32(from), descriptor)) return error;
  if (!descriptor.empty() && !windows::MayGiveOwnerOf(descriptor.data()))
    return windows::OwnerNotGiven(descriptor.data(), nullptr);
  return Refusal(DosOk, "gets the owner, group and DACL of the file it is made from, the group as far as this "
                        "account may give it, and no account the right to execute it");
}

Outcome ForeseeChange(const SystemDirectory&, const SystemEntry&) { return {}; }

Outcome ForeseeRoom(const SystemDirectory& directory, const SystemEntry& entry, std::uint64_t bytes) {
  ULARGE_INTEGER available{};
  if (!GetDiskFreeSpaceExW(directory.path.c_str(), &available, nullptr, nullptr)) return Win32Failure();
  std::uint64_t free = available.QuadPart;
  WIN32_FILE_ATTRIBUTE_DATA standing{};
  if (GetFileAttributesExW(entry.name.c_str(), GetFileExInfoStandard, &standing) &&
      (standing.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0)
    free += (static_cast<std::uint64_t>(standing.nFileSizeHigh) << 32) | standing.nFileSizeLow;
  if (bytes <= free) return {};
  Outcome full = Win32Failure(ERROR_DISK_FULL);
  full.why.reason += ": " + std::to_string(free) + " bytes free on its disk, for a file of " + std::to_string(bytes);
  return full;
}

// The sharing mode of the open already refuses every other writer, at
// its open: nothing can write the file unnoticed, so there is nothing to
// add, and no hold is ever broken.
Outcome Hold(SystemHandle, bool& held) {
  held = true;
  return {};
}

Outcome HoldBroken(SystemHandle, bool& broken) {
  broken = false;
  return {};
}

void EndHold(SystemHandle) {}

// The file's number comes from the NT call that gives it alone: every
// Win32 call that tells it also reads the volume's serial number, which
// takes half a millisecond under Wine, and a stamp is only compared with
// another of a file in the same directory, on the same volume.
Outcome StampOf(SystemHandle file, FileStamp& stamp) {
  FILE_STANDARD_INFO standard{};
  FILE_BASIC_INFO basic{};
  std::uint64_t number = 0;
  if (!GetFileInformationByHandleEx(Win32(file), FileStandardInfo, &standard, sizeof standard) ||
      !GetFileInformationByHandleEx(Win32(file), FileBasicInfo, &basic, sizeof basic))
    return Win32Failure();
  if (auto error = windows::FileNumberOf(Win32(file), number)) return error;
  stamp = {0, number, static_cast<std::uint64_t>(standard.EndOfFile.QuadPart), basic.LastWriteTime.QuadPart};
  return {};
}

Outcome IdentityOfFile(const SystemDirectory& directory, SystemHandle file, FileOrigin origin, std::string& identity) {
  windows::FileIdentity found;
  if (auto error = windows::IdentityIn(directory, Win32(file), origin, found)) return error;
  identity = windows::IdentityText(found);
  return {};
}

Outcome EntryIdentity(const SystemDirectory& directory, const SystemEntry& entry, std::string& identity) {
  identity.clear();
  windows::FileIdentity found;
  bool missing = false;
  if (auto error = windows::IdentityOfEntry(directory, entry.name.native(), found, missing)) return error;
  if (!missing) identity = windows::IdentityText(found);
  return {};
}

Outcome SameFile(const SystemDirectory& directory, const SystemEntry& entry, SystemHandle file, FileOrigin origin,
                 bool& same) {
  same = false;
  windows::FileIdentity open, named;
  bool missing = false;
  if (auto error = windows::IdentityIn(directory, Win32(file), origin, open)) return error;
  if (auto error = windows::IdentityOfEntry(directory, entry.name.native(), named, missing)) return error;
  same = !missing && open == named;
  return {};
}

Outcome Link(const SystemDirectory&, const SystemEntry& existing, const SystemEntry& newName) {
  return Succeeded(CreateHardLinkW(newName.name.c_str(), existing.name.c_str(), nullptr));
}

// Windows links a file by a path, not by a handle: the link is made to
// the path the open file has now, then checked to be the file itself,
// and removed where another file came under that path meanwhile. A link
// is made only on its file's own volume, so the file that had the path,
// the open one or another, was on the directory's.
Outcome LinkOpenFile(SystemHandle file, const SystemDirectory& directory, const SystemEntry& name, bool& taken) {
  std::wstring path;
  if (auto error = windows::PathOfOpenFile(Win32(file), path)) return error;
  if (!CreateHardLinkW(name.name.c_str(), path.c_str(), nullptr)) {
    taken = GetLastError() == ERROR_ALREADY_EXISTS || GetLastError() == ERROR_FILE_EXISTS;
    return Win32Failure();
  }
  bool same = false;
  const Outcome checked = SameFile(directory, name, file, FileOrigin::ThisDirectory, same);
  if (!checked && same) return {};
  Delete(directory, name);
  return checked ? checked : Refusal(DosAccessDenied, "another file came under the open file's name as it was linked");
}

// One rename that replaces the target, never a copy or a temporary name
// of the system's own. A file replaced keeps its name as the directory has
// it (the host's "user.lst" stays so), not as the DOS name spells it.
Outcome Rename(const SystemDirectory& directory, const SystemEntry& from, const SystemEntry& to) {
  const std::wstring target = windows::StoredPath(directory, to.name.native());
  return Succeeded(MoveFileExW(from.name.c_str(), target.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH));
}

// A rename through the new file's handle with POSIX semantics replaces a
// file that others have open, as long as each of them shares its deletion
// (as the run's own open does); they go on reading the old file. Windows
// 10 offers it on NTFS. Wine and older systems refuse the request, and a
// rename with replace cannot replace an open file there at all: the
// caller then closes the file for a plain rename. ReplaceFileW is not a
// way round that, as it is not one step: it moves the old file to a
// temporary name of its own first.
Outcome Replace(const SystemDirectory& directory, const SystemEntry& from, const SystemEntry& to) {
  const std::wstring target = windows::StoredPath(directory, to.name.native());
  const HANDLE source = CreateFileW(from.name.c_str(), DELETE | SYNCHRONIZE, windows::ShareAll, nullptr, OPEN_EXISTING,
                                    FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
  if (source == INVALID_HANDLE_VALUE) return Win32Failure();
  const DWORD code = windows::RenameWithPosixSemantics(source, target);
  CloseHandle(source);
  if (code == ERROR_SUCCESS) return {};
  if (windows::NoPosixRenameHere(code)) return Refusal(DosInvalidFunction, "a file held open cannot be replaced here");
  return Win32Failure(code);
}

// Ctrl-C and Ctrl-Break, the console's signals, are the break, which
// unwinds: the program removes what it made on its way out.
void RemoveIfSignalled(const SystemDirectory&, const SystemEntry&) {}

void KeepIfSignalled() {}

// Windows cannot swap two names in one step.
Outcome Exchange(const SystemDirectory&, const SystemEntry&, const SystemEntry&) {
  return Refusal(DosInvalidFunction, "names cannot be exchanged here");
}

bool NamesCanBeExchanged() { return false; }

// A link is removed itself, not what it leads to. A file that a handle
// still has open is only marked for deletion and keeps its name until the
// last handle goes: one of USER.LST's own names, such as the backup link
// a stopped run left, would keep it for the whole run and refuse the new
// backup. So the entry first goes under a temporary name, which frees its
// name at once, and is deleted there; what of it outlasts the run the
// next run removes with its leftovers.
Outcome Delete(const SystemDirectory& directory, const SystemEntry& entry) {
  SystemEntry aside;
  if (windows::MoveAside(directory, entry, aside)) return Succeeded(DeleteFileW(entry.name.c_str()));
  if (DeleteFileW(aside.name.c_str())) return {};
  const Outcome outcome = Win32Failure();
  MoveFileExW(aside.name.c_str(), entry.name.c_str(), 0);
  return outcome;
}

}  // namespace host::files
