#include "host/files/posix/landlock.h"

#include <fcntl.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <ctime>

#include "host/files/posix/path_walk.h"
#include "host/runtime/installed.h"

#ifdef __SANITIZE_ADDRESS__
#include <sanitizer/common_interface_defs.h>
#endif

namespace host::files::posix {
namespace {

// The kernel's Landlock interface, which the C library does not wrap.
// The three calls have one number on every architecture that has them.
#ifdef SYS_landlock_create_ruleset
constexpr long CreateRulesetCall = SYS_landlock_create_ruleset;
constexpr long AddRuleCall = SYS_landlock_add_rule;
constexpr long RestrictSelfCall = SYS_landlock_restrict_self;
#else
constexpr long CreateRulesetCall = 444;
constexpr long AddRuleCall = 445;
constexpr long RestrictSelfCall = 446;
#endif
// landlock_create_ruleset with this flag and no ruleset gives the version.
constexpr unsigned AskVersion = 1U << 0;
constexpr int PathBeneathRule = 1;

// The ruleset's attributes: the rights it handles (refuses unless a rule
// gives them back), by kind. A kernel that knows fewer kinds than these
// accepts the whole struct, as long as the fields it does not know are 0.
struct RulesetAttributes {
  std::uint64_t fileSystem = 0;  // from ABI 1
  std::uint64_t network = 0;     // from ABI 4
  std::uint64_t scopes = 0;      // from ABI 6
};

struct [[gnu::packed]] PathBeneathAttributes {
  std::uint64_t allowed;
  std::int32_t directory;
};
static_assert(sizeof(PathBeneathAttributes) == 12, "the kernel reads twelve bytes, unaligned");

// File system rights.
constexpr std::uint64_t Execute = 1ULL << 0;
constexpr std::uint64_t WriteFile = 1ULL << 1;
constexpr std::uint64_t ReadFile = 1ULL << 2;
constexpr std::uint64_t ReadDirectory = 1ULL << 3;
constexpr std::uint64_t RemoveDirectory = 1ULL << 4;
constexpr std::uint64_t RemoveFile = 1ULL << 5;  // any entry but a directory: a link, a FIFO too
constexpr std::uint64_t MakeCharacterDevice = 1ULL << 6;
constexpr std::uint64_t MakeDirectory = 1ULL << 7;
constexpr std::uint64_t MakeRegularFile = 1ULL << 8;  // a link to one too
constexpr std::uint64_t MakeSocket = 1ULL << 9;
constexpr std::uint64_t MakeFifo = 1ULL << 10;
constexpr std::uint64_t MakeBlockDevice = 1ULL << 11;
constexpr std::uint64_t MakeSymbolicLink = 1ULL << 12;
// A link or rename from one directory into another. Without it (ABI 1)
// such a move is refused wherever it goes; within one directory it is not.
constexpr std::uint64_t Refer = 1ULL << 13;
constexpr std::uint64_t Truncate = 1ULL << 14;
constexpr std::uint64_t DeviceIoctl = 1ULL << 15;
constexpr std::uint64_t ConnectNamedSocket = 1ULL << 16;
constexpr std::uint64_t FirstFileRights = Execute | WriteFile | ReadFile | ReadDirectory | RemoveDirectory |
                                          RemoveFile | MakeCharacterDevice | MakeDirectory | MakeRegularFile |
                                          MakeSocket | MakeFifo | MakeBlockDevice | MakeSymbolicLink;
// What the pass and the rotation do beneath the user directory: read and
// write the user files, look for a name without regard to case, make
// NEWUSER.LST, the backup's link or copy and the temporary names, rename
// and exchange, remove whatever stands under a name that must be free.
// Truncating takes back a torn record.
constexpr std::uint64_t PassRights = ReadFile | WriteFile | ReadDirectory | MakeRegularFile | RemoveFile;

// Network rights.
constexpr std::uint64_t BindTcp = 1ULL << 0;
constexpr std::uint64_t ConnectTcp = 1ULL << 1;
constexpr std::uint64_t BindUdp = 1ULL << 2;
constexpr std::uint64_t ConnectOrSendUdp = 1ULL << 3;

// Scopes: what a confined process may no longer reach outside its
// confinement.
constexpr std::uint64_t AbstractUnixSockets = 1ULL << 0;
constexpr std::uint64_t Signals = 1ULL << 1;

// What each version adds. Versions 7 and 8 (audit logs, and restricting
// all threads at once, which a single-threaded process does not need) and
// 11 add no right that a ruleset handles.
struct VersionRights {
  int abi;
  RulesetAttributes handled;
  std::uint64_t beneath;  // of those handled, allowed again beneath the directory
};

constexpr VersionRights Versions[] = {
    {1, {FirstFileRights, 0, 0}, PassRights},
    {2, {Refer, 0, 0}, Refer},
    {3, {Truncate, 0, 0}, Truncate},
    {4, {0, BindTcp | ConnectTcp, 0}, 0},
    {5, {DeviceIoctl, 0, 0}, 0},
    {6, {0, 0, AbstractUnixSockets | Signals}, 0},
    {9, {ConnectNamedSocket, 0, 0}, 0},
    {10, {0, BindUdp | ConnectOrSendUdp, 0}, 0},
};
constexpr int NewestKnownAbi = 11;

struct Rules {
  RulesetAttributes handled;
  std::uint64_t beneath = 0;
};

Rules RulesFor(int abi) {
  Rules rules;
  for (const VersionRights& version : Versions) {
    if (version.abi > abi) break;
    rules.handled.fileSystem |= version.handled.fileSystem;
    rules.handled.network |= version.handled.network;
    rules.handled.scopes |= version.handled.scopes;
    rules.beneath |= version.beneath;
  }
  return rules;
}

class KernelLandlock final : public LandlockKernel {
 public:
  LandlockAnswer Ask() override {
    const long abi = syscall(CreateRulesetCall, nullptr, 0, AskVersion);
    if (abi < 0) return {0, errno};
    return {static_cast<int>(abi), 0};
  }
};

LandlockAnswer AskTheKernel() {
  LandlockKernel* twin = runtime::Installed<LandlockKernel>::Current();
  return (twin != nullptr ? *twin : PlatformLandlock()).Ask();
}

ConfinementReach Failed(ConfinementReach reach, const char* call, int errorNumber) {
  reach.failure = std::string(call) + ": " + std::strerror(errorNumber);
  reach.errorNumber = errorNumber;
  return reach;
}

int AddRuleBeneath(const OwnedFd& ruleset, int directory, std::uint64_t allowed) {
  const PathBeneathAttributes beneath{allowed, directory};
  return syscall(AddRuleCall, ruleset.Get(), PathBeneathRule, &beneath, 0U) == 0 ? 0 : errno;
}

// A build with AddressSanitizer looks for leaks at the exit, in the
// process's own entries under /proc, and would fail there confined; such
// a build, which is never installed, may read /proc as well.
int AllowTheSanitizerRuntime(const OwnedFd& ruleset) {
#ifdef __SANITIZE_ADDRESS__
  const OwnedFd proc(open("/proc", O_PATH | O_DIRECTORY | O_CLOEXEC));
  if (!proc.IsOpen()) return errno;
  return AddRuleBeneath(ruleset, proc.Get(), ReadFile | ReadDirectory);
#else
  (void)ruleset;
  return 0;
#endif
}

// The ruleset for the directory, ready to restrict a process to it; the
// system's error number and the call that failed where the kernel refuses
// it.
int MakeRuleset(int abi, int directory, OwnedFd& ruleset, const char*& failedCall) {
  const Rules rules = RulesFor(abi);
  failedCall = "landlock_create_ruleset";
  const long made = syscall(CreateRulesetCall, &rules.handled, sizeof rules.handled, 0U);
  if (made < 0) return errno;
  ruleset = OwnedFd(static_cast<int>(made));
  failedCall = "landlock_add_rule";
  if (const int error = AddRuleBeneath(ruleset, directory, rules.beneath)) return error;
  return AllowTheSanitizerRuntime(ruleset);
}

// Reads now what the run would otherwise read later from outside the
// directory: the time zone, which the closing screen's clock needs. The program keeps
// the C locale, so the system's messages are the C library's own texts
// and need no catalogue.
void TakeWhatTheRunReadsLater() {
  tzset();
#ifdef __SANITIZE_ADDRESS__
  __sanitizer_sandbox_on_notify(nullptr);
#endif
}

// The kernel lets only a process that can gain no more privileges confine
// itself, so that no set-user-ID program it starts runs privileged inside
// the confinement.
int RestrictThisProcess(const OwnedFd& ruleset, const char*& failedCall) {
  TakeWhatTheRunReadsLater();
  failedCall = "prctl(PR_SET_NO_NEW_PRIVS)";
  if (prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) != 0) return errno;
  failedCall = "landlock_restrict_self";
  return syscall(RestrictSelfCall, ruleset.Get(), 0U) == 0 ? 0 : errno;
}

}  // namespace

LandlockKernel& PlatformLandlock() {
  static KernelLandlock kernel;
  return kernel;
}

ConfinementReach ConfineBeneath(int directory) {
  ConfinementReach reach;
  reach.kernel = AskTheKernel();
  if (reach.kernel.abi <= 0) return reach;
  OwnedFd ruleset;
  const char* failedCall = "";
  if (const int error = MakeRuleset(reach.kernel.abi, directory, ruleset, failedCall))
    return Failed(reach, failedCall, error);
  if (const int error = RestrictThisProcess(ruleset, failedCall)) return Failed(reach, failedCall, error);
  reach.confined = true;
  return reach;
}

namespace {

std::string WhyNoLandlock(int errorNumber) {
  if (errorNumber == ENOSYS) return "this kernel has no Landlock (Linux before 5.13, or built without it)";
  if (errorNumber == EOPNOTSUPP) return "this kernel's Landlock is turned off (it is not in the boot's lsm= list)";
  return std::string("the kernel does not answer for Landlock (") + std::strerror(errorNumber) + ")";
}

// What a confinement takes away outside the directory, by the version
// that can take it, and how it reads where an older version leaves it.
struct Refusal {
  int abi;
  const char* refused;
  const char* leftUnconfined;
};

constexpr Refusal Refusals[] = {
    {1, "no file opened, created, removed or executed", ""},
    {3, "none truncated by its name", "truncating a file by its name"},
    {4, "no TCP port bound or connected to", "TCP ports"},
    {6, "no other process signalled, no abstract UNIX socket reached", "signals, abstract UNIX sockets"},
    {9, "no named UNIX socket connected to", "named UNIX sockets"},
    {10, "no UDP port bound or sent to", "UDP ports"},
};

void AddTo(std::string& list, const char* item) {
  if (!list.empty()) list += ", ";
  list += item;
}

std::string RefusedOutside(int abi) {
  std::string refused, left;
  for (const Refusal& refusal : Refusals) {
    if (refusal.abi <= abi) {
      AddTo(refused, refusal.refused);
    } else {
      AddTo(left, refusal.leftUnconfined);
    }
  }
  if (left.empty()) return refused;
  return refused + "; left unconfined: " + left;
}

}  // namespace

std::string DescribeReach(const ConfinementReach& reach) {
  const std::string version = "Landlock ABI " + std::to_string(reach.kernel.abi);
  if (reach.kernel.abi <= 0) return "none: " + WhyNoLandlock(reach.kernel.errorNumber);
  if (!reach.confined) return "none: " + version + " refused it (" + reach.failure + ")";
  std::string line = "beneath the user directory, by " + version;
  if (reach.kernel.abi > NewestKnownAbi)
    line += " (as far as ABI " + std::to_string(NewestKnownAbi) + " goes, the newest this program knows)";
  return line + ": outside it " + RefusedOutside(reach.kernel.abi);
}

}  // namespace host::files::posix
