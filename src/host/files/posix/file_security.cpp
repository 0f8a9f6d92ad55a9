#include "host/files/posix/file_security.h"

#include <fcntl.h>
#include <linux/capability.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <sys/statvfs.h>
#include <sys/syscall.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

#include "host/files/posix/access_list.h"
#include "host/files/posix/errno_mapping.h"
#include "host/files/system_files.h"

namespace host::files::posix {
namespace {

constexpr mode_t PermissionBits = 07777;
constexpr const char* AccessListAttribute = "system.posix_acl_access";
// File systems on which every file shows the owner and group that the
// mount gives it: msdos and vfat, exfat, and FUSE, through which FAT is
// most often mounted.
constexpr long OneOwnerFileSystems[] = {0x4d44, 0x2011BAB0, 0x65735546};

Outcome SystemFailure() {
  const int errorNumber = errno;
  return Refusal(DosErrorFromErrno(errorNumber), std::strerror(errorNumber));
}

Outcome Succeeded(int result) { return result == 0 ? Outcome{} : SystemFailure(); }

struct Owners {
  uid_t owner;
  gid_t group;
};

Owners OwnersOf(const struct stat& status) { return {status.st_uid, status.st_gid}; }

// As chown takes them, by number: the name of an account may not be known
// here, and a confined run cannot read the account database at all.
std::string Named(Owners owners) { return std::to_string(owners.owner) + ":" + std::to_string(owners.group); }

bool HasCapability(int capability) {
  __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
  __user_cap_data_struct data[2]{};
  if (syscall(SYS_capget, &header, data) != 0) return false;
  return (data[capability / 32].effective & (1u << (capability % 32))) != 0;
}

Account ThisAccount() {
  Account account{geteuid(), {}};
  account.groups.resize(static_cast<std::size_t>(std::max(getgroups(0, nullptr), 0)));
  const int count = getgroups(static_cast<int>(account.groups.size()), account.groups.data());
  account.groups.resize(static_cast<std::size_t>(std::max(count, 0)));
  account.groups.push_back(getegid());
  return account;
}

// Where the file system has no owners, or the process may not give the
// file away, the file stays the process's own; it may still be allowed to
// give it the group.
bool NoOwnersHere(int errorNumber) {
  return errorNumber == EPERM || errorNumber == ENOSYS || errorNumber == EOPNOTSUPP || errorNumber == ENOTSUP;
}

Outcome GiveOwners(const struct stat& source, int target) {
  if (fchown(target, source.st_uid, source.st_gid) == 0) return {};
  if (!NoOwnersHere(errno)) return SystemFailure();
  if (fchown(target, static_cast<uid_t>(-1), source.st_gid) != 0 && !NoOwnersHere(errno)) return SystemFailure();
  return {};
}

// FUSE answers ENOSYS for a call that its file system does not implement.
bool NoAccessListsHere(int errorNumber) {
  return errorNumber == ENOTSUP || errorNumber == EOPNOTSUPP || errorNumber == ENOSYS;
}

// The file's access list as the attribute holds it: "" for a file that
// has none, where `kept` is false if the file system keeps none at all.
Outcome ReadAccessList(int fd, std::string& bytes, bool& kept) {
  bytes.clear();
  kept = true;
  const ssize_t size = fgetxattr(fd, AccessListAttribute, nullptr, 0);
  if (size < 0 && NoAccessListsHere(errno)) kept = false;
  if (size < 0 && (errno == ENODATA || !kept)) return {};
  if (size < 0) return SystemFailure();
  bytes.resize(static_cast<std::size_t>(size));
  const ssize_t got = fgetxattr(fd, AccessListAttribute, bytes.data(), bytes.size());
  if (got < 0) return SystemFailure();
  bytes.resize(static_cast<std::size_t>(got));
  return {};
}

Outcome RemoveAccessList(int target) {
  if (fremovexattr(target, AccessListAttribute) != 0 && errno != ENODATA && !NoAccessListsHere(errno))
    return SystemFailure();
  return {};
}

// A new file may have been given an access list by its directory's
// default one; the copy has exactly the source's, or none. Where the
// source has none to give, a file system that keeps none loses nothing.
Outcome CopyAccessList(int source, int target) {
  std::string list;
  bool kept = true;
  if (auto error = ReadAccessList(source, list, kept)) return error;
  if (!kept) return {};
  if (list.empty()) return RemoveAccessList(target);
  return Succeeded(fsetxattr(target, AccessListAttribute, list.data(), list.size(), 0));
}

// A file system without modes (vfat) refuses every fchmod; one that
// already shows the right bits has nothing to refuse.
Outcome SetMode(int target, mode_t mode) {
  struct stat status;
  if (fstat(target, &status) != 0) return SystemFailure();
  if ((status.st_mode & PermissionBits) == (mode & PermissionBits)) return {};
  return Succeeded(fchmod(target, mode & PermissionBits));
}

// What the new file is to get, given the owner and group it has (or will
// have) once GiveOwners has given it what this account may give.
struct SecurityPlan {
  bool asItIs = true;  // it has the old file's owner and group: the list and bits copied as they are
  AccessList list;     // otherwise, the list that keeps every account's access
  // The set-id bits go: they would run a program as the new owner, not as
  // the old one.
  mode_t mode = 0;
};

Outcome NotGiven(Owners old, Owners made, const std::string& why) {
  const std::string advice = old.owner != made.owner ? "run it as " + std::to_string(old.owner) + " or as root"
                                                     : "run it as root, or in the group " + std::to_string(old.group);
  return Refusal(DosAccessDenied, "cannot be given the owner and group " + Named(old) +
                                      " of the file it is made from, only " + Named(made) + ", and " + why + "; " +
                                      advice);
}

// In a sticky directory only a file's owner, the directory's, or an
// account that may act for every owner may remove or replace the file: a
// new USER.LST of another owner would take that right from the old one's.
Outcome KeepTheRightToReplace(int directory, Owners old, Owners made) {
  struct stat at;
  if (fstat(directory, &at) != 0) return SystemFailure();
  if ((at.st_mode & S_ISVTX) == 0 || made.owner == old.owner || at.st_uid == old.owner || old.owner == 0) return {};
  return NotGiven(old, made,
                  "in its sticky directory " + std::to_string(old.owner) + " could then no longer remove or replace it");
}

Outcome PlanRebuilt(int from, const struct stat& source, Owners made, int directory, SecurityPlan& plan) {
  const Owners old = OwnersOf(source);
  if (made.owner != geteuid()) return NotGiven(old, made, "the file system gives it to yet another account");
  if (auto error = KeepTheRightToReplace(directory, old, made)) return error;
  std::string bytes;
  bool kept = true;
  if (auto error = ReadAccessList(from, bytes, kept)) return error;
  if (!kept) return NotGiven(old, made, "the file system keeps no access lists to give every account its access");
  AccessList list = ListOfMode(source.st_mode);
  if (!bytes.empty() && !DecodeAccessList(bytes, list))
    return NotGiven(old, made, "its access list is of a form this program does not know");
  std::string whyNot;
  if (!RebuildAccess(list, {old.owner, old.group, ThisAccount(), made.group}, plan.list, whyNot))
    return NotGiven(old, made, whyNot);
  plan.mode = (source.st_mode & S_ISVTX) | ModeOfList(plan.list);
  return {};
}

Outcome PlanSecurity(int from, const struct stat& source, Owners made, int directory, SecurityPlan& plan) {
  plan = {};
  plan.asItIs = made.owner == source.st_uid && made.group == source.st_gid;
  return plan.asItIs ? Outcome{} : PlanRebuilt(from, source, made, directory, plan);
}

Outcome WriteRebuiltList(int target, const SecurityPlan& plan, Owners old, Owners made) {
  const std::string bytes = EncodeAccessList(plan.list);
  if (fsetxattr(target, AccessListAttribute, bytes.data(), bytes.size(), 0) == 0) return {};
  if (NoAccessListsHere(errno))
    return NotGiven(old, made, "the file system keeps no access lists to give every account its access");
  return SystemFailure();
}

std::string RebuiltWords(Owners old, Owners made) {
  return "stays this account's, " + Named(made) + ", as the owner and group " + Named(old) +
         " of the file it is made from cannot be given it; an access list gives every account the access that "
         "file gives it";
}

bool OneOwnerFileSystem(int directory) {
  struct statfs system;
  if (fstatfs(directory, &system) != 0) return false;
  return std::find(std::begin(OneOwnerFileSystems), std::end(OneOwnerFileSystems),
                   static_cast<long>(system.f_type)) != std::end(OneOwnerFileSystems);
}

bool InGroups(const Account& account, gid_t group) {
  return std::find(account.groups.begin(), account.groups.end(), group) != account.groups.end();
}

// The owner and group that a file made in the directory has once it is
// given what this account may give it: the account's own and its group
// (the directory's, where the directory passes its group on), then the
// old file's owner where the account is that owner or may give any, and
// its group where the account is in that group or may give any. On a file
// system that gives every file the mount's owner and group, the new file
// shows the old one's, as its directory does.
Outcome OwnersOfNewFile(int directory, const struct stat& source, Owners& made, bool& oneOwner) {
  struct stat at;
  if (fstat(directory, &at) != 0) return SystemFailure();
  made = OwnersOf(source);
  oneOwner = OneOwnerFileSystem(directory) && at.st_uid == source.st_uid && at.st_gid == source.st_gid;
  if (oneOwner) return {};
  const Account account = ThisAccount();
  const bool mayGiveAny = HasCapability(CAP_CHOWN);
  const gid_t ownGroup = (at.st_mode & S_ISGID) != 0 ? at.st_gid : getegid();
  if (!mayGiveAny && account.user != source.st_uid) made.owner = account.user;
  if (!mayGiveAny && ownGroup != source.st_gid && !InGroups(account, source.st_gid)) made.group = ownGroup;
  return {};
}

std::string ForeseenWords(Owners old, Owners made, bool oneOwner, const SecurityPlan& plan) {
  if (oneOwner)
    return "has the owner and group " + Named(old) +
           " that this file system gives every file, and gets the permission bits of the file it is made from";
  if (plan.asItIs)
    return "gets the owner and group " + Named(old) +
           " of the file it is made from, its access list and its permission bits";
  return RebuiltWords(old, made);
}

Outcome NotPermitted(const FileAttributes& attributes, const char* what, const char* consequence) {
  return Refusal(DosAccessDenied, NotPermittedWords(attributes, what) + consequence);
}

// An immutable directory takes no change at all.
Outcome MayWriteDirectory(int directory) {
  if (faccessat(directory, ".", W_OK | X_OK, AT_EACCESS) == 0) return {};
  const int errorNumber = errno;
  if (errorNumber == EPERM && AttributesOf(directory, "").immutable)
    return NotPermitted({true, false}, "directory", ", where no file can be made, removed or renamed");
  errno = errorNumber;
  return SystemFailure();
}

// An append-only directory lets a file be made, but none removed or
// renamed: not even the one a run makes, which could then never take
// USER.LST's place, nor be removed again where the run stops.
Outcome MayRemoveFromDirectory(int directory) {
  if (!AttributesOf(directory, "").appendOnly) return {};
  return NotPermitted({false, true}, "directory",
                      ", where no file can be removed or renamed, not even one that a run makes there");
}

Outcome MayRemoveEntry(int directory, const char* entry) {
  const FileAttributes attributes = AttributesOf(directory, entry);
  if (!attributes.immutable && !attributes.appendOnly) return {};
  return NotPermitted(attributes, "file", ", which can be neither removed nor replaced");
}

// In a sticky directory only the entry's owner, the directory's, or a
// process that may act for every owner may remove or replace an entry.
Outcome MayRemoveFrom(int directory, const struct stat& entry) {
  struct stat at;
  if (fstat(directory, &at) != 0) return SystemFailure();
  const uid_t account = geteuid();
  if ((at.st_mode & S_ISVTX) == 0 || entry.st_uid == account || at.st_uid == account || HasCapability(CAP_FOWNER))
    return {};
  const std::string owners = entry.st_uid == at.st_uid ? std::to_string(entry.st_uid) + ", its owner and the directory's"
                                                         : std::to_string(entry.st_uid) + ", its owner, or " +
                                                               std::to_string(at.st_uid) + ", the directory's";
  return Refusal(DosAccessDenied, std::string(std::strerror(EPERM)) + ": a sticky directory, where only " + owners +
                                      ", may remove or replace it");
}

}  // namespace

// The owner goes first: a change of owner clears the set-id bits that the
// change of mode then puts back. The access list goes before the mode,
// which sets the list's mask from the group bits.
Outcome CopyFileSecurity(int from, int to, int directory) {
  struct stat source, target;
  if (fstat(from, &source) != 0) return SystemFailure();
  if (auto error = GiveOwners(source, to)) return error;
  if (fstat(to, &target) != 0) return SystemFailure();
  SecurityPlan plan;
  if (auto error = PlanSecurity(from, source, OwnersOf(target), directory, plan)) return error;
  if (plan.asItIs) {
    if (auto error = CopyAccessList(from, to)) return error;
    return SetMode(to, source.st_mode);
  }
  if (auto error = WriteRebuiltList(to, plan, OwnersOf(source), OwnersOf(target))) return error;
  if (auto error = SetMode(to, plan.mode)) return error;
  return Refusal(DosOk, RebuiltWords(OwnersOf(source), OwnersOf(target)));
}

Outcome ForeseeFileSecurity(int from, int directory) {
  struct stat source;
  if (fstat(from, &source) != 0) return SystemFailure();
  Owners made{};
  bool oneOwner = false;
  if (auto error = OwnersOfNewFile(directory, source, made, oneOwner)) return error;
  SecurityPlan plan;
  if (auto error = PlanSecurity(from, source, made, directory, plan)) return error;
  return Refusal(DosOk, ForeseenWords(OwnersOf(source), made, oneOwner, plan));
}

Outcome ForeseeDirectoryChange(int directory, const char* entry) {
  if (auto error = MayWriteDirectory(directory)) return error;
  if (auto error = MayRemoveFromDirectory(directory)) return error;
  struct stat found;
  if (fstatat(directory, entry, &found, AT_SYMLINK_NOFOLLOW) != 0) return errno == ENOENT ? Outcome{} : SystemFailure();
  // The entries are removed as files are, which no directory can be.
  if (S_ISDIR(found.st_mode)) return Refusal(DosAccessDenied, std::strerror(EISDIR));
  if (auto error = MayRemoveEntry(directory, entry)) return error;
  return MayRemoveFrom(directory, found);
}

Outcome ForeseeRoomFor(int directory, const char* entry, std::uint64_t bytes) {
  struct statvfs disk;
  if (fstatvfs(directory, &disk) != 0) return SystemFailure();
  const std::uint64_t block = disk.f_frsize != 0 ? disk.f_frsize : disk.f_bsize;
  std::uint64_t free = (HasCapability(CAP_SYS_RESOURCE) ? disk.f_bfree : disk.f_bavail) * block;
  struct stat standing;
  if (fstatat(directory, entry, &standing, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(standing.st_mode) &&
      standing.st_nlink == 1)
    free += static_cast<std::uint64_t>(standing.st_blocks) * 512;
  const std::uint64_t needed = block == 0 ? bytes : (bytes + block - 1) / block * block;
  if (needed <= free) return {};
  return Refusal(DosDiskWriteError, std::string(std::strerror(ENOSPC)) + ": " + std::to_string(free) +
                                        " bytes free on its disk, for a file of " + std::to_string(bytes));
}

FileAttributes AttributesOf(int directory, const char* entry) {
  struct statx status {};
  const int flags = AT_SYMLINK_NOFOLLOW | (*entry == '\0' ? AT_EMPTY_PATH : 0);
  if (statx(directory, entry, flags, STATX_TYPE, &status) != 0) return {};
  const auto set = status.stx_attributes & status.stx_attributes_mask;
  return {(set & STATX_ATTR_IMMUTABLE) != 0, (set & STATX_ATTR_APPEND) != 0};
}

std::string NotPermittedWords(const FileAttributes& attributes, const char* what) {
  const std::string words = std::strerror(EPERM);
  if (attributes.immutable) return words + ": an immutable " + what;
  if (attributes.appendOnly) return words + ": an append-only " + what;
  return words;
}

}  // namespace host::files::posix
