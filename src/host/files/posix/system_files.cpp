// The POSIX system calls beneath the DOS file layer. DOS sharing is a
// whole-file advisory lock taken without waiting (deny none takes none,
// deny write a shared one, deny all and compatibility an exclusive one);
// names are walked as path_walk.h says, and every entry is acted on
// beside its directory's descriptor. A held directory is an exclusive
// lock on the directory itself; a file held against every opener is a
// write lease on it (fcntl F_SETLEASE).

#include "host/files/system_files.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "host/files/posix/errno_mapping.h"
#include "host/files/posix/file_security.h"
#include "host/files/posix/landlock.h"
#include "host/files/posix/path_walk.h"
#include "host/files/posix/system_call_filter.h"
#include "host/runtime/posix/interrupted.h"
#include "host/runtime/posix/removal_on_signal.h"

namespace host::files::posix {
namespace {

using runtime::posix::RetryInterrupted;

enum class Lock { None, Shared, Exclusive };

// The open mode's halves, by FileAccess and by FileSharing (compatibility,
// deny all, deny write, deny read, deny none). DOS cannot keep others from
// reading without keeping them from writing either, and neither can a
// shared lock.
constexpr int AccessFlags[] = {O_RDONLY, O_WRONLY, O_RDWR};
constexpr Lock SharingLocks[] = {Lock::Exclusive, Lock::Exclusive, Lock::Shared, Lock::Shared, Lock::None};

// A file that keeps being replaced between our open and our lock is taken
// to be busy; no run replaces a file this often.
constexpr int ReopenAttempts = 16;
// A new file is open to its owner alone until it is given its permissions.
constexpr mode_t PrivateMode = 0600;

int Fd(SystemHandle handle) { return static_cast<int>(handle); }

Outcome SystemFailure() {
  const int errorNumber = errno;
  return Refusal(DosErrorFromErrno(errorNumber), std::strerror(errorNumber));
}

Outcome Succeeded(int result) { return result == 0 ? Outcome{} : SystemFailure(); }

EntryType TypeOf(mode_t mode) {
  if (S_ISREG(mode)) return EntryType::RegularFile;
  if (S_ISLNK(mode)) return EntryType::SymbolicLink;
  if (S_ISDIR(mode)) return EntryType::Directory;
  if (S_ISFIFO(mode)) return EntryType::Fifo;
  if (S_ISCHR(mode) || S_ISBLK(mode)) return EntryType::Device;
  if (S_ISSOCK(mode)) return EntryType::Socket;
  return EntryType::Unknown;
}

Outcome CheckRegular(int fd) {
  struct stat status;
  if (fstat(fd, &status) != 0) return SystemFailure();
  return S_ISREG(status.st_mode) ? Outcome{} : NotRegular(TypeOf(status.st_mode));
}

// Whether the entry, read now, leads to the open file: the same device
// and inode. A missing entry leads elsewhere.
Outcome CompareWithEntry(int fd, int directory, const std::string& entry, int statFlags, bool& same) {
  struct stat open, named;
  same = false;
  if (fstat(fd, &open) != 0) return SystemFailure();
  if (fstatat(directory, entry.c_str(), &named, statFlags) != 0) return errno == ENOENT ? Outcome{} : SystemFailure();
  same = open.st_dev == named.st_dev && open.st_ino == named.st_ino;
  return {};
}

std::string IdentityText(const struct stat& status) {
  return std::to_string(status.st_dev) + ":" + std::to_string(status.st_ino);
}

bool EntryLeadsTo(int fd, int directory, const std::string& entry, int statFlags) {
  bool same = false;
  return !CompareWithEntry(fd, directory, entry, statFlags, same) && same;
}

Outcome LockWithoutWaiting(int fd, Lock lock) {
  const int operation = (lock == Lock::Shared ? LOCK_SH : LOCK_EX) | LOCK_NB;
  if (RetryInterrupted([&] { return flock(fd, operation); }) == 0) return {};
  return errno == EWOULDBLOCK ? Refusal(DosSharingViolation, "held by another process") : SystemFailure();
}

// The file is opened without waiting so that a FIFO under the name cannot
// hang the open; it is refused once we see what it is. An open that would
// wait is one that another process's lease holds up.
Outcome OpenOnce(int directory, const std::string& entry, int flags, OwnedFd& file) {
  const int fd = openat(directory, entry.c_str(), flags | O_CLOEXEC | O_NOCTTY | O_NONBLOCK, 0666);
  if (fd < 0 && errno == EWOULDBLOCK) return Refusal(DosSharingViolation, "held by another process");
  if (fd < 0 && errno == EPERM)
    return Refusal(DosAccessDenied, NotPermittedWords(AttributesOf(directory, entry.c_str()), "file"));
  if (fd < 0) return SystemFailure();
  file = OwnedFd(fd);
  return CheckRegular(fd);
}

// Opens and locks the file under the entry. Another run may rename a new
// file over the name after our open and before our lock; the lock would
// then be on a file that nobody will look at again, so the name is read
// again under the lock and the open repeated until the two agree.
Outcome OpenLocked(const SystemDirectory& directory, SystemEntry& entry, int flags, Lock lock, OwnedFd& file) {
  const int statFlags = (flags & O_NOFOLLOW) != 0 ? AT_SYMLINK_NOFOLLOW : 0;
  std::string name = entry.name.native();
  for (int attempt = 0; attempt < ReopenAttempts; ++attempt) {
    if (auto error = OpenOnce(Fd(directory.handle), name, flags, file)) return error;
    if (lock == Lock::None) return {};
    if (auto error = LockWithoutWaiting(file.Get(), lock)) return error;
    if (EntryLeadsTo(file.Get(), Fd(directory.handle), name, statFlags)) return {};
    const std::string part = name;
    std::string reason;
    if (DosError error = MatchEntry(Fd(directory.handle), part, name, reason)) return Refusal(error, reason);
    entry = {name, JoinPath(directory.hostPath, name)};
  }
  return Refusal(DosSharingViolation, "replaced again and again while it was opened");
}

Outcome ClearNonBlocking(int fd) {
  const int flags = fcntl(fd, F_GETFL);
  if (flags < 0 || fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) != 0) return SystemFailure();
  return {};
}

// The kernel tells of a lease being broken by SIGIO (the lease's signal
// unless F_SETSIG names another), whose default action would end the
// process. The handler counts the signals: a held file found intact when the count stood
// where it stands now is intact still, and the check at every block of a
// pass costs no system call while nobody asks for the file. A signal from
// elsewhere costs one question of the kernel, no more.
std::atomic<std::uint32_t> leaseSignals = 0;
static_assert(std::atomic<std::uint32_t>::is_always_lock_free, "a handler may only touch lock-free atomics");

// Each held file's descriptor, and the count of signals when its lease
// was last known intact.
std::map<int, std::uint32_t> intactAt;

void OnLeaseSignal(int) { leaseSignals.fetch_add(1, std::memory_order_relaxed); }

// SA_RESTART spares the reads and writes of the pass EINTR; a mask
// inherited from the parent would hold the signal back for ever.
void CatchLeaseSignal() {
  struct sigaction action{};
  action.sa_handler = OnLeaseSignal;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESTART;
  sigaction(SIGIO, &action, nullptr);
  sigset_t lease;
  sigemptyset(&lease);
  sigaddset(&lease, SIGIO);
  sigprocmask(SIG_UNBLOCK, &lease, nullptr);
}

std::uint32_t LeaseSignalsSoFar() { return leaseSignals.load(std::memory_order_acquire); }

// A lease is out of reach for a process that neither owns the file nor
// may lease any file, and on file systems that do not lease (network
// ones among them).
bool LeasesOutOfReach(int errorNumber) {
  return errorNumber == EACCES || errorNumber == EPERM || errorNumber == EINVAL || errorNumber == ENOSYS ||
         errorNumber == EOPNOTSUPP || errorNumber == ENOTSUP || errorNumber == ENOLCK;
}

}  // namespace
}  // namespace host::files::posix

namespace host::files {

using posix::Fd;
using posix::SystemFailure;
using posix::Succeeded;
using runtime::posix::RetryInterrupted;

Outcome MapName(std::string_view dosName, SystemName& name) {
  posix::HostName host;
  const DosError error = posix::MapDosName(dosName, host);
  name.path = host.path;
  if (error != DosOk) return Refusal(error, host.reason);
  name.directory.handle = host.directory.Release();
  name.directory.path = host.directoryPath;
  name.directory.hostPath = host.directoryPath;
  name.entry = {host.entry, host.entry.empty() ? "" : host.path};
  return {};
}

Outcome FindEntry(const SystemDirectory& directory, std::string_view part, SystemEntry& entry) {
  std::string found, reason;
  const DosError error = posix::MatchEntry(Fd(directory.handle), part, found, reason);
  if (error != DosOk) found = part;
  entry = {found, posix::JoinPath(directory.hostPath, found)};
  return error != DosOk ? Refusal(error, reason) : Outcome{};
}

// FindEntry found the entry by the name it has.
std::string SpelledHostPath(const SystemEntry& entry) { return entry.hostPath; }

SystemEntry EntryNamed(const SystemDirectory& directory, std::string_view name) {
  return {std::string(name), posix::JoinPath(directory.hostPath, name)};
}

bool SameEntry(const SystemEntry& one, const SystemEntry& other) { return one.name == other.name; }

Outcome ListNames(const SystemDirectory& directory, std::vector<std::string>& names) {
  names.clear();
  const int listing = openat(Fd(directory.handle), ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (listing < 0) return SystemFailure();
  DIR* stream = fdopendir(listing);
  if (stream == nullptr) {
    const Outcome failed = SystemFailure();
    close(listing);
    return failed;
  }
  // readdir gives NULL for the end and for a failure alike; only errno,
  // cleared before each call, tells them apart.
  const dirent* entry = nullptr;
  while ((errno = 0, entry = readdir(stream)) != nullptr) names.emplace_back(entry->d_name);
  const Outcome listed = errno == 0 ? Outcome{} : SystemFailure();
  closedir(stream);
  return listed;
}

Outcome Look(const SystemDirectory& directory, const SystemEntry& entry, EntryType& type) {
  struct stat status;
  if (fstatat(Fd(directory.handle), entry.name.c_str(), &status, AT_SYMLINK_NOFOLLOW) != 0) {
    type = errno == ENOENT ? EntryType::Missing : EntryType::Unknown;
    return SystemFailure();
  }
  type = posix::TypeOf(status.st_mode);
  return {};
}

unsigned long ProcessNumber() { return static_cast<unsigned long>(getpid()); }

// The process's own view of its descriptors names a directory where it
// is now; it is taken only while it leads there.
std::string HostPathNow(const SystemDirectory& directory) {
  const int fd = Fd(directory.handle);
  if (directory.hostPath.empty() || posix::EntryLeadsTo(fd, AT_FDCWD, directory.hostPath, 0)) return directory.hostPath;
  char path[PATH_MAX];
  const std::string own = "/proc/self/fd/" + std::to_string(fd);
  const ssize_t size = readlink(own.c_str(), path, sizeof path);
  if (size <= 0 || static_cast<std::size_t>(size) == sizeof path) return directory.hostPath;
  const std::string now(path, static_cast<std::size_t>(size));
  return posix::EntryLeadsTo(fd, AT_FDCWD, now, 0) ? now : directory.hostPath;
}

// The path's leading part that exists, by realpath(3), and how much of
// the path it stands for; nothing where a part cannot be looked at. A part
// that is missing, or a file where a directory would have to be, gives
// way to a shorter one, down to the root.
std::optional<std::pair<std::string, std::size_t>> ExistingPartOf(const std::string& absolute) {
  for (std::size_t length = absolute.size();;) {
    const std::string part = absolute.substr(0, length);
    if (char* resolved = realpath(part.c_str(), nullptr)) {
      std::string text = resolved;
      std::free(resolved);
      return std::pair{std::move(text), length};
    }
    if ((errno != ENOENT && errno != ENOTDIR) || length <= 1) return std::nullopt;
    length = std::max<std::size_t>(absolute.find_last_of('/', length - 1), 1);
  }
}

// The rest of the path after the part that exists, appended in normal
// form: no empty or dot names, and a dot-dot taking the name before it.
std::string Appended(std::string resolved, std::string_view rest) {
  while (!rest.empty()) {
    const std::size_t end = std::min(rest.find('/'), rest.size());
    const std::string_view name = rest.substr(0, end);
    rest.remove_prefix(std::min(end + 1, rest.size()));
    if (name.empty() || name == ".") continue;
    if (name == "..") {
      resolved.erase(std::max<std::size_t>(resolved.find_last_of('/'), 1));
      continue;
    }
    if (resolved.back() != '/') resolved += '/';
    resolved += name;
  }
  return resolved;
}

// Links, dots and dot-dots of the part that exists resolved, the rest
// appended in normal form, without a trailing separator, as every other
// directory's path. By realpath(3), not std::filesystem's canonical forms:
// those bring into memory a part of the C++ library that nothing else of
// a run uses, and the process's peak size grows by it.
std::string ResolvedPath(const std::string& hostPath) {
  if (hostPath.empty()) return hostPath;
  std::string absolute = hostPath;
  if (absolute.front() != '/') {
    char* current = getcwd(nullptr, 0);
    if (current == nullptr) return hostPath;
    absolute = std::string(current) + "/" + hostPath;
    std::free(current);
  }
  const auto existing = ExistingPartOf(absolute);
  if (!existing) return hostPath;
  return Appended(existing->first, std::string_view(absolute).substr(existing->second));
}

// A directory that can be searched but not read is opened O_PATH, which
// can be neither locked nor synced; it is then not held.
Outcome HoldDirectory(SystemDirectory& directory) {
  if (flock(Fd(directory.handle), LOCK_EX | LOCK_NB) == 0 || errno == EBADF) return {};
  if (errno == EWOULDBLOCK) return Refusal(DosSharingViolation, "its directory is in use by another run");
  return SystemFailure();
}

Outcome CheckHeld(const SystemDirectory& directory) {
  const int flags = fcntl(Fd(directory.handle), F_GETFL);
  if (flags < 0) return SystemFailure();
  if ((flags & O_PATH) == 0) return {};
  return Refusal(DosInvalidFunction, "this account may search it but not list it, so it can be neither held against "
                                     "another run nor flushed");
}

// A file system that cannot sync a directory (EINVAL) writes its entries
// through at once; there is nothing left to put on the disk.
Outcome FlushDirectory(const SystemDirectory& directory) {
  if (auto error = CheckHeld(directory)) return error;
  if (fsync(Fd(directory.handle)) == 0 || errno == EINVAL) return {};
  return SystemFailure();
}

// Landlock first, then the filter, which refuses no call that Landlock
// needs; each as far as the kernel goes, and the filter whether or not
// Landlock could confine. A refusal of either is the outcome, Landlock's
// first.
Outcome ConfineBeneath(const SystemDirectory& directory, Confinement& reached) {
  const posix::ConfinementReach reach = posix::ConfineBeneath(Fd(directory.handle));
  const posix::FilterReach filter = posix::LoadSystemCallFilter();
  reached = {reach.confined, posix::DescribeReach(reach) + "; " + posix::DescribeFilter(filter), filter.inForce};
  if (!reach.confined && reach.kernel.abi > 0)
    return Refusal(posix::DosErrorFromErrno(reach.errorNumber), reach.failure);
  if (!filter.inForce && filter.kernelError == 0)
    return Refusal(posix::DosErrorFromErrno(filter.errorNumber), filter.failure);
  return {};
}

Outcome OpenEntry(const SystemDirectory& directory, SystemEntry& entry, FileAccess access, FileSharing sharing,
                  bool followLinks, SystemHandle& file) {
  const int flags = posix::AccessFlags[static_cast<int>(access)] | (followLinks ? 0 : O_NOFOLLOW);
  posix::OwnedFd opened;
  if (auto error = posix::OpenLocked(directory, entry, flags, posix::SharingLocks[static_cast<int>(sharing)], opened))
    return error;
  if (auto error = posix::ClearNonBlocking(opened.Get())) return error;
  file = opened.Release();
  return {};
}

Outcome CreateNew(const SystemDirectory& directory, const SystemEntry& entry, SystemHandle& file, bool& taken) {
  const int fd = openat(Fd(directory.handle), entry.name.c_str(),
                        O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY, posix::PrivateMode);
  taken = fd < 0 && errno == EEXIST;
  if (fd < 0) return SystemFailure();
  posix::OwnedFd created(fd);
  if (auto error = posix::LockWithoutWaiting(fd, posix::Lock::Exclusive)) return error;
  file = created.Release();
  return {};
}

Outcome ReadSome(SystemHandle file, char* bytes, std::size_t size, std::size_t& got) {
  const ssize_t read = RetryInterrupted([&] { return ::read(Fd(file), bytes, size); });
  if (read < 0) return SystemFailure();
  got = static_cast<std::size_t>(read);
  return {};
}

Outcome ReadSomeAt(SystemHandle file, std::uint64_t offset, char* bytes, std::size_t size, std::size_t& got) {
  const ssize_t read = RetryInterrupted([&] { return pread(Fd(file), bytes, size, static_cast<off_t>(offset)); });
  if (read < 0) return SystemFailure();
  got = static_cast<std::size_t>(read);
  return {};
}

Outcome WriteSome(SystemHandle file, const char* bytes, std::size_t size, std::size_t& written) {
  const ssize_t wrote = RetryInterrupted([&] { return write(Fd(file), bytes, size); });
  if (wrote < 0) return SystemFailure();
  written = static_cast<std::size_t>(wrote);
  return {};
}

void CutBack(SystemHandle file, std::uint64_t bytes) {
  struct stat status;
  const off_t reached = lseek(Fd(file), 0, SEEK_CUR);
  if (reached < 0 || fstat(Fd(file), &status) != 0 || status.st_size != reached) return;
  const off_t end = reached - static_cast<off_t>(bytes);
  if (ftruncate(Fd(file), end) == 0) lseek(Fd(file), end, SEEK_SET);
}

void StartWriteBack(SystemHandle file) {
#ifdef SYNC_FILE_RANGE_WRITE
  sync_file_range(Fd(file), 0, 0, SYNC_FILE_RANGE_WRITE);
#else
  (void)file;
#endif
}

Outcome Flush(SystemHandle file) { return Succeeded(fsync(Fd(file))); }

// Linux releases the descriptor even when close reports a failure, and an
// EINTR is not one.
Outcome Close(SystemHandle handle) {
  if (close(Fd(handle)) != 0 && errno != EINTR) return SystemFailure();
  return {};
}

Outcome CopySecurity(SystemHandle from, SystemHandle to, const SystemDirectory& directory) {
  return posix::CopyFileSecurity(Fd(from), Fd(to), Fd(directory.handle));
}

Outcome ForeseeSecurityCopy(SystemHandle from, const SystemDirectory& directory) {
  return posix::ForeseeFileSecurity(Fd(from), Fd(directory.handle));
}

Outcome ForeseeChange(const SystemDirectory& directory, const SystemEntry& entry) {
  return posix::ForeseeDirectoryChange(Fd(directory.handle), entry.name.c_str());
}

Outcome ForeseeRoom(const SystemDirectory& directory, const SystemEntry& entry, std::uint64_t bytes) {
  return posix::ForeseeRoomFor(Fd(directory.handle), entry.name.c_str(), bytes);
}

// The lease is refused while any other descriptor of the file is open,
// this process's own included. Where leases are out of reach the reason
// is given all the same, to say why the file is protected by its lock
// alone.
Outcome Hold(SystemHandle file, bool& held) {
  posix::CatchLeaseSignal();
  const std::uint32_t signalsBefore = posix::LeaseSignalsSoFar();
  held = fcntl(Fd(file), F_SETLEASE, F_WRLCK) == 0;
  if (held) {
    posix::intactAt[Fd(file)] = signalsBefore;
    return {};
  }
  if (errno == EAGAIN || errno == EWOULDBLOCK) return Refusal(DosSharingViolation, "open in another process");
  if (!posix::LeasesOutOfReach(errno)) return SystemFailure();
  return {DosOk, "", std::strerror(errno)};
}

// Asked of the kernel only after a signal: a lease being broken reads as
// the lease its breaker leaves (none, or a read lease for a reader); one
// the system has ended reads as none. The count is read first, so that a
// break whose signal comes while the kernel answers is asked after again.
Outcome HoldBroken(SystemHandle file, bool& broken) {
  broken = false;
  const std::uint32_t signals = posix::LeaseSignalsSoFar();
  const auto known = posix::intactAt.find(Fd(file));
  if (known != posix::intactAt.end() && known->second == signals) return {};
  const int lease = fcntl(Fd(file), F_GETLEASE);
  if (lease < 0) return SystemFailure();
  broken = lease != F_WRLCK;
  if (!broken && known != posix::intactAt.end()) known->second = signals;
  return {};
}

void EndHold(SystemHandle file) {
  posix::intactAt.erase(Fd(file));
  fcntl(Fd(file), F_SETLEASE, F_UNLCK);
}

Outcome Rewind(SystemHandle file) { return Succeeded(lseek(Fd(file), 0, SEEK_SET) < 0 ? -1 : 0); }

Outcome StampOf(SystemHandle file, FileStamp& stamp) {
  struct stat status {};
  if (fstat(Fd(file), &status) != 0) return SystemFailure();
  constexpr std::int64_t NanosecondsPerSecond = 1000000000;
  stamp = {static_cast<std::uint64_t>(status.st_dev), static_cast<std::uint64_t>(status.st_ino),
           static_cast<std::uint64_t>(status.st_size),
           static_cast<std::int64_t>(status.st_mtim.tv_sec) * NanosecondsPerSecond + status.st_mtim.tv_nsec};
  return {};
}

// The device comes with the inode, wherever the file was opened.
Outcome IdentityOfFile(const SystemDirectory&, SystemHandle file, FileOrigin, std::string& identity) {
  struct stat status;
  if (fstat(Fd(file), &status) != 0) return SystemFailure();
  identity = posix::IdentityText(status);
  return {};
}

Outcome EntryIdentity(const SystemDirectory& directory, const SystemEntry& entry, std::string& identity) {
  identity.clear();
  struct stat status;
  if (fstatat(Fd(directory.handle), entry.name.c_str(), &status, AT_SYMLINK_NOFOLLOW) == 0) {
    identity = posix::IdentityText(status);
    return {};
  }
  return errno == ENOENT ? Outcome{} : SystemFailure();
}

// A look at the entry, which breaks no lease.
Outcome SameFile(const SystemDirectory& directory, const SystemEntry& entry, SystemHandle file, FileOrigin,
                 bool& same) {
  return posix::CompareWithEntry(Fd(file), Fd(directory.handle), entry.name.native(), AT_SYMLINK_NOFOLLOW, same);
}

Outcome Link(const SystemDirectory& directory, const SystemEntry& existing, const SystemEntry& newName) {
  const int at = Fd(directory.handle);
  return Succeeded(linkat(at, existing.name.c_str(), at, newName.name.c_str(), 0));
}

// Made from the open file, not from a name: through the process's own
// view of its descriptors, or, where /proc is not mounted, from the
// descriptor itself (which takes the right to read any file). A file that
// has lost its last name cannot be given one again.
Outcome LinkOpenFile(SystemHandle file, const SystemDirectory& directory, const SystemEntry& name, bool& taken) {
  const std::string own = "/proc/self/fd/" + std::to_string(Fd(file));
  const int at = Fd(directory.handle);
  if (linkat(AT_FDCWD, own.c_str(), at, name.name.c_str(), AT_SYMLINK_FOLLOW) == 0) return {};
  if (errno != EEXIST && linkat(Fd(file), "", at, name.name.c_str(), AT_EMPTY_PATH) == 0) return {};
  taken = errno == EEXIST;
  return SystemFailure();
}

Outcome Rename(const SystemDirectory& directory, const SystemEntry& from, const SystemEntry& to) {
  const int at = Fd(directory.handle);
  return Succeeded(renameat(at, from.name.c_str(), at, to.name.c_str()));
}

// On POSIX a file this process has open, locked and leased can be renamed
// over like any other.
Outcome Replace(const SystemDirectory& directory, const SystemEntry& from, const SystemEntry& to) {
  return Rename(directory, from, to);
}

// File systems without the exchange answer EINVAL, which reads as 1.
Outcome Exchange(const SystemDirectory& directory, const SystemEntry& first, const SystemEntry& second) {
  const int at = Fd(directory.handle);
  return Succeeded(renameat2(at, first.name.c_str(), at, second.name.c_str(), RENAME_EXCHANGE));
}

bool NamesCanBeExchanged() { return true; }

Outcome Delete(const SystemDirectory& directory, const SystemEntry& entry) {
  return Succeeded(unlinkat(Fd(directory.handle), entry.name.c_str(), 0));
}

// By the handlers of SIGTERM, SIGHUP and the other signals that end the
// process, beside the directory's descriptor as every removal here.
void RemoveIfSignalled(const SystemDirectory& directory, const SystemEntry& entry) {
  runtime::posix::MarkForRemovalOnSignal(Fd(directory.handle), entry.name.c_str());
}

void KeepIfSignalled() { runtime::posix::UnmarkRemovalOnSignal(); }

}  // namespace host::files
