#include "host/files/posix/system_call_filter.h"

#include <sched.h>
#include <seccomp.h>
#include <sys/ioctl.h>
#include <sys/prctl.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "host/runtime/installed.h"

namespace host::files::posix {
namespace {

// A build with AddressSanitizer stops its own threads with ptrace for the
// leak check at the exit, and would fail there filtered; such a build,
// which is never installed, may trace (Landlock still keeps it from
// tracing any process outside its confinement).
#ifdef __SANITIZE_ADDRESS__
constexpr bool SanitizerTraces = true;
#else
constexpr bool SanitizerTraces = false;
#endif

// What the operator is told the filter refuses, a phrase for each group
// of calls below.
constexpr const char* RefusedWords[] = {
    "no file re-owned, re-moded, re-stamped or given attributes by its name",
    "no input pushed into a terminal",
    SanitizerTraces ? "no other process's memory reached (this sanitizer build may trace, for its leak check)"
                    : "no other process traced or its memory reached",
    "no namespace made or entered and no file system mounted",
    "no BPF program, performance counter, user-fault handler or kernel key made, no change of personality",
    "no kernel module or kernel loaded, no I/O port reached",
};

// Which of a call's uses are refused.
enum class Uses {
  All,
  // utimensat with a name; with none (NULL) it is futimens.
  NamingAFile,
  // ioctl with TIOCSTI or TIOCLINUX, on any descriptor.
  PushingInput,
  // clone with a flag that makes a namespace.
  MakingANamespace,
  // All, answered as a kernel without the call answers: clone3 takes its
  // flags in memory, which a filter cannot read, and the C library then
  // falls back to clone, whose flags it can.
  AllAsMissing,
};

struct RefusedCall {
  const char* name;  // as libseccomp names it
  Uses uses = Uses::All;
  // For a call newer than the libseccomp the program was built with: its
  // number, which such newer calls share on every architecture.
  int newerNumber = 0;
};

// Each architecture has its own numbers, and some of these calls only on
// some architectures (chmod and chown on amd64 and armhf, not arm64;
// chown32 and lchown32 on armhf alone). libseccomp resolves each name for
// the architecture the program is built for; a call that does not exist
// there cannot be used to get in, and is left out.
constexpr RefusedCall RefusedCalls[] = {
    // A file's owner, mode, times and attributes, by its name. With an
    // empty name and AT_EMPTY_PATH, fchownat and fchmodat2 change what a
    // descriptor opened with O_PATH leads to, and Landlock lets such a
    // descriptor be opened anywhere: a filter cannot read the name, and
    // the program uses fchown and fchmod alone.
    {"chmod"}, {"fchmodat"}, {"fchmodat2"},
    {"chown"}, {"chown32"}, {"lchown"}, {"lchown32"}, {"fchownat"},
    {"setxattr"}, {"lsetxattr"}, {"removexattr"}, {"lremovexattr"},
    {"setxattrat", Uses::All, 463}, {"removexattrat", Uses::All, 466}, {"file_setattr", Uses::All, 469},
    {"utime"}, {"utimes"}, {"futimesat"}, {"utimensat", Uses::NamingAFile}, {"utimensat_time64", Uses::NamingAFile},
    // Input pushed into a terminal.
    {"ioctl", Uses::PushingInput},
    // Other processes.
    {"ptrace"}, {"process_vm_readv"}, {"process_vm_writev"}, {"pidfd_getfd"},
    // Namespaces and mounts.
    {"mount"}, {"umount"}, {"umount2"}, {"pivot_root"},
    {"open_tree"}, {"open_tree_attr", Uses::All, 467}, {"move_mount"},
    {"fsopen"}, {"fsconfig"}, {"fsmount"}, {"fspick"}, {"mount_setattr"},
    {"setns"}, {"unshare"}, {"clone", Uses::MakingANamespace}, {"clone3", Uses::AllAsMissing},
    // The kernel's other facilities.
    {"bpf"}, {"perf_event_open"}, {"userfaultfd"}, {"keyctl"}, {"add_key"}, {"request_key"}, {"personality"},
    // What root could change the whole system by, files outside the
    // directory included: a module loaded from memory or from a file made
    // beneath it, another kernel, the hardware's ports (amd64 alone).
    {"init_module"}, {"finit_module"}, {"delete_module"}, {"kexec_load"}, {"kexec_file_load"},
    {"iopl"}, {"ioperm"},
};

constexpr std::uint64_t PushingRequests[] = {TIOCSTI, TIOCLINUX};
constexpr std::uint64_t NamespaceFlags[] = {CLONE_NEWNS,  CLONE_NEWCGROUP, CLONE_NEWUTS, CLONE_NEWIPC,
                                            CLONE_NEWUSER, CLONE_NEWPID,    CLONE_NEWNET};
// The kernel reads an ioctl's request as 32 bits, what a caller leaves in
// the upper half of the register notwithstanding.
constexpr std::uint64_t Lower32Bits = 0xFFFFFFFFULL;

class KernelSystemCallFilter final : public SystemCallFilterKernel {
 public:
  int Ask() override { return prctl(PR_GET_SECCOMP, 0, 0, 0, 0) < 0 ? errno : 0; }
};

int AskTheKernel() {
  SystemCallFilterKernel* twin = runtime::Installed<SystemCallFilterKernel>::Current();
  return (twin != nullptr ? *twin : PlatformSystemCallFilter()).Ask();
}

// The filter being built, released on every way out.
class FilterUnderConstruction {
 public:
  FilterUnderConstruction() : filter_(seccomp_init(SCMP_ACT_ALLOW)) {}
  ~FilterUnderConstruction() {
    if (filter_ != nullptr) seccomp_release(filter_);
  }
  FilterUnderConstruction(const FilterUnderConstruction&) = delete;
  FilterUnderConstruction& operator=(const FilterUnderConstruction&) = delete;

  scmp_filter_ctx Get() const { return filter_; }

 private:
  scmp_filter_ctx filter_;
};

// libseccomp returns a negative error number on failure.
int Failed(int result) { return result < 0 ? -result : 0; }

int Refuse(scmp_filter_ctx filter, int number, std::uint32_t action, const scmp_arg_cmp* comparison = nullptr) {
  return Failed(seccomp_rule_add_array(filter, action, number, comparison != nullptr ? 1 : 0, comparison));
}

// Refused where the argument, under the mask, is the value.
int RefuseWhereMasked(scmp_filter_ctx filter, int number, unsigned argument, std::uint64_t mask,
                      std::uint64_t value) {
  const scmp_arg_cmp masked{argument, SCMP_CMP_MASKED_EQ, mask, value};
  return Refuse(filter, number, SCMP_ACT_ERRNO(EPERM), &masked);
}

int RefusePushingInput(scmp_filter_ctx filter, int number) {
  for (const std::uint64_t request : PushingRequests)
    if (const int error = RefuseWhereMasked(filter, number, 1, Lower32Bits, request)) return error;
  return 0;
}

int RefuseMakingANamespace(scmp_filter_ctx filter, int number) {
  for (const std::uint64_t flag : NamespaceFlags)
    if (const int error = RefuseWhereMasked(filter, number, 0, flag, flag)) return error;
  return 0;
}

int AddRule(scmp_filter_ctx filter, int number, Uses uses) {
  switch (uses) {
    case Uses::All:
      return Refuse(filter, number, SCMP_ACT_ERRNO(EPERM));
    case Uses::NamingAFile: {
      const scmp_arg_cmp named{1, SCMP_CMP_NE, 0, 0};
      return Refuse(filter, number, SCMP_ACT_ERRNO(EPERM), &named);
    }
    case Uses::PushingInput:
      return RefusePushingInput(filter, number);
    case Uses::MakingANamespace:
      return RefuseMakingANamespace(filter, number);
    case Uses::AllAsMissing:
      return Refuse(filter, number, SCMP_ACT_ERRNO(ENOSYS));
  }
  return EINVAL;
}

bool SanitizerNeeds(const RefusedCall& call) { return SanitizerTraces && std::strcmp(call.name, "ptrace") == 0; }

int NumberOf(const RefusedCall& call) {
  const int number = seccomp_syscall_resolve_name(call.name);
  return number == __NR_SCMP_ERROR && call.newerNumber != 0 ? call.newerNumber : number;
}

int AddRules(scmp_filter_ctx filter, std::string& failedCall) {
  for (const RefusedCall& call : RefusedCalls) {
    if (SanitizerNeeds(call)) continue;
    failedCall = std::string("seccomp_rule_add(") + call.name + ")";
    const int number = NumberOf(call);
    if (number == __NR_SCMP_ERROR) return EINVAL;
    if (const int error = AddRule(filter, number, call.uses)) return error;
  }
  return 0;
}

// The system's own error numbers in place of libseccomp's ECANCELED, and
// a call of another architecture (i386's on amd64) refused as well: it
// would reach the same kernel by other numbers.
int Configure(scmp_filter_ctx filter, std::string& failedCall) {
  failedCall = "seccomp_attr_set";
  if (const int error = Failed(seccomp_attr_set(filter, SCMP_FLTATR_API_SYSRAWRC, 1))) return error;
  if (const int error = Failed(seccomp_attr_set(filter, SCMP_FLTATR_ACT_BADARCH, SCMP_ACT_ERRNO(EPERM))))
    return error;
  return AddRules(filter, failedCall);
}

int Build(const FilterUnderConstruction& filter, std::string& failedCall) {
  failedCall = "seccomp_init";
  if (filter.Get() == nullptr) return ENOMEM;
  return Configure(filter.Get(), failedCall);
}

int BuildAndLoad(std::string& failedCall) {
  const FilterUnderConstruction filter;
  if (const int error = Build(filter, failedCall)) return error;
  failedCall = "seccomp_load";
  return Failed(seccomp_load(filter.Get()));
}

// libseccomp writes to the file's descriptor directly, past the stream's
// buffer, so the stream is rewound before it is read.
std::string ReadBack(std::FILE* file) {
  std::string text;
  std::rewind(file);
  char block[4096];
  for (std::size_t got; (got = std::fread(block, 1, sizeof block, file)) > 0;) text.append(block, got);
  return text;
}

int Export(const FilterUnderConstruction& filter, std::string& rules, std::string& failedCall) {
  failedCall = "tmpfile";
  std::FILE* file = std::tmpfile();
  if (file == nullptr) return errno;
  failedCall = "seccomp_export_pfc";
  const int error = Failed(seccomp_export_pfc(filter.Get(), fileno(file)));
  if (error == 0) rules = ReadBack(file);
  std::fclose(file);
  return error;
}

}  // namespace

SystemCallFilterKernel& PlatformSystemCallFilter() {
  static KernelSystemCallFilter kernel;
  return kernel;
}

FilterReach LoadSystemCallFilter() {
  FilterReach reach;
  reach.kernelError = AskTheKernel();
  if (reach.kernelError != 0) return reach;
  std::string failedCall;
  if (const int error = BuildAndLoad(failedCall)) {
    reach.failure = failedCall + ": " + std::strerror(error);
    reach.errorNumber = error;
    return reach;
  }
  reach.inForce = true;
  return reach;
}

std::string FilterRules(std::string& failure) {
  const FilterUnderConstruction filter;
  std::string failedCall, rules;
  int error = Build(filter, failedCall);
  if (error == 0) error = Export(filter, rules, failedCall);
  failure = error == 0 ? "" : failedCall + ": " + std::strerror(error);
  return rules;
}

std::string DescribeFilter(const FilterReach& reach) {
  if (reach.kernelError == EINVAL)
    return "no system-call filter: this kernel filters none (built without seccomp, or emulated by qemu-user)";
  if (reach.kernelError != 0)
    return std::string("no system-call filter: the kernel does not answer for seccomp (") +
           std::strerror(reach.kernelError) + ")";
  if (!reach.inForce) return "no system-call filter: the kernel refused it (" + reach.failure + ")";
  std::string line = "system-call filter in force:";
  for (const char* words : RefusedWords) line += std::string(line.back() == ':' ? " " : ", ") + words;
  return line;
}

}  // namespace host::files::posix
