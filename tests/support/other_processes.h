#pragma once
// Other processes at the user files, for POSIX tests: one that opens a
// file and writes into it without a lock, as a host under a DOS emulator
// does, and the watch that tells whether anyone opened a file at all.

#include <fcntl.h>
#include <linux/capability.h>
#include <signal.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <string>
#include <thread>

namespace testsupport {

// Ends a child process of a test that is still there.
inline void EndChild(pid_t& child) {
  if (child <= 0) return;
  kill(child, SIGKILL);
  waitpid(child, nullptr, 0);
  child = 0;
}

// A child process that opens the file for reading and writing, taking no
// lock and waiting as long as its open waits, and then writes the bytes at
// the offset and ends.
class UnlockedWriter {
 public:
  UnlockedWriter(const std::string& path, off_t offset, const std::string& bytes) {
    child_ = fork();
    if (child_ != 0) return;
    const int fd = open(path.c_str(), O_RDWR | O_CLOEXEC);
    if (fd < 0) _exit(1);
    const bool whole = pwrite(fd, bytes.data(), bytes.size(), offset) == static_cast<ssize_t>(bytes.size());
    _exit(whole ? 0 : 2);
  }
  ~UnlockedWriter() { EndChild(child_); }
  UnlockedWriter(const UnlockedWriter&) = delete;
  UnlockedWriter& operator=(const UnlockedWriter&) = delete;

  // True once the child's open waits on the lease of the file's holder
  // (the system lists the waiting opener as the lease's breaker), so the
  // holder has been told; false if that has not come to pass in time.
  bool WaitUntilWaiting(std::chrono::milliseconds patience = std::chrono::seconds(30)) const {
    const auto deadline = std::chrono::steady_clock::now() + patience;
    const std::string pid = " " + std::to_string(child_) + " ";
    do {
      std::ifstream locks("/proc/locks");
      for (std::string line; std::getline(locks, line);)
        if (line.find("BREAKER") != std::string::npos && line.find(pid) != std::string::npos) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    } while (std::chrono::steady_clock::now() < deadline);
    return false;
  }

  // Waits for the child to end: true when its open went through and its
  // bytes were written whole.
  bool Finish() {
    int status = 0;
    if (waitpid(child_, &status, 0) != child_) return false;
    child_ = 0;
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
  }

 private:
  pid_t child_ = 0;
};

// Takes from this process the right to lease files it does not own, as
// an account without that right has it; for a child process of a test.
inline bool DropLeaseCapability() {
  __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
  __user_cap_data_struct data[2]{};
  if (syscall(SYS_capget, &header, data) != 0) return false;
  const unsigned bit = 1u << (CAP_LEASE % 32);
  data[CAP_LEASE / 32].effective &= ~bit;
  data[CAP_LEASE / 32].permitted &= ~bit;
  return syscall(SYS_capset, &header, data) == 0;
}

// Takes from this process's effective rights, or gives back, root's
// rights to read and search any directory and to pass over any file's
// permission bits: without them a directory whose bits let the process
// search it but not list it (0333 for its owner) is opened for searching
// alone, as an account without those rights opens it. The rights stay
// permitted, to be given back; child processes started meanwhile have
// them as this process has them then.
inline bool SetReadingEveryDirectory(bool allowed) {
  __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
  __user_cap_data_struct data[2]{};
  if (syscall(SYS_capget, &header, data) != 0) return false;
  for (const int capability : {CAP_DAC_READ_SEARCH, CAP_DAC_OVERRIDE}) {
    const unsigned bit = 1u << (capability % 32);
    if (allowed) {
      data[capability / 32].effective |= bit & data[capability / 32].permitted;
    } else {
      data[capability / 32].effective &= ~bit;
    }
  }
  return syscall(SYS_capset, &header, data) == 0;
}

// The same for a scope.
class WithoutReadingEveryDirectory {
 public:
  WithoutReadingEveryDirectory() : lowered_(SetReadingEveryDirectory(false)) {}
  ~WithoutReadingEveryDirectory() { SetReadingEveryDirectory(true); }
  WithoutReadingEveryDirectory(const WithoutReadingEveryDirectory&) = delete;
  WithoutReadingEveryDirectory& operator=(const WithoutReadingEveryDirectory&) = delete;
  bool Lowered() const { return lowered_; }

 private:
  bool lowered_;
};

// Whether this process can lease a file in the directory: not every file
// system leases (network ones, most FUSE ones), and the tests of what a
// lease does are skipped on those.
inline bool LeasesWorkIn(const std::string& directory) {
  const std::string probe = directory + "/.lease-probe";
  const int fd = open(probe.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  if (fd < 0) return false;
  const bool leased = fcntl(fd, F_SETLEASE, F_WRLCK) == 0;
  if (leased) fcntl(fd, F_SETLEASE, F_UNLCK);
  close(fd);
  unlink(probe.c_str());
  return leased;
}

// Whether a device node can be made in the directory: it takes root, and
// not every container gives root that right.
inline bool DevicesCanBeMadeIn(const std::string& directory) {
  const std::string probe = directory + "/.device-probe";
  if (mknod(probe.c_str(), S_IFCHR | 0600, makedev(1, 3)) != 0) return false;
  unlink(probe.c_str());
  return true;
}

// Tells whether anything opened the file (or directory, or device) since
// the watch began: the watch follows a link to what it leads to.
class OpenWatch {
 public:
  explicit OpenWatch(const std::string& path) : fd_(inotify_init1(IN_NONBLOCK | IN_CLOEXEC)) {
    watching_ = fd_ >= 0 && inotify_add_watch(fd_, path.c_str(), IN_OPEN) >= 0;
  }
  ~OpenWatch() {
    if (fd_ >= 0) close(fd_);
  }
  OpenWatch(const OpenWatch&) = delete;
  OpenWatch& operator=(const OpenWatch&) = delete;
  bool Watching() const { return watching_; }
  // A watched file that is removed ends its watch with an event of its
  // own, which is no open.
  bool SawOpen() const {
    alignas(inotify_event) char events[4096];
    const ssize_t got = read(fd_, events, sizeof events);
    for (ssize_t at = 0; at < got;) {
      const auto* event = reinterpret_cast<const inotify_event*>(events + at);
      if ((event->mask & IN_OPEN) != 0) return true;
      at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
    }
    return false;
  }

 private:
  int fd_;
  bool watching_ = false;
};

}  // namespace testsupport
