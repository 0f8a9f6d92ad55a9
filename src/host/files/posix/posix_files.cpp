// The POSIX file service: DOS sharing as whole-file advisory locks taken
// without waiting (deny none takes none, deny write a shared one, deny all
// and compatibility an exclusive one), handles as the host's descriptors,
// names walked as path_walk.h says. A held directory is an exclusive lock
// on the directory itself; a file held against every opener is a write
// lease on it (fcntl F_SETLEASE).

#include "host/files/file_service.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <iterator>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "host/files/posix/errno_mapping.h"
#include "host/files/posix/path_walk.h"
#include "host/files/record_counts.h"
#include "host/files/temporary_names.h"

namespace host::files::posix {
namespace {

enum class Lock { None, Shared, Exclusive };

struct OpenRequest {
  int access = O_RDONLY;
  Lock lock = Lock::Exclusive;
};

// A file that keeps being replaced between our open and our lock is taken
// to be busy; no run replaces a file this often.
constexpr int ReopenAttempts = 16;
constexpr std::uint8_t SharingShift = 4;
constexpr mode_t PermissionBits = 07777;
constexpr std::size_t CopyChunk = 64 * 1024;
// How much a handle writes before the disk is set to work on it.
constexpr std::size_t WriteBackChunk = 4 * 1024 * 1024;
// A new file is no more open than this until it is given its permissions.
constexpr mode_t PrivateMode = 0600;
constexpr const char* AccessListAttribute = "system.posix_acl_access";

// The host path of what the operation in progress works on, set as soon
// as the operation knows it; and why the last failure failed, on what.
std::string subject;
FailureReason lastFailure;

DosError SystemFailure() {
  const int errorNumber = errno;
  lastFailure = {subject, std::strerror(errorNumber)};
  return DosErrorFromErrno(errorNumber);
}

DosError Refusal(DosError error, std::string reason) {
  lastFailure = {subject, std::move(reason)};
  return error;
}

// A failure of the path walk, which says itself where it stopped and why.
DosError WalkFailure(DosError error, const HostName& name) {
  lastFailure = {name.path, name.reason};
  return error;
}

DosError DecodeOpenMode(std::uint8_t openMode, OpenRequest& request) {
  static constexpr int Access[] = {O_RDONLY, O_WRONLY, O_RDWR};
  // Compatibility, deny all, deny write, deny read, deny none. DOS cannot
  // keep others from reading without keeping them from writing either, and
  // neither can a shared lock.
  static constexpr Lock Sharing[] = {Lock::Exclusive, Lock::Exclusive, Lock::Shared, Lock::Shared, Lock::None};
  const unsigned access = openMode & AccessMask;
  const unsigned sharing = (openMode & SharingMask) >> SharingShift;
  if (access >= std::size(Access) || sharing >= std::size(Sharing))
    return Refusal(DosInvalidAccessCode, "invalid open mode");
  request.access = Access[access];
  request.lock = Sharing[sharing];
  return DosOk;
}

std::string KindOf(mode_t mode) {
  if (S_ISLNK(mode)) return "a symbolic link";
  if (S_ISDIR(mode)) return "a directory";
  if (S_ISFIFO(mode)) return "a FIFO";
  if (S_ISCHR(mode) || S_ISBLK(mode)) return "a device";
  if (S_ISSOCK(mode)) return "a socket";
  return "not a regular file";
}

DosError NotRegular(mode_t mode) {
  const std::string kind = KindOf(mode);
  return Refusal(DosAccessDenied, kind == "not a regular file" ? kind : kind + ", not a regular file");
}

DosError CheckRegular(int fd) {
  struct stat status;
  if (fstat(fd, &status) != 0) return SystemFailure();
  return S_ISREG(status.st_mode) ? DosOk : NotRegular(status.st_mode);
}

// Whether the entry, read again now, still leads to the open file.
bool EntryLeadsTo(int fd, int directory, const std::string& entry, int statFlags) {
  struct stat open, named;
  if (fstat(fd, &open) != 0 || fstatat(directory, entry.c_str(), &named, statFlags) != 0) return false;
  return open.st_dev == named.st_dev && open.st_ino == named.st_ino;
}

DosError LockWithoutWaiting(int fd, Lock lock) {
  const int operation = (lock == Lock::Shared ? LOCK_SH : LOCK_EX) | LOCK_NB;
  while (flock(fd, operation) != 0) {
    if (errno == EWOULDBLOCK) return Refusal(DosSharingViolation, "held by another process");
    if (errno != EINTR) return SystemFailure();
  }
  return DosOk;
}

// The file is opened without waiting so that a FIFO under the name cannot
// hang the open; it is refused once we see what it is. An open that would
// wait is one that another process's lease holds up.
DosError OpenOnce(int directory, const std::string& entry, int flags, OwnedFd& file) {
  const int fd = openat(directory, entry.c_str(), flags | O_CLOEXEC | O_NOCTTY | O_NONBLOCK, 0666);
  if (fd < 0 && errno == EWOULDBLOCK) return Refusal(DosSharingViolation, "held by another process");
  if (fd < 0) return SystemFailure();
  file = OwnedFd(fd);
  return CheckRegular(fd);
}

// Opens and locks the file under the entry. Another run may rename a new
// file over the name after our open and before our lock; the lock would
// then hold a file that nobody will look at again, so the name is read
// again under the lock and the open repeated until the two agree.
DosError OpenLocked(int directory, std::string& entry, int flags, Lock lock, OwnedFd& file) {
  if (entry.empty()) return Refusal(DosPathNotFound, "a directory, not a file");
  const int statFlags = (flags & O_NOFOLLOW) != 0 ? AT_SYMLINK_NOFOLLOW : 0;
  for (int attempt = 0; attempt < ReopenAttempts; ++attempt) {
    if (DosError error = OpenOnce(directory, entry, flags, file)) return error;
    if (lock == Lock::None) return DosOk;
    if (DosError error = LockWithoutWaiting(file.Get(), lock)) return error;
    if (EntryLeadsTo(file.Get(), directory, entry, statFlags)) return DosOk;
    const std::string part = entry;
    std::string reason;
    if (DosError error = MatchEntry(directory, part, entry, reason)) return Refusal(error, reason);
  }
  return Refusal(DosSharingViolation, "replaced again and again while it was opened");
}

DosError ClearNonBlocking(int fd) {
  const int flags = fcntl(fd, F_GETFL);
  if (flags < 0 || fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) != 0) return SystemFailure();
  return DosOk;
}

DosError WriteAll(int fd, const char* bytes, std::size_t size, std::size_t& done) {
  done = 0;
  while (done < size) {
    const ssize_t written = write(fd, bytes + done, size - done);
    if (written < 0 && errno == EINTR) continue;
    if (written < 0) return SystemFailure();
    if (written == 0) return Refusal(DosDiskWriteError, "nothing more could be written");
    done += static_cast<std::size_t>(written);
  }
  return DosOk;
}

DosError ReadSome(int fd, char* bytes, std::size_t size, std::size_t& got) {
  for (;;) {
    const ssize_t n = read(fd, bytes, size);
    if (n >= 0) {
      got = static_cast<std::size_t>(n);
      return DosOk;
    }
    if (errno != EINTR) return SystemFailure();
  }
}

// A write that the disk stopped short leaves a torn record at the end of
// the file. The count does not include it, so it is cut off again: the
// file then holds exactly the records reported, and the next write starts
// on a record boundary. The write began `written` bytes before the offset
// it left.
void DropTornRecord(int fd, std::size_t written, std::size_t kept) {
  struct stat status;
  const off_t reached = lseek(fd, 0, SEEK_CUR);
  if (reached < 0 || fstat(fd, &status) != 0 || status.st_size != reached) return;
  const off_t end = reached - static_cast<off_t>(written) + static_cast<off_t>(kept);
  if (ftruncate(fd, end) == 0) lseek(fd, end, SEEK_SET);
}

// Sets the disk writing what the file holds that is not on it yet, and
// returns without waiting: a long write then goes to the disk while it is
// made, and its flush has little left to do. The flush still waits for
// all of it. Where the system has no such call, the flush does it all.
void StartWriteBack(int fd) {
#ifdef SYNC_FILE_RANGE_WRITE
  sync_file_range(fd, 0, 0, SYNC_FILE_RANGE_WRITE);
#else
  (void)fd;
#endif
}

// CopyIn's temporary names, which RelinkIn shares.
std::string TemporaryNameOfThisRun(unsigned serial) {
  return TemporaryName(static_cast<unsigned long>(getpid()), serial);
}

DosError CreateTemporary(int directory, std::string& entry, OwnedFd& file) {
  for (unsigned serial = 0;; ++serial) {
    entry = TemporaryNameOfThisRun(serial);
    const int fd = openat(directory, entry.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY,
                          PrivateMode);
    if (fd >= 0) {
      file = OwnedFd(fd);
      return DosOk;
    }
    if (errno != EEXIST) return SystemFailure();
  }
}

// A link made from the open file, not from a name: through the process's
// own view of its descriptors, or, where /proc is not mounted, from the
// descriptor itself (which takes the right to read any file). A file that
// has lost its last name cannot be given one again.
bool LinkOpenFile(int fd, int directory, const std::string& entry) {
  const std::string own = "/proc/self/fd/" + std::to_string(fd);
  if (linkat(AT_FDCWD, own.c_str(), directory, entry.c_str(), AT_SYMLINK_FOLLOW) == 0) return true;
  if (errno == EEXIST) return false;
  return linkat(fd, "", directory, entry.c_str(), AT_EMPTY_PATH) == 0;
}

DosError LinkToTemporary(int fd, int directory, std::string& entry) {
  for (unsigned serial = 0;; ++serial) {
    entry = TemporaryNameOfThisRun(serial);
    if (LinkOpenFile(fd, directory, entry)) return DosOk;
    if (errno != EEXIST) return SystemFailure();
  }
}

DosError CopyContents(int source, int target) {
  std::string buffer(CopyChunk, '\0');
  off_t offset = 0;
  for (;;) {
    const ssize_t got = pread(source, buffer.data(), buffer.size(), offset);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) return SystemFailure();
    if (got == 0) return DosOk;
    std::size_t written = 0;
    if (DosError error = WriteAll(target, buffer.data(), static_cast<std::size_t>(got), written)) return error;
    offset += got;
  }
}

// Where the file system has no owners, or the process may not give the
// file away, the file stays the process's own; it may still be allowed to
// give it the group.
bool NoOwnersHere(int errorNumber) {
  return errorNumber == EPERM || errorNumber == ENOSYS || errorNumber == EOPNOTSUPP || errorNumber == ENOTSUP;
}

DosError CopyOwner(const struct stat& source, int target) {
  if (fchown(target, source.st_uid, source.st_gid) == 0) return DosOk;
  if (!NoOwnersHere(errno)) return SystemFailure();
  if (fchown(target, static_cast<uid_t>(-1), source.st_gid) != 0 && !NoOwnersHere(errno)) return SystemFailure();
  return DosOk;
}

bool NoAccessListsHere(int errorNumber) { return errorNumber == ENOTSUP || errorNumber == EOPNOTSUPP; }

// A new file may have been given an access list by its directory's
// default one; the copy has exactly the source's, or none.
DosError CopyAccessList(int source, int target) {
  const ssize_t size = fgetxattr(source, AccessListAttribute, nullptr, 0);
  if (size < 0 && NoAccessListsHere(errno)) return DosOk;
  if (size < 0 && errno != ENODATA) return SystemFailure();
  if (size < 0) {
    if (fremovexattr(target, AccessListAttribute) != 0 && errno != ENODATA && !NoAccessListsHere(errno))
      return SystemFailure();
    return DosOk;
  }
  std::vector<char> list(static_cast<std::size_t>(size));
  const ssize_t got = fgetxattr(source, AccessListAttribute, list.data(), list.size());
  if (got < 0) return SystemFailure();
  if (fsetxattr(target, AccessListAttribute, list.data(), static_cast<std::size_t>(got), 0) != 0)
    return SystemFailure();
  return DosOk;
}

// The owner goes first: a change of owner clears the set-id bits that the
// change of mode then puts back. The access list goes before the mode,
// which sets the list's mask from the group bits.
DosError CopyPermissionsOf(int from, int to) {
  struct stat source, target;
  if (fstat(from, &source) != 0) return SystemFailure();
  if (DosError error = CopyOwner(source, to)) return error;
  if (DosError error = CopyAccessList(from, to)) return error;
  if (fstat(to, &target) != 0) return SystemFailure();
  // A file system without modes (vfat) refuses every fchmod; one that
  // already shows the right bits has nothing to refuse.
  if ((target.st_mode & PermissionBits) == (source.st_mode & PermissionBits)) return DosOk;
  return fchmod(to, source.st_mode & PermissionBits) == 0 ? DosOk : SystemFailure();
}

// Writes the copy under a temporary name and renames it into place only
// once it is complete and on the disk, so that the target name holds
// either its old file or the whole copy.
DosError CopyIntoPlace(int source, int directory, const std::string& target) {
  std::string temporary;
  OwnedFd copy;
  if (DosError error = CreateTemporary(directory, temporary, copy)) return error;
  DosError error = CopyPermissionsOf(source, copy.Get());
  if (error == DosOk) error = CopyContents(source, copy.Get());
  if (error == DosOk && fsync(copy.Get()) != 0) error = SystemFailure();
  if (error == DosOk && close(copy.Release()) != 0) error = SystemFailure();
  if (error == DosOk && renameat(directory, temporary.c_str(), directory, target.c_str()) != 0)
    error = SystemFailure();
  if (error != DosOk) unlinkat(directory, temporary.c_str(), 0);
  return error;
}

// A broken lease is told by SIGIO, whose default action ends the process;
// the service asks for the lease's state instead, so the signal must do
// nothing before the first lease is taken.
void IgnoreLeaseSignal() {
  struct sigaction ignore{};
  ignore.sa_handler = SIG_IGN;
  sigemptyset(&ignore.sa_mask);
  sigaction(SIGIO, &ignore, nullptr);
}

// A lease is out of reach for a process that neither owns the file nor
// may lease any file, and on file systems that do not lease (network
// ones among them).
bool LeasesOutOfReach(int errorNumber) {
  return errorNumber == EACCES || errorNumber == EPERM || errorNumber == EINVAL || errorNumber == ENOSYS ||
         errorNumber == EOPNOTSUPP || errorNumber == ENOTSUP || errorNumber == ENOLCK;
}

void RemoveTemporaries(int directory) {
  const int listing = openat(directory, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (listing < 0) return;
  DIR* stream = fdopendir(listing);
  if (stream == nullptr) {
    close(listing);
    return;
  }
  std::vector<std::string> leftovers;
  while (const dirent* entry = readdir(stream))
    if (IsTemporaryName(entry->d_name)) leftovers.emplace_back(entry->d_name);
  closedir(stream);
  for (const std::string& name : leftovers) unlinkat(directory, name.c_str(), 0);
}

EntryKind KindOfEntry(mode_t mode) {
  if (S_ISREG(mode)) return EntryKind::RegularFile;
  if (S_ISDIR(mode)) return EntryKind::Directory;
  return EntryKind::Other;
}

// What the service knows of a file it opened.
struct OpenFile {
  int access;        // O_RDONLY, O_WRONLY or O_RDWR
  std::string path;  // where it is on the host, for messages
  std::size_t notWrittenBack = 0;  // bytes written since the write-back was last started
};

class PosixFileService final : public FileService {
 public:
  DosError Open(std::string_view dosName, std::uint8_t openMode, FileHandle& handle) override {
    OpenRequest request;
    handle = NoFile;
    subject = dosName;
    if (DosError error = DecodeOpenMode(openMode, request)) return error;
    HostName name;
    if (DosError error = MapDosName(dosName, name)) return WalkFailure(error, name);
    subject = name.path;
    return OpenHandle(name.directory.Get(), name.entry, request.access, request.lock, name.directoryPath, handle);
  }

  DosError Read(FileHandle handle, void* buffer, std::size_t recordSize, std::size_t count,
                std::size_t& moved) override {
    moved = 0;
    std::size_t bytes = 0, done = 0;
    OpenFile* file = nullptr;
    if (DosError error = CheckAccess(handle, O_WRONLY, file)) return error;
    if (!TotalBytes(recordSize, count, bytes)) return Refusal(DosInvalidFunction, "too many records");
    const auto readSome = [handle](char* into, std::size_t size, std::size_t& got) {
      return ReadSome(handle, into, size, got);
    };
    const DosError error = ReadUpTo(readSome, static_cast<char*>(buffer), bytes, done);
    moved = WholeRecords(done, recordSize);
    return error;
  }

  DosError Write(FileHandle handle, const void* buffer, std::size_t recordSize, std::size_t count,
                 std::size_t& moved) override {
    moved = 0;
    std::size_t bytes = 0, done = 0;
    OpenFile* file = nullptr;
    if (DosError error = CheckAccess(handle, O_RDONLY, file)) return error;
    if (!TotalBytes(recordSize, count, bytes)) return Refusal(DosInvalidFunction, "too many records");
    DosError error = WriteAll(handle, static_cast<const char*>(buffer), bytes, done);
    moved = WholeRecords(done, recordSize);
    file->notWrittenBack += done;
    if (file->notWrittenBack >= WriteBackChunk) {
      StartWriteBack(handle);
      file->notWrittenBack = 0;
    }
    // The table gives a full disk, a full quota and a file at its size
    // limit as 101; DOS reports all three as a short count, not an error.
    // The reason stays, for the log.
    if (error == DosDiskWriteError) {
      DropTornRecord(handle, done, moved * recordSize);
      return DosOk;
    }
    return error;
  }

  DosError Flush(FileHandle handle) override {
    if (!WorkOn(handle)) return Refusal(DosInvalidHandle, "not open");
    return fsync(handle) == 0 ? DosOk : SystemFailure();
  }

  // The handle is gone whatever close says: Linux releases it even when it
  // reports a failure, and an EINTR is not one. Its lock goes with it. The
  // lease is let go first: a copy of the descriptor that a child process
  // was given would otherwise keep it, and keep a waiting opener waiting.
  DosError Close(FileHandle handle) override {
    if (!WorkOn(handle)) return Refusal(DosInvalidHandle, "not open");
    open_.erase(handle);
    if (leased_.erase(handle) != 0) fcntl(handle, F_SETLEASE, F_UNLCK);
    if (close(handle) != 0 && errno != EINTR) return SystemFailure();
    return DosOk;
  }

  DosError CopyPermissions(FileHandle from, FileHandle to) override {
    if (!WorkOn(to) || !IsOpen(from)) return Refusal(DosInvalidHandle, "not open");
    return CopyPermissionsOf(from, to);
  }

  // A directory that can be searched but not read (O_PATH) cannot be
  // locked; it is then not held.
  DosError OpenDirectoryOf(std::string_view dosName, DirectoryHandle& directory) override {
    directory = NoDirectory;
    subject = dosName;
    HostName name;
    if (DosError error = MapDosName(dosName, name)) return WalkFailure(error, name);
    subject = name.path;
    if (name.entry.empty()) return Refusal(DosPathNotFound, "a directory, not a file");
    if (flock(name.directory.Get(), LOCK_EX | LOCK_NB) != 0) {
      if (errno == EWOULDBLOCK) return Refusal(DosSharingViolation, "its directory is in use by another run");
      if (errno != EBADF) return SystemFailure();
    }
    directory = name.directory.Release();
    directories_[directory] = name.directoryPath;
    return DosOk;
  }

  DosError CloseDirectory(DirectoryHandle directory) override {
    subject = HostPathIn(directory, "");
    if (directories_.erase(directory) == 0) return Refusal(DosInvalidHandle, "no open directory");
    if (close(directory) != 0 && errno != EINTR) return SystemFailure();
    return DosOk;
  }

  // The entry is looked at before it is opened, so that a device or a
  // link under the name is never opened (a device may act on an open);
  // the open itself follows no link either.
  DosError OpenIn(DirectoryHandle directory, std::string_view entry, std::uint8_t openMode,
                  FileHandle& handle) override {
    OpenRequest request;
    handle = NoFile;
    std::string found;
    if (DosError error = Matched(directory, entry, found)) return error;
    if (DosError error = DecodeOpenMode(openMode, request)) return error;
    struct stat status;
    if (fstatat(directory, found.c_str(), &status, AT_SYMLINK_NOFOLLOW) != 0) return SystemFailure();
    if (!S_ISREG(status.st_mode)) return NotRegular(status.st_mode);
    return OpenHandle(directory, found, request.access | O_NOFOLLOW, request.lock, directories_[directory], handle);
  }

  DosError CreateIn(DirectoryHandle directory, std::string_view entry, FileHandle& handle) override {
    handle = NoFile;
    std::string found;
    if (DosError error = Matched(directory, entry, found)) return error;
    const int fd = openat(directory, found.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY,
                          PrivateMode);
    if (fd < 0) return SystemFailure();
    OwnedFd file(fd);
    if (DosError error = LockWithoutWaiting(fd, Lock::Exclusive)) return error;
    handle = file.Release();
    open_[handle] = {O_RDWR, subject};
    return DosOk;
  }

  DosError DeleteIn(DirectoryHandle directory, std::string_view entry) override {
    std::string found;
    if (DosError error = Matched(directory, entry, found)) return error;
    return unlinkat(directory, found.c_str(), 0) == 0 ? DosOk : SystemFailure();
  }

  DosError RenameIn(DirectoryHandle directory, std::string_view from, std::string_view to) override {
    std::string source, target;
    if (DosError error = MatchTwo(directory, to, from, target, source)) return error;
    return renameat(directory, source.c_str(), directory, target.c_str()) == 0 ? DosOk : SystemFailure();
  }

  // File systems without the exchange answer EINVAL, which reads as 1.
  DosError ExchangeIn(DirectoryHandle directory, std::string_view first, std::string_view second) override {
    std::string one, other;
    if (DosError error = MatchTwo(directory, second, first, other, one)) return error;
    return renameat2(directory, one.c_str(), directory, other.c_str(), RENAME_EXCHANGE) == 0 ? DosOk
                                                                                             : SystemFailure();
  }

  DosError LinkIn(DirectoryHandle directory, std::string_view existing, std::string_view newName) override {
    std::string source, target;
    if (DosError error = MatchTwo(directory, existing, newName, source, target)) return error;
    return linkat(directory, source.c_str(), directory, target.c_str(), 0) == 0 ? DosOk : SystemFailure();
  }

  DosError CopyIn(DirectoryHandle directory, FileHandle from, std::string_view to) override {
    std::string target;
    if (DosError error = Matched(directory, to, target)) return error;
    if (!IsOpen(from)) return Refusal(DosInvalidHandle, "not open");
    return CopyIntoPlace(from, directory, target);
  }

  DosError RelinkIn(DirectoryHandle directory, FileHandle file, std::string_view entry) override {
    std::string target, temporary;
    if (DosError error = Matched(directory, entry, target)) return error;
    if (!IsOpen(file)) return Refusal(DosInvalidHandle, "not open");
    if (DosError error = LinkToTemporary(file, directory, temporary)) return error;
    if (renameat(directory, temporary.c_str(), directory, target.c_str()) == 0) return DosOk;
    const DosError error = SystemFailure();
    unlinkat(directory, temporary.c_str(), 0);
    return error;
  }

  // A file system that cannot sync a directory (EINVAL) writes its
  // entries through at once; there is nothing left to put on the disk.
  DosError FlushDirectory(DirectoryHandle directory) override {
    subject = HostPathIn(directory, "");
    if (DosError error = CheckDirectory(directory)) return error;
    if (fsync(directory) == 0 || errno == EINVAL) return DosOk;
    return SystemFailure();
  }

  void RemoveLeftoversIn(DirectoryHandle directory) override {
    if (directories_.count(directory) != 0) RemoveTemporaries(directory);
  }

  // The lease is refused while any other descriptor of the file is open,
  // this process's own included. Where leases are out of reach the
  // failure is noted all the same, as the reason the hold is the lock's
  // alone.
  DosError HoldAgainstOpeners(FileHandle handle, bool& held) override {
    held = false;
    if (!WorkOn(handle)) return Refusal(DosInvalidHandle, "not open");
    IgnoreLeaseSignal();
    if (fcntl(handle, F_SETLEASE, F_WRLCK) == 0) {
      leased_.insert(handle);
      held = true;
      return DosOk;
    }
    if (errno == EAGAIN || errno == EWOULDBLOCK) return Refusal(DosSharingViolation, "open in another process");
    if (!LeasesOutOfReach(errno)) return SystemFailure();
    SystemFailure();
    return DosOk;
  }

  // A lease being broken reads as the lease its breaker leaves (none, or
  // a read lease for a reader); one the system has ended reads as none.
  DosError HoldBroken(FileHandle handle, bool& broken) override {
    broken = false;
    if (!WorkOn(handle)) return Refusal(DosInvalidHandle, "not open");
    if (leased_.count(handle) == 0) return DosOk;
    const int lease = fcntl(handle, F_GETLEASE);
    if (lease < 0) return SystemFailure();
    broken = lease != F_WRLCK;
    return DosOk;
  }

  DosError LookIn(DirectoryHandle directory, std::string_view entry, EntryKind& kind) override {
    kind = EntryKind::Missing;
    std::string found;
    if (DosError error = Matched(directory, entry, found)) return error;
    struct stat status;
    if (fstatat(directory, found.c_str(), &status, AT_SYMLINK_NOFOLLOW) == 0) {
      kind = KindOfEntry(status.st_mode);
      return DosOk;
    }
    return errno == ENOENT ? DosOk : SystemFailure();
  }

  FailureReason LastFailure() const override { return lastFailure; }

  std::string HostPathOf(FileHandle handle) const override {
    const auto found = open_.find(handle);
    return found != open_.end() ? found->second.path : "";
  }

  // The entry as the operations would find it; as given when that fails.
  std::string HostPathIn(DirectoryHandle directory, std::string_view entry) const override {
    const auto found = directories_.find(directory);
    if (found == directories_.end()) return "";
    if (entry.empty()) return found->second.empty() ? "." : found->second;
    std::string matched, reason;
    if (MatchEntry(directory, entry, matched, reason) != DosOk) matched = entry;
    return JoinPath(found->second, matched);
  }

  std::uint8_t MajorDosVersion() override { return 5; }

 private:
  bool IsOpen(FileHandle handle) const { return open_.count(handle) != 0; }

  // The open file that the operation works on; nullptr when it is not open.
  OpenFile* WorkOn(FileHandle handle) {
    const auto found = open_.find(handle);
    if (found == open_.end()) {
      subject.clear();
      return nullptr;
    }
    subject = found->second.path;
    return &found->second;
  }

  DosError CheckDirectory(DirectoryHandle directory) const {
    return directories_.count(directory) != 0 ? DosOk : Refusal(DosInvalidHandle, "no open directory");
  }

  // The entry that the part stands for in the open directory, which the
  // operation then works on.
  DosError Matched(DirectoryHandle directory, std::string_view part, std::string& entry) {
    const auto found = directories_.find(directory);
    subject = part;
    if (found == directories_.end()) return Refusal(DosInvalidHandle, "no open directory");
    subject = JoinPath(found->second, part);
    if (part.empty()) return Refusal(DosPathNotFound, "an empty name");
    std::string reason;
    if (DosError error = MatchEntry(directory, part, entry, reason)) return Refusal(error, reason);
    subject = JoinPath(found->second, entry);
    return DosOk;
  }

  // Two entries of the directory; the operation works on the second.
  DosError MatchTwo(DirectoryHandle directory, std::string_view first, std::string_view second,
                    std::string& firstEntry, std::string& secondEntry) {
    if (DosError error = Matched(directory, first, firstEntry)) return error;
    return Matched(directory, second, secondEntry);
  }

  // DOS refuses a read on a handle opened only for writing, and the
  // reverse, as an access denied.
  DosError CheckAccess(FileHandle handle, int refusedAccess, OpenFile*& file) {
    file = WorkOn(handle);
    if (file == nullptr) return Refusal(DosInvalidHandle, "not open");
    return file->access == refusedAccess ? Refusal(DosAccessDenied, "not open for that") : DosOk;
  }

  DosError OpenHandle(int directory, std::string& entry, int flags, Lock lock, const std::string& directoryPath,
                      FileHandle& handle) {
    OwnedFd file;
    if (DosError error = OpenLocked(directory, entry, flags, lock, file)) return error;
    if (DosError error = ClearNonBlocking(file.Get())) return error;
    handle = file.Release();
    open_[handle] = {flags & O_ACCMODE, JoinPath(directoryPath, entry)};
    return DosOk;
  }

  // Handles are the host's descriptors; the table knows which of them
  // this service opened, with what access and where they are.
  std::unordered_map<FileHandle, OpenFile> open_;
  // Bytes written through each handle since its disk last started on it.
  std::unordered_set<FileHandle> leased_;
  // The open directories' host paths ("" for the current directory).
  std::unordered_map<DirectoryHandle, std::string> directories_;
};

}  // namespace
}  // namespace host::files::posix

namespace host::files {

FileService& PlatformFiles() {
  static posix::PosixFileService service;
  return service;
}

}  // namespace host::files
