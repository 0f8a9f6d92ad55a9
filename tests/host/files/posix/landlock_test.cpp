// Landlock on this machine's kernel, confining a child process as each
// version would: beneath the user directory the pass's own operations go
// as they go unconfined, and outside it everything the version can take
// away is refused.

#include "host/files/posix/landlock.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <functional>
#include <map>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "support/child_process.h"
#include "support/landlock_answers.h"
#include "support/temp_dir.h"

namespace {

using host::files::posix::ConfinementReach;
using host::files::posix::DescribeReach;
using testsupport::TempDir;

constexpr const char* UserBytes = "585 bytes of a user record, or some of them";

// What became of an operation: "done", "refused" (as Landlock refuses:
// EACCES, EXDEV for a move between directories, EPERM for a signal), or
// "failed: " and
// the system's reason.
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
// a named UNIX socket outside to reach, a file outside held open, and a
// FIFO and a symbolic link beneath, as an earlier run may leave under a
// name the pass must free.
struct Prepared {
  int directory = -1;
  int heldOutside = -1;
  int tcpPort = 0;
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

Prepared Prepare(const std::string& user, const std::string& outside) {
  Prepared prepared;
  prepared.directory = open(user.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  prepared.heldOutside = open((outside + "/HELD.DAT").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  prepared.tcpPort = ListeningTcpPort();
  const sockaddr_un named = NamedSocket(outside + "/socket");
  const int listener = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (bind(listener, reinterpret_cast<const sockaddr*>(&named), sizeof named) == 0) listen(listener, 1);
  Report("prepare", prepared.directory >= 0 && prepared.heldOutside >= 0 &&
                        mkfifoat(prepared.directory, "FIFO", 0600) == 0 &&
                        symlinkat("/etc/passwd", prepared.directory, "LINK") == 0);
  return prepared;
}

// The pass's operations, in the directory the child is confined to.
void WorkBeneath(int directory) {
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

// Argument: "ABI USER-DIRECTORY OUTSIDE-DIRECTORY". Confined as a kernel
// of that version confines (0: none), the child does everything and
// reports.
int ConfinedChild(const std::string& argument) {
  std::istringstream words(argument);
  int abi = 0;
  std::string user, outside;
  words >> abi >> user >> outside;
  const Prepared prepared = Prepare(user, outside);
  testsupport::LandlockOfVersion kernel(abi);
  const testsupport::InstalledLandlock installed(kernel);
  const ConfinementReach reach = host::files::posix::ConfineBeneath(prepared.directory);
  std::fprintf(stderr, "confined: %s\nfailure: %s\n", reach.confined ? "yes" : "no", reach.failure.c_str());
  WorkBeneath(prepared.directory);
  WorkOutside(prepared.directory, prepared.heldOutside, outside);
  Reach(prepared.tcpPort, outside);
  return 0;
}
const testsupport::ChildTaskNamed confinedChild("confined child", ConfinedChild);

// From which version on an operation is refused; never, for the pass's.
const std::map<std::string, int> RefusedFrom = {
    {"make a directory", 1}, {"make a symbolic link", 1}, {"make a FIFO", 1},
    {"create outside", 1}, {"open and read outside", 1}, {"list outside", 1},
    {"move out", 1}, {"link out", 1}, {"remove outside", 1}, {"execute", 1},
    {"truncate outside by its name", 3}, {"bind TCP", 4}, {"connect TCP", 4},
    {"signal the parent", 6}, {"connect a named socket", 9}, {"bind UDP", 10},
};

int KernelAbi() { return host::files::posix::PlatformLandlock().Ask().abi; }

std::map<std::string, std::string> OutcomesConfinedAs(int abi) {
  TempDir user, outside;
  testsupport::WriteFile(user / "USER.LST", UserBytes);
  testsupport::WriteFile(outside / "OTHER.DAT", UserBytes);
  const std::string argument = std::to_string(abi) + " " + user.Path().string() + " " + outside.Path().string();
  const testsupport::ChildEnd end = testsupport::RunChild("confined child", argument);
  EXPECT_EQ(end.exitCode, 0) << end.log;
  return ReportedIn(end.log);
}

// Every version this kernel has, and none: what the process had open stays
// open to it, and what an unconfined one can do beneath the directory, a
// confined one can.
TEST(Landlock, ConfinesAChildToItsUserDirectoryAsFarAsEachVersionGoes) {
  const int kernelAbi = KernelAbi();
  const std::map<std::string, std::string> unconfined = OutcomesConfinedAs(0);
  EXPECT_EQ(unconfined.at("confined"), "no");
  for (const char* pass : {"prepare", "create", "write and flush", "truncate", "open and read", "list", "link",
                           "link the open file by /proc", "exchange", "rename over", "remove",
                           "remove a FIFO and a link", "flush the directory", "write a file held open"})
    EXPECT_EQ(unconfined.at(pass), "done") << pass;
  if (kernelAbi <= 0) GTEST_SKIP() << "this kernel has no Landlock";

  for (int abi = 1; abi <= kernelAbi; ++abi) {
    SCOPED_TRACE("Landlock ABI " + std::to_string(abi));
    std::map<std::string, std::string> outcomes = OutcomesConfinedAs(abi);
    EXPECT_EQ(outcomes["confined"], "yes") << outcomes["failure"];
    for (const auto& [operation, unconfinedOutcome] : unconfined) {
      if (operation == "confined" || operation == "failure") continue;
      const auto refused = RefusedFrom.find(operation);
      const bool refusedHere = refused != RefusedFrom.end() && abi >= refused->second;
      EXPECT_EQ(outcomes[operation], refusedHere ? "refused" : unconfinedOutcome) << operation;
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
