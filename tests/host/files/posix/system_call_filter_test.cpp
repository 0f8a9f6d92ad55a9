// The system-call filter as built for the architecture of this build,
// read in libseccomp's own writing of it: every call that changes a file
// by its name is refused by the numbers this architecture gives it, and
// the descriptor forms and the pass's own calls are not. Under qemu-user,
// where no filter can be loaded, this is what shows the rules of arm64
// and armhf. What the filter does on this machine's kernel is shown by
// the confined child (confinement_test.cpp).

#include "host/files/posix/system_call_filter.h"

#include <seccomp.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <sstream>
#include <string>
#include <vector>

namespace {

using host::files::posix::DescribeFilter;
using host::files::posix::FilterReach;

// What the filter does with a call, as its rules read: "refused",
// "refused by its arguments", "answered as missing", or "allowed".
std::string TreatmentIn(const std::string& rules, int number) {
  std::istringstream lines(rules);
  const std::string test = "if ($syscall == " + std::to_string(number) + ")";
  for (std::string line; std::getline(lines, line);) {
    if (line.find(test) == std::string::npos) continue;
    std::getline(lines, line);
    if (line.find("action ERRNO(1);") != std::string::npos) return "refused";
    if (line.find("action ERRNO(38);") != std::string::npos) return "answered as missing";
    return "refused by its arguments";
  }
  return "allowed";
}

#ifdef __SANITIZE_ADDRESS__
constexpr const char* Tracing = "allowed";  // for the leak check at the exit
#else
constexpr const char* Tracing = "refused";
#endif

TEST(SystemCallFilter, RefusesTheCallsOfThisArchitectureThatChangeAFileByItsName) {
  std::string failure;
  const std::string rules = host::files::posix::FilterRules(failure);
  ASSERT_EQ(failure, "");
  struct Case {
    const char* call;
    const char* treatment;
  } const cases[] = {
      // By a name, on one architecture or another.
      {"chmod", "refused"}, {"fchmodat", "refused"}, {"fchmodat2", "refused"},
      {"chown", "refused"}, {"chown32", "refused"}, {"lchown", "refused"}, {"lchown32", "refused"},
      {"fchownat", "refused"}, {"setxattr", "refused"}, {"lsetxattr", "refused"}, {"removexattr", "refused"},
      {"lremovexattr", "refused"}, {"utime", "refused"}, {"utimes", "refused"}, {"futimesat", "refused"},
      {"utimensat", "refused by its arguments"}, {"utimensat_time64", "refused by its arguments"},
      // The terminal's requests, and the calls the program never makes.
      {"ioctl", "refused by its arguments"}, {"ptrace", Tracing}, {"process_vm_writev", "refused"},
      {"mount", "refused"}, {"unshare", "refused"}, {"setns", "refused"}, {"clone", "refused by its arguments"},
      {"clone3", "answered as missing"}, {"bpf", "refused"}, {"keyctl", "refused"}, {"personality", "refused"},
      {"init_module", "refused"}, {"finit_module", "refused"}, {"kexec_load", "refused"}, {"iopl", "refused"},
      // By a descriptor, as the pass and the rotation change their files,
      // and what else they do.
      {"fchown", "allowed"}, {"fchown32", "allowed"}, {"fchmod", "allowed"}, {"fsetxattr", "allowed"},
      {"fremovexattr", "allowed"}, {"fgetxattr", "allowed"}, {"fstat", "allowed"}, {"statx", "allowed"},
      {"openat", "allowed"}, {"read", "allowed"}, {"write", "allowed"}, {"fsync", "allowed"},
      {"flock", "allowed"}, {"fcntl", "allowed"}, {"fcntl64", "allowed"}, {"linkat", "allowed"},
      {"renameat2", "allowed"}, {"unlinkat", "allowed"}, {"ftruncate", "allowed"}, {"ftruncate64", "allowed"},
      {"faccessat2", "allowed"}, {"poll", "allowed"}, {"ppoll", "allowed"}, {"kill", "allowed"},
  };
  for (const Case& c : cases) {
    const int number = seccomp_syscall_resolve_name(c.call);
    ASSERT_NE(number, __NR_SCMP_ERROR) << c.call;
    if (number < 0) continue;  // not on this architecture
    EXPECT_EQ(TreatmentIn(rules, number), c.treatment) << c.call << " (" << number << ")";
  }
  // Every architecture has these, so that the cases above are never all
  // passed over.
  for (const char* everywhere : {"fchmodat", "fchownat", "utimensat", "ioctl", "fchmod", "fchown"})
    EXPECT_GE(seccomp_syscall_resolve_name(everywhere), 0) << everywhere;
}

TEST(SystemCallFilter, SaysWhetherItIsInForceAndWhatItRefuses) {
  const auto described = [](int kernelError, bool inForce, const std::string& failure = "") {
    FilterReach reach;
    reach.kernelError = kernelError;
    reach.inForce = inForce;
    reach.failure = failure;
    return DescribeFilter(reach);
  };
#ifdef __SANITIZE_ADDRESS__
  const std::string otherProcesses =
      "no other process's memory reached (this sanitizer build may trace, for its leak check)";
#else
  const std::string otherProcesses = "no other process traced or its memory reached";
#endif
  EXPECT_EQ(described(0, true),
            "system-call filter in force: no file re-owned, re-moded, re-stamped or given attributes by its name, "
            "no input pushed into a terminal, " +
                otherProcesses +
                ", no namespace made or entered and no file system mounted, no BPF program, performance counter, "
                "user-fault handler or kernel key made, no change of personality, no kernel module or kernel "
                "loaded, no I/O port reached");
  EXPECT_EQ(described(EINVAL, false),
            "no system-call filter: this kernel filters none (built without seccomp, or emulated by qemu-user)");
  EXPECT_EQ(described(EPERM, false), "no system-call filter: the kernel does not answer for seccomp (Operation "
                                     "not permitted)");
  EXPECT_EQ(described(0, false, "seccomp_load: Cannot allocate memory"),
            "no system-call filter: the kernel refused it (seccomp_load: Cannot allocate memory)");
}

}  // namespace
