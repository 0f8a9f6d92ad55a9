// The POSIX file service: DOS sharing as whole-file advisory locks taken
// without waiting (deny none takes none, deny write a shared one, deny all
// and compatibility an exclusive one), handles as the host's descriptors,
// names walked as path_walk.h says.

#include "host/files/file_service.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <iterator>
#include <string>
#include <unordered_map>

#include "host/files/posix/errno_mapping.h"
#include "host/files/posix/path_walk.h"

namespace host::files::posix {
namespace {

enum class Lock { None, Shared, Exclusive };

struct OpenRequest {
  int access = O_RDONLY;
  Lock lock = Lock::Exclusive;
  bool empty = false;
};

// A file that keeps being replaced between our open and our lock is taken
// to be busy; no run replaces a file this often.
constexpr int ReopenAttempts = 16;
constexpr std::uint8_t SharingShift = 4;
constexpr mode_t PermissionBits = 07777;
constexpr std::size_t CopyChunk = 64 * 1024;
// How much a handle writes before the disk is set to work on it.
constexpr std::size_t WriteBackChunk = 4 * 1024 * 1024;

DosError DecodeOpenMode(std::uint8_t openMode, OpenRequest& request) {
  static constexpr int Access[] = {O_RDONLY, O_WRONLY, O_RDWR};
  // Compatibility, deny all, deny write, deny read, deny none. DOS cannot
  // keep others from reading without keeping them from writing either, and
  // neither can a shared lock.
  static constexpr Lock Sharing[] = {Lock::Exclusive, Lock::Exclusive, Lock::Shared, Lock::Shared, Lock::None};
  const unsigned access = openMode & AccessMask;
  const unsigned sharing = (openMode & SharingMask) >> SharingShift;
  if (access >= std::size(Access) || sharing >= std::size(Sharing)) return DosInvalidAccessCode;
  request.access = Access[access];
  request.lock = Sharing[sharing];
  return DosOk;
}

bool IsRegularFile(int fd) {
  struct stat status;
  return fstat(fd, &status) == 0 && S_ISREG(status.st_mode);
}

// Whether the name, read again now, still leads to the open file.
bool NameLeadsTo(int fd, const HostName& name) {
  struct stat open, named;
  if (fstat(fd, &open) != 0 || fstatat(name.directory.Get(), name.entry.c_str(), &named, 0) != 0) return false;
  return open.st_dev == named.st_dev && open.st_ino == named.st_ino;
}

DosError LockWithoutWaiting(int fd, Lock lock) {
  const int operation = (lock == Lock::Shared ? LOCK_SH : LOCK_EX) | LOCK_NB;
  while (flock(fd, operation) != 0)
    if (errno != EINTR) return LastDosError();
  return DosOk;
}

// The file is opened without waiting so that a FIFO under the name cannot
// hang the open; it is refused once we see what it is.
DosError OpenOnce(const HostName& name, int flags, OwnedFd& file) {
  const int fd = openat(name.directory.Get(), name.entry.c_str(), flags | O_CLOEXEC | O_NOCTTY | O_NONBLOCK, 0666);
  if (fd < 0) return LastDosError();
  file = OwnedFd(fd);
  if (!IsRegularFile(fd)) return DosAccessDenied;
  return DosOk;
}

// Opens and locks the file under the name. Another run may rename a new
// file over the name after our open and before our lock; the lock would
// then hold a file that nobody will look at again, so the name is read
// again under the lock and the open repeated until the two agree.
DosError OpenLocked(HostName& name, int flags, Lock lock, OwnedFd& file) {
  if (name.entry.empty()) return DosPathNotFound;
  for (int attempt = 0; attempt < ReopenAttempts; ++attempt) {
    if (DosError error = OpenOnce(name, flags, file)) return error;
    if (lock == Lock::None) return DosOk;
    if (DosError error = LockWithoutWaiting(file.Get(), lock)) return error;
    if (NameLeadsTo(file.Get(), name)) return DosOk;
    const std::string part = name.entry;
    if (DosError error = MatchEntry(name.directory.Get(), part, name.entry)) return error;
  }
  return DosAccessDenied;
}

DosError ClearNonBlocking(int fd) {
  const int flags = fcntl(fd, F_GETFL);
  if (flags < 0 || fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) != 0) return LastDosError();
  return DosOk;
}

DosError WriteAll(int fd, const char* bytes, std::size_t size, std::size_t& done) {
  done = 0;
  while (done < size) {
    const ssize_t written = write(fd, bytes + done, size - done);
    if (written < 0 && errno == EINTR) continue;
    if (written < 0) return LastDosError();
    if (written == 0) return DosDiskWriteError;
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
    if (errno != EINTR) return LastDosError();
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

bool TotalBytes(std::size_t recordSize, std::size_t count, std::size_t& bytes) {
  if (recordSize != 0 && count > SIZE_MAX / recordSize) return false;
  bytes = recordSize * count;
  return true;
}

std::size_t WholeRecords(std::size_t bytes, std::size_t recordSize) {
  return recordSize == 0 ? 0 : bytes / recordSize;
}

DosError MapTwoNames(std::string_view from, std::string_view to, HostName& fromName, HostName& toName) {
  if (DosError error = MapDosName(from, fromName)) return error;
  if (fromName.entry.empty()) return DosPathNotFound;
  if (DosError error = MapDosName(to, toName)) return error;
  if (toName.entry.empty()) return DosPathNotFound;
  return DosOk;
}

// A name beside the target that no DOS name of the program can form.
DosError CreateTemporary(int directory, std::string& entry, OwnedFd& file) {
  for (unsigned serial = 0;; ++serial) {
    entry = ".vextint-copy." + std::to_string(getpid()) + "." + std::to_string(serial);
    const int fd = openat(directory, entry.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOCTTY, 0600);
    if (fd >= 0) {
      file = OwnedFd(fd);
      return DosOk;
    }
    if (errno != EEXIST) return LastDosError();
  }
}

DosError CopyContents(int source, int target) {
  std::string buffer(CopyChunk, '\0');
  for (;;) {
    std::size_t got = 0, written = 0;
    if (DosError error = ReadSome(source, buffer.data(), buffer.size(), got)) return error;
    if (got == 0) return DosOk;
    if (DosError error = WriteAll(target, buffer.data(), got, written)) return error;
  }
}

// Writes the copy under a temporary name and renames it into place only
// once it is complete and on the disk, so that the target name holds
// either its old file or the whole copy.
DosError CopyIntoPlace(int source, const HostName& target) {
  std::string temporary;
  OwnedFd copy;
  if (DosError error = CreateTemporary(target.directory.Get(), temporary, copy)) return error;
  struct stat status;
  DosError error = fstat(source, &status) == 0 ? CopyContents(source, copy.Get()) : LastDosError();
  // The copy keeps the original's permission bits where the file system
  // has them; one without (vfat) still gets a complete copy.
  if (error == DosOk) fchmod(copy.Get(), status.st_mode & PermissionBits);
  if (error == DosOk && fsync(copy.Get()) != 0) error = LastDosError();
  if (error == DosOk && close(copy.Release()) != 0) error = LastDosError();
  if (error == DosOk && renameat(target.directory.Get(), temporary.c_str(), target.directory.Get(),
                                 target.entry.c_str()) != 0)
    error = LastDosError();
  if (error != DosOk) unlinkat(target.directory.Get(), temporary.c_str(), 0);
  return error;
}

// A process that may not give the file away keeps it as its own; it may
// still be allowed to give it the group.
DosError CopyOwner(const struct stat& source, int target) {
  if (fchown(target, source.st_uid, source.st_gid) == 0) return DosOk;
  if (errno != EPERM) return LastDosError();
  if (fchown(target, static_cast<uid_t>(-1), source.st_gid) != 0 && errno != EPERM) return LastDosError();
  return DosOk;
}

class PosixFileService final : public FileService {
 public:
  DosError Open(std::string_view dosName, std::uint8_t openMode, FileHandle& handle) override {
    OpenRequest request;
    handle = NoFile;
    if (DosError error = DecodeOpenMode(openMode, request)) return error;
    return OpenHandle(dosName, request, handle);
  }

  // DOS creates in compatibility mode. The existing file is emptied only
  // once we hold it, so that a run that loses the race for the lock has
  // not already destroyed what the other run is writing.
  DosError Create(std::string_view dosName, FileHandle& handle) override {
    handle = NoFile;
    return OpenHandle(dosName, {O_RDWR | O_CREAT, Lock::Exclusive, true}, handle);
  }

  DosError Read(FileHandle handle, void* buffer, std::size_t recordSize, std::size_t count,
                std::size_t& moved) override {
    moved = 0;
    std::size_t bytes = 0;
    if (DosError error = CheckAccess(handle, O_WRONLY)) return error;
    if (!TotalBytes(recordSize, count, bytes)) return DosInvalidFunction;
    char* into = static_cast<char*>(buffer);
    std::size_t done = 0, got = 0;
    DosError error = DosOk;
    while (done < bytes && (error = ReadSome(handle, into + done, bytes - done, got)) == DosOk && got > 0)
      done += got;
    moved = WholeRecords(done, recordSize);
    return error;
  }

  DosError Write(FileHandle handle, const void* buffer, std::size_t recordSize, std::size_t count,
                 std::size_t& moved) override {
    moved = 0;
    std::size_t bytes = 0, done = 0;
    if (DosError error = CheckAccess(handle, O_RDONLY)) return error;
    if (!TotalBytes(recordSize, count, bytes)) return DosInvalidFunction;
    DosError error = WriteAll(handle, static_cast<const char*>(buffer), bytes, done);
    moved = WholeRecords(done, recordSize);
    std::size_t& unsent = notWrittenBack_[handle];
    unsent += done;
    if (unsent >= WriteBackChunk) {
      StartWriteBack(handle);
      unsent = 0;
    }
    // The table gives a full disk, a full quota and a file at its size
    // limit as 101; DOS reports all three as a short count, not an error.
    if (error == DosDiskWriteError) {
      DropTornRecord(handle, done, moved * recordSize);
      return DosOk;
    }
    return error;
  }

  DosError Flush(FileHandle handle) override {
    if (!IsOpen(handle)) return DosInvalidHandle;
    return fsync(handle) == 0 ? DosOk : LastDosError();
  }

  // The handle is gone whatever close says: Linux releases it even when it
  // reports a failure, and an EINTR is not one.
  DosError Close(FileHandle handle) override {
    if (accessOf_.erase(handle) == 0) return DosInvalidHandle;
    notWrittenBack_.erase(handle);
    if (close(handle) != 0 && errno != EINTR) return LastDosError();
    return DosOk;
  }

  DosError Delete(std::string_view dosName) override {
    HostName name;
    if (DosError error = MapDosName(dosName, name)) return error;
    if (name.entry.empty()) return DosPathNotFound;
    return unlinkat(name.directory.Get(), name.entry.c_str(), 0) == 0 ? DosOk : LastDosError();
  }

  DosError Rename(std::string_view from, std::string_view to) override {
    HostName fromName, toName;
    if (DosError error = MapTwoNames(from, to, fromName, toName)) return error;
    return renameat(fromName.directory.Get(), fromName.entry.c_str(), toName.directory.Get(),
                    toName.entry.c_str()) == 0
               ? DosOk
               : LastDosError();
  }

  DosError Link(std::string_view existing, std::string_view newName) override {
    HostName fromName, toName;
    if (DosError error = MapTwoNames(existing, newName, fromName, toName)) return error;
    return linkat(fromName.directory.Get(), fromName.entry.c_str(), toName.directory.Get(),
                  toName.entry.c_str(), 0) == 0
               ? DosOk
               : LastDosError();
  }

  DosError Copy(std::string_view from, std::string_view to) override {
    HostName fromName, toName;
    if (DosError error = MapTwoNames(from, to, fromName, toName)) return error;
    OwnedFd source;
    if (DosError error = OpenOnce(fromName, O_RDONLY, source)) return error;
    return CopyIntoPlace(source.Get(), toName);
  }

  // The owner goes first: a change of owner clears the set-id bits that
  // the change of mode then puts back.
  DosError CopyPermissions(FileHandle from, FileHandle to) override {
    if (!IsOpen(from) || !IsOpen(to)) return DosInvalidHandle;
    struct stat source, target;
    if (fstat(from, &source) != 0) return LastDosError();
    if (DosError error = CopyOwner(source, to)) return error;
    if (fstat(to, &target) != 0) return LastDosError();
    // A file system without modes (vfat) refuses every fchmod; one that
    // already shows the right bits has nothing to refuse.
    if ((target.st_mode & PermissionBits) == (source.st_mode & PermissionBits)) return DosOk;
    return fchmod(to, source.st_mode & PermissionBits) == 0 ? DosOk : LastDosError();
  }

  // A file system that cannot sync a directory (EINVAL) writes its
  // entries through at once; there is nothing left to put on the disk.
  DosError FlushDirectoryOf(std::string_view dosName) override {
    HostName name;
    if (DosError error = MapDosName(dosName, name)) return error;
    if (fsync(name.directory.Get()) == 0 || errno == EINVAL) return DosOk;
    return LastDosError();
  }

  std::uint8_t MajorDosVersion() override { return 5; }

 private:
  bool IsOpen(FileHandle handle) const { return accessOf_.count(handle) != 0; }

  // DOS refuses a read on a handle opened only for writing, and the
  // reverse, as an access denied.
  DosError CheckAccess(FileHandle handle, int refusedAccess) const {
    const auto found = accessOf_.find(handle);
    if (found == accessOf_.end()) return DosInvalidHandle;
    return found->second == refusedAccess ? DosAccessDenied : DosOk;
  }

  DosError OpenHandle(std::string_view dosName, const OpenRequest& request, FileHandle& handle) {
    HostName name;
    OwnedFd file;
    if (DosError error = MapDosName(dosName, name)) return error;
    if (DosError error = OpenLocked(name, request.access, request.lock, file)) return error;
    if (DosError error = ClearNonBlocking(file.Get())) return error;
    if (request.empty && ftruncate(file.Get(), 0) != 0) return LastDosError();
    handle = file.Release();
    accessOf_[handle] = request.access & O_ACCMODE;
    return DosOk;
  }

  // Handles are the host's descriptors; the table knows which of them
  // this service opened, and with what access.
  std::unordered_map<FileHandle, int> accessOf_;
  // Bytes written through each handle since its disk last started on it.
  std::unordered_map<FileHandle, std::size_t> notWrittenBack_;
};

}  // namespace
}  // namespace host::files::posix

namespace host::files {

FileService& PlatformFiles() {
  static posix::PosixFileService service;
  return service;
}

}  // namespace host::files
