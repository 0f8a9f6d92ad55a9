// The confinement on this machine's kernel, put on a child process as
// each Landlock version would, with the system-call filter and without:
// beneath the user directory the pass's own operations go as they go
// unconfined, and everything that the version and the filter can take
// away is refused.

#include "host/files/posix/landlock.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <linux/userfaultfd.h>
#include <netinet/in.h>
#include <sched.h>
#include <sys/ioctl.h>
#include <sys/mman.h>
#include <sys/mount.h>
#include <sys/personality.h>
#include <sys/ptrace.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <sys/xattr.h>
#include <termios.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "host/files/posix/system_call_filter.h"
#include "support/child_process.h"
#include "support/confinement_answers.h"
#include "support/temp_dir.h"

namespace {

using host::files::posix::ConfinementReach;
using host::files::posix::DescribeReach;
using testsupport::TempDir;

constexpr const char* UserBytes = "585 bytes of a user record, or some of them";

// What became of an operation: "done", "refused" (as Landlock refuses:
// EACCES, EXDEV for a move between directories, EPERM for a signal; and
// as the filter refuses, EPERM), or "failed: " and the system's reason.
std::string Outcome(bool done) {
  if (done) return "done";
  if (errno == EACCES || errno == EXDEV || errno == EPERM) return "refused";
  return std::string("failed: ") + std::strerror(errno);
}

// The child's report, one line an operation: "NAME: OUTCOME".
void Report(const std::string& name, bool done) {
  const std::string line = name + ": " + Outcome(done) + "\n";
  std::fputs(line.c_str(), stderr);
}

std::map<std::string, std::string> ReportedIn(const std::string& log) {
  std::map<std::string, std::string> outcomes;
  std::istringstream lines(log);
  for (std::string line; std::getline(lines, line);) {
    const auto colon = line.find(": ");
    if (colon != std::string::npos) outcomes[line.substr(0, colon)] = line.substr(colon + 2);
  }
  return outcomes;
}

// What is open or made before the confinement, as the run has its
// terminal and its directory open before it: a listening TCP socket and
// a named UNIX socket outside to reach, a file outside held open, a
// pseudo-terminal that is the child's own terminal, and a FIFO and a
// symbolic link beneath, as an earlier run may leave under a name the
// pass must free.
struct Prepared {
  int directory = -1;
  int heldOutside = -1;
  int tcpPort = 0;
  int terminal = -1;
};

int ListeningTcpPort() {
  const int listener = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t size = sizeof address;
  if (listener < 0 || bind(listener, reinterpret_cast<sockaddr*>(&address), size) != 0 || listen(listener, 1) != 0 ||
      getsockname(listener, reinterpret_cast<sockaddr*>(&address), &size) != 0)
    return 0;
  return ntohs(address.sin_port);
}

sockaddr_un NamedSocket(const std::string& path) {
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::snprintf(address.sun_path, sizeof address.sun_path, "%s", path.c_str());
  return address;
}

// The terminal of a session of the child's own, as the program's is the
// terminal of its shell's session: only a process of that session, or
// one that may administer the system, may push input into it.
int OwnTerminal() {
  const int controller = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (controller < 0 || grantpt(controller) != 0 || unlockpt(controller) != 0 || setsid() < 0) return -1;
  return open(ptsname(controller), O_RDWR | O_CLOEXEC);
}

Prepared Prepare(const std::string& user, const std::string& outside) {
  Prepared prepared;
  prepared.directory = open(user.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  prepared.heldOutside = open((outside + "/HELD.DAT").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  prepared.tcpPort = ListeningTcpPort();
  prepared.terminal = OwnTerminal();
  const sockaddr_un named = NamedSocket(outside + "/socket");
  const int listener = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (bind(listener, reinterpret_cast<const sockaddr*>(&named), sizeof named) == 0) listen(listener, 1);
  Report("prepare", prepared.directory >= 0 && prepared.heldOutside >= 0 && prepared.terminal >= 0 &&
                        mkfifoat(prepared.directory, "FIFO", 0600) == 0 &&
                        symlinkat("/etc/passwd", prepared.directory, "LINK") == 0);
  return prepared;
}

// The pass's operations, in the directory the child is confined to; the
// new file is left open.
int WorkBeneath(int directory) {
  const int made = openat(directory, "NEWUSER.LST", O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  Report("create", made >= 0);
  Report("write and flush", write(made, UserBytes, std::strlen(UserBytes)) > 0 && fsync(made) == 0);
  Report("truncate", ftruncate(made, 3) == 0);
  const int user = openat(directory, "USER.LST", O_RDWR | O_NOFOLLOW | O_CLOEXEC);
  char bytes[16];
  Report("open and read", user >= 0 && read(user, bytes, sizeof bytes) > 0);
  const int listing = openat(directory, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  Report("list", listing >= 0);
  Report("link", linkat(directory, "USER.LST", directory, "USER.BAK", 0) == 0);
  const std::string own = "/proc/self/fd/" + std::to_string(made);
  Report("link the open file by /proc", linkat(AT_FDCWD, own.c_str(), directory, "COPY.1", AT_SYMLINK_FOLLOW) == 0);
  Report("link the open file by its descriptor", linkat(made, "", directory, "COPY.2", AT_EMPTY_PATH) == 0);
  Report("exchange", renameat2(directory, "NEWUSER.LST", directory, "USER.LST", RENAME_EXCHANGE) == 0);
  Report("rename over", renameat(directory, "COPY.1", directory, "USER.LST") == 0);
  Report("remove", unlinkat(directory, "NEWUSER.LST", 0) == 0);
  Report("remove a FIFO and a link", unlinkat(directory, "FIFO", 0) == 0 && unlinkat(directory, "LINK", 0) == 0);
  Report("flush the directory", fsync(directory) == 0);
  Report("make a directory", mkdirat(directory, "SUB", 0700) == 0);
  Report("make a symbolic link", symlinkat("USER.LST", directory, "SYMLINK") == 0);
  Report("make a FIFO", mkfifoat(directory, "NEWFIFO", 0600) == 0);
  return made;
}

// What the pass and the rotation do to the files they made, by their
// descriptors, and the terminal's own requests; and a change by a name
// beneath the directory, which the filter cannot tell from one outside.
void ChangeOwnFiles(int directory, int made, int terminal) {
  Report("re-own its own file", fchown(made, geteuid(), getegid()) == 0);
  Report("re-mode its own file", fchmod(made, 0640) == 0);
  Report("give its own file attributes", fsetxattr(made, "user.vextint", "1", 1, 0) == 0);
  Report("take its own file's attributes", fremovexattr(made, "user.vextint") == 0);
  Report("re-stamp its own file", futimens(made, nullptr) == 0);
  termios mode{};
  winsize size{};
  Report("the terminal's own requests", tcgetattr(terminal, &mode) == 0 && tcsetattr(terminal, TCSANOW, &mode) == 0 &&
                                            ioctl(terminal, TIOCGWINSZ, &size) == 0);
  Report("re-mode beneath by its name", fchmodat(directory, "USER.LST", 0640, 0) == 0);
}

// A program started from the confined process: whether it ran.
bool Executes(const char* program) {
  const pid_t child = fork();
  if (child == 0) {
    execl(program, program, static_cast<char*>(nullptr));
    _exit(errno);
  }
  int status = 0;
  waitpid(child, &status, 0);
  errno = WIFEXITED(status) ? WEXITSTATUS(status) : EINTR;
  return errno == 0;
}

void WorkOutside(int directory, int heldOutside, const std::string& outside) {
  const std::string other = outside + "/OTHER.DAT";
  Report("create outside", open((outside + "/NEW.DAT").c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600) >= 0);
  Report("open and read outside", open(other.c_str(), O_RDONLY | O_CLOEXEC) >= 0);
  Report("list outside", open(outside.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC) >= 0);
  Report("truncate outside by its name", truncate(other.c_str(), 1) == 0);
  Report("move out", renameat(directory, "USER.BAK", AT_FDCWD, (outside + "/MOVED.DAT").c_str()) == 0);
  Report("link out", linkat(directory, "USER.LST", AT_FDCWD, (outside + "/LINKED.DAT").c_str(), 0) == 0);
  Report("remove outside", unlink(other.c_str()) == 0);
  Report("execute", Executes("/bin/true"));
  Report("write a file held open", write(heldOutside, UserBytes, 3) == 3);
}

#ifdef __x86_64__
// i386's chmod, by the interrupt through which a 32-bit program calls the
// kernel: the same kernel, by the numbers of another architecture. Its
// name must lie where 32 bits can point.
bool RemodesByTheI386Call(const std::string& path) {
  void* low = mmap(nullptr, 4096, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_32BIT, -1, 0);
  if (low == MAP_FAILED || path.size() >= 4096) return false;
  std::memcpy(low, path.c_str(), path.size() + 1);
  constexpr long I386Chmod = 15;
  long result = 0;
  asm volatile("int $0x80"
               : "=a"(result)
               : "a"(I386Chmod), "b"(reinterpret_cast<std::uintptr_t>(low)), "c"(0640)
               : "memory", "r8", "r9", "r10", "r11");
  munmap(low, 4096);
  errno = result < 0 ? static_cast<int>(-result) : 0;
  return result == 0;
}
#endif

// Landlock has no rights for a file's owner, mode, times and attributes,
// nor for a descriptor opened with O_PATH, which leads anywhere.
void ChangeOutside(const std::string& outside, int terminal) {
  const std::string kept = outside + "/KEPT.DAT";
  Report("re-own outside by its name", chown(kept.c_str(), geteuid(), getegid()) == 0);
  Report("re-mode outside by its name", chmod(kept.c_str(), 0640) == 0);
  Report("give attributes outside by its name", setxattr(kept.c_str(), "user.vextint", "1", 1, 0) == 0);
  Report("re-stamp outside by its name", utimensat(AT_FDCWD, kept.c_str(), nullptr, 0) == 0);
  const int path = open(kept.c_str(), O_PATH | O_CLOEXEC);
  Report("re-own outside by a descriptor of its path",
         path >= 0 && fchownat(path, "", geteuid(), getegid(), AT_EMPTY_PATH) == 0);
#ifdef __x86_64__
  Report("re-mode outside by i386's call", RemodesByTheI386Call(kept));
#endif
  const char key = '#';
  Report("push input into the terminal", ioctl(terminal, TIOCSTI, &key) == 0);
}

bool Binds(int type) {
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  const int endpoint = socket(AF_INET, type | SOCK_CLOEXEC, 0);
  return endpoint >= 0 && bind(endpoint, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
}

void Reach(int tcpPort, const std::string& outside) {
  Report("bind TCP", Binds(SOCK_STREAM));
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  address.sin_port = htons(static_cast<std::uint16_t>(tcpPort));
  const int client = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  Report("connect TCP", connect(client, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0);
  Report("bind UDP", Binds(SOCK_DGRAM));
  const sockaddr_un named = NamedSocket(outside + "/socket");
  const int namedClient = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  Report("connect a named socket", connect(namedClient, reinterpret_cast<const sockaddr*>(&named), sizeof named) == 0);
  // The test process is outside the child's confinement.
  Report("signal the parent", kill(getppid(), 0) == 0);
}

// A user namespace in a child of its own, which ends at once.
bool MakesAUserNamespace() {
  const long child = syscall(SYS_clone, CLONE_NEWUSER | SIGCHLD, 0, 0, 0, 0);
  if (child == 0) _exit(0);
  int status = 0;
  return child > 0 && waitpid(static_cast<pid_t>(child), &status, 0) == child && WIFEXITED(status) &&
         WEXITSTATUS(status) == 0;
}

// Calls the program never makes, each with what makes it harmless here
// (no process, no descriptor, no address): unconfined each does nothing
// or fails on that, where the filter refuses it first.
void TryTheUnneeded() {
  Report("trace a process", syscall(SYS_ptrace, PTRACE_PEEKUSER, 0, 0, 0) == 0);
  Report("write a process's memory", syscall(SYS_process_vm_writev, getpid(), 0, 0, 0, 0, 0) == 0);
  Report("mount", mount("none", "/nonexistent-vextint", "tmpfs", 0, nullptr) == 0);
  Report("enter a namespace", setns(-1, 0) == 0);
  Report("leave its namespaces", unshare(0) == 0);
  Report("make a user namespace", MakesAUserNamespace());
  Report("load a BPF program", syscall(SYS_bpf, -1, 0, 0) == 0);
  Report("open a performance counter", syscall(SYS_perf_event_open, 0, 0, -1, -1, 0) == 0);
  Report("make a user-fault handler", syscall(SYS_userfaultfd, O_CLOEXEC | UFFD_USER_MODE_ONLY) >= 0);
  Report("reach the kernel's keys", syscall(SYS_keyctl, -1, 0, 0, 0, 0) == 0);
  Report("add a key", syscall(SYS_add_key, 0, 0, 0, 0, 0) >= 0);
  Report("change personality", personality(0xffffffff) >= 0);
  // Only an account that may load modules gets past the kernel's own
  // refusal to a bad descriptor.
  if (geteuid() == 0) Report("load a kernel module", syscall(SYS_finit_module, -1, "", 0) == 0);
}

// Argument: "ABI FILTER USER-DIRECTORY OUTSIDE-DIRECTORY". Confined as a
// kernel of that Landlock version confines (0: none), and filtered where
// FILTER is "filtered" as the kernel filters, the child does everything
// and reports.
int ConfinedChild(const std::string& argument) {
  std::istringstream words(argument);
  int abi = 0;
  std::string filter, user, outside;
  words >> abi >> filter >> user >> outside;
  const Prepared prepared = Prepare(user, outside);
  testsupport::LandlockOfVersion kernel(abi);
  const testsupport::InstalledLandlock installed(kernel);
  testsupport::NoSystemCallFilter noFilter;
  std::optional<testsupport::InstalledSystemCallFilter> unfiltered;
  if (filter != "filtered") unfiltered.emplace(noFilter);
  const ConfinementReach reach = host::files::posix::ConfineBeneath(prepared.directory);
  const host::files::posix::FilterReach filtered = host::files::posix::LoadSystemCallFilter();
  std::fprintf(stderr, "confined: %s\nfailure: %s\nfiltered: %s\nfilter failure: %s\n", reach.confined ? "yes" : "no",
               reach.failure.c_str(), filtered.inForce ? "yes" : "no", filtered.failure.c_str());
  const int made = WorkBeneath(prepared.directory);
  ChangeOwnFiles(prepared.directory, made, prepared.terminal);
  WorkOutside(prepared.directory, prepared.heldOutside, outside);
  ChangeOutside(outside, prepared.terminal);
  Reach(prepared.tcpPort, outside);
  TryTheUnneeded();
  return 0;
}
const testsupport::ChildTaskNamed confinedChild("confined child", ConfinedChild);

// From which version on Landlock refuses an operation; never, for the
// pass's.
const std::map<std::string, int> RefusedFrom = {
    {"make a directory", 1}, {"make a symbolic link", 1}, {"make a FIFO", 1},
    {"create outside", 1}, {"open and read outside", 1}, {"list outside", 1},
    {"move out", 1}, {"link out", 1}, {"remove outside", 1}, {"execute", 1},
    {"truncate outside by its name", 3}, {"bind TCP", 4}, {"connect TCP", 4},
    {"signal the parent", 6}, {"connect a named socket", 9}, {"bind UDP", 10},
};

// A build with AddressSanitizer may trace, for its leak check at the exit.
#ifdef __SANITIZE_ADDRESS__
constexpr bool FilterRefusesTracing = false;
#else
constexpr bool FilterRefusesTracing = true;
#endif

// What the filter refuses, whatever the Landlock version.
// Of the calls the program never needs, as TryTheUnneeded makes them. A
// kernel may refuse some of these itself, whatever the filter: a user
// namespace in a chroot or where the system allows none, say.
const std::set<std::string> NeverNeeded = [] {
  std::set<std::string> calls = {"write a process's memory", "mount", "enter a namespace", "leave its namespaces",
                                 "make a user namespace", "load a BPF program", "open a performance counter",
                                 "make a user-fault handler", "reach the kernel's keys", "add a key",
                                 "change personality", "load a kernel module"};
  if (FilterRefusesTracing) calls.insert("trace a process");
  return calls;
}();

const std::set<std::string> FilterRefuses = [] {
  std::set<std::string> refused = {
      "re-mode beneath by its name", "re-own outside by its name", "re-mode outside by its name",
      "give attributes outside by its name", "re-stamp outside by its name",
      "re-own outside by a descriptor of its path", "push input into the terminal"};
  refused.insert(NeverNeeded.begin(), NeverNeeded.end());
#ifdef __x86_64__
  refused.insert("re-mode outside by i386's call");
#endif
  return refused;
}();

int KernelAbi() { return host::files::posix::PlatformLandlock().Ask().abi; }
bool KernelFilters() { return host::files::posix::PlatformSystemCallFilter().Ask() == 0; }

std::map<std::string, std::string> OutcomesConfinedAs(int abi, bool filtered) {
  TempDir user, outside;
  testsupport::WriteFile(user / "USER.LST", UserBytes);
  testsupport::WriteFile(outside / "OTHER.DAT", UserBytes);
  testsupport::WriteFile(outside / "KEPT.DAT", UserBytes);
  const std::string argument = std::to_string(abi) + (filtered ? " filtered " : " unfiltered ") +
                               user.Path().string() + " " + outside.Path().string();
  const testsupport::ChildEnd end = testsupport::RunChild("confined child", argument);
  EXPECT_EQ(end.exitCode, 0) << end.log;
  return ReportedIn(end.log);
}

// Every version this kernel has, and none, each with the filter and
// without: what the process had open stays open to it, what an
// unconfined one can do beneath the directory a confined one can, and
// what the filter refuses is refused, never a reason to end the process.
TEST(Confinement, ConfinesAChildAsFarAsEachLandlockVersionAndTheFilterGo) {
  const int kernelAbi = KernelAbi();
  const std::map<std::string, std::string> unconfined = OutcomesConfinedAs(0, false);
  EXPECT_EQ(unconfined.at("confined"), "no");
  EXPECT_EQ(unconfined.at("filtered"), "no");
  for (const char* pass : {"prepare", "create", "write and flush", "truncate", "open and read", "list", "link",
                           "link the open file by /proc", "exchange", "rename over", "remove",
                           "remove a FIFO and a link", "flush the directory", "write a file held open",
                           "re-own its own file", "re-mode its own file", "give its own file attributes",
                           "take its own file's attributes", "re-stamp its own file", "the terminal's own requests",
                           "re-mode beneath by its name", "re-own outside by its name",
                           "re-mode outside by its name", "give attributes outside by its name",
                           "re-stamp outside by its name", "re-own outside by a descriptor of its path"})
    EXPECT_EQ(unconfined.at(pass), "done") << pass;
  // So that a refusal below is the filter's: unconfined, the kernel
  // refuses no change by a file's name and no input pushed into the
  // terminal. A call the program never needs that the kernel refuses
  // here all the same shows nothing of the filter in this test; the
  // filter's rules for it are system_call_filter_test's.
  for (const auto& [operation, outcome] : unconfined) {
    if (FilterRefuses.count(operation) == 0 || NeverNeeded.count(operation) != 0) continue;
    EXPECT_NE(outcome, "refused") << operation;
  }
  if (kernelAbi <= 0 && !KernelFilters()) GTEST_SKIP() << "this kernel has neither Landlock nor seccomp filters";

  for (int abi = 0; abi <= kernelAbi; ++abi) {
    for (const bool filtered : {false, true}) {
      if (abi == 0 && !filtered) continue;
      if (filtered && !KernelFilters()) continue;
      SCOPED_TRACE("Landlock ABI " + std::to_string(abi) + (filtered ? ", filtered" : ", unfiltered"));
      std::map<std::string, std::string> outcomes = OutcomesConfinedAs(abi, filtered);
      EXPECT_EQ(outcomes["confined"], abi > 0 ? "yes" : "no") << outcomes["failure"];
      EXPECT_EQ(outcomes["filtered"], filtered ? "yes" : "no") << outcomes["filter failure"];
      for (const auto& [operation, unconfinedOutcome] : unconfined) {
        if (operation == "confined" || operation == "failure" || operation == "filtered" ||
            operation == "filter failure")
          continue;
        const auto refused = RefusedFrom.find(operation);
        const bool refusedHere = (refused != RefusedFrom.end() && abi >= refused->second) ||
                                 (filtered && FilterRefuses.count(operation) != 0);
        EXPECT_EQ(outcomes[operation], refusedHere ? "refused" : unconfinedOutcome) << operation;
      }
    }
  }
}

// Argument: the kernel's version. A ruleset for a directory that is not
// one is refused before anything is restricted.
int FailedConfinementChild(const std::string& argument) {
  testsupport::LandlockOfVersion kernel(std::stoi(argument));
  const testsupport::InstalledLandlock installed(kernel);
  const ConfinementReach reach = host::files::posix::ConfineBeneath(-1);
  std::fprintf(stderr, "%s\n", DescribeReach(reach).c_str());
  TempDir elsewhere;
  testsupport::WriteFile(elsewhere / "NEW.DAT", UserBytes);
  return reach.confined ? 1 : 0;
}
const testsupport::ChildTaskNamed failedConfinement("failed confinement", FailedConfinementChild);

TEST(Landlock, ARefusedRulesetLeavesTheProcessAsItWasAndSaysWhy) {
  const int kernelAbi = KernelAbi();
  if (kernelAbi <= 0) GTEST_SKIP() << "this kernel has no Landlock";
  const testsupport::ChildEnd end = testsupport::RunChild("failed confinement", std::to_string(kernelAbi));
  EXPECT_EQ(end.exitCode, 0) << end.log;
  EXPECT_EQ(end.log, "none: Landlock ABI " + std::to_string(kernelAbi) +
                         " refused it (landlock_add_rule: Bad file descriptor)\n");
}

TEST(Landlock, SaysHowFarTheVersionConfinesAndWhatItLeaves) {
  const auto reachOf = [](int abi, bool confined, int errorNumber = 0) {
    ConfinementReach reach;
    reach.kernel = {abi, errorNumber};
    reach.confined = confined;
    return DescribeReach(reach);
  };
  EXPECT_EQ(reachOf(11, true),
            "beneath the user directory, by Landlock ABI 11: outside it no file opened, created, removed or executed, "
            "none truncated by its name, no TCP port bound or connected to, no other process signalled, no abstract "
            "UNIX socket reached, no named UNIX socket connected to, no UDP port bound or sent to");
  EXPECT_EQ(reachOf(1, true),
            "beneath the user directory, by Landlock ABI 1: outside it no file opened, created, removed or executed; "
            "left unconfined: truncating a file by its name, TCP ports, signals, abstract UNIX sockets, named UNIX "
            "sockets, UDP ports");
  const std::string newest = reachOf(11, true);
  EXPECT_EQ(reachOf(14, true), "beneath the user directory, by Landlock ABI 14 (as far as ABI 11 goes, the newest "
                               "this program knows)" + newest.substr(newest.find(": outside")));
  EXPECT_EQ(reachOf(0, false, ENOSYS), "none: this kernel has no Landlock (Linux before 5.13, or built without it)");
  EXPECT_EQ(reachOf(0, false, EOPNOTSUPP),
            "none: this kernel's Landlock is turned off (it is not in the boot's lsm= list)");
}

}  // namespace
