#pragma once
// The system-call filter (seccomp) that a run puts on itself once it is
// confined beneath its user directory, for what Landlock has no rights
// for, and which the process can never take off again either. Refused
// with EPERM, everywhere, beneath the directory too:
// - changing a file's owner, mode, times or extended attributes by its
//   name (the descriptor forms, fchown, fchmod, futimens and fsetxattr,
//   are what the pass uses on the files it made, and keep working);
// - pushing input into a terminal (TIOCSTI, TIOCLINUX), the terminal the
//   run inherited from its shell among them;
// - calls the program never makes and an attacker would: tracing another
//   process or writing its memory, making or entering a namespace,
//   mounting, BPF, performance counters, user-fault handlers, the
//   kernel's keys, a change of personality, and what root could change
//   the whole system by (kernel modules, another kernel, I/O ports).
// A refused call fails as any other failing call does and the run stops
// as it would on that failure; nothing is killed, so that a call that a
// newer C library makes where this one made another ends in a report,
// never in a lost process.

#include <string>

namespace host::files::posix {

// The one question asked of the kernel before the filter is built:
// whether it filters system calls at all. A test puts a twin in its place
// (host::runtime::Installed<SystemCallFilterKernel>): a filtered test
// process could not go on to its next test.
class SystemCallFilterKernel {
 public:
  virtual ~SystemCallFilterKernel() = default;
  // 0, or the system's reason why not (EINVAL: a kernel built without
  // seccomp, and qemu-user's emulation of one).
  virtual int Ask() = 0;
};

// The kernel's own answer, asked afresh each time.
SystemCallFilterKernel& PlatformSystemCallFilter();

struct FilterReach {
  int kernelError = 0;  // as the kernel answered
  bool inForce = false;
  // Why it is not, where the kernel filters: the call that failed and
  // the system's reason, and its error number.
  std::string failure;
  int errorNumber = 0;
};

// Puts the filter on this process and every process it starts, for the
// rest of their lives. Where the kernel has no filters, or refuses this
// one, the process is left as it was.
FilterReach LoadSystemCallFilter();

// The filter's rules as libseccomp writes them out (its pseudo filter
// code), built as LoadSystemCallFilter builds them and loaded nowhere:
// what the filter refuses, by the numbers of the architecture the program
// is built for. Empty where the filter cannot be built, and `failure`
// says why.
std::string FilterRules(std::string& failure);

// For the operator: "system-call filter in force: ..." with what it
// refuses, or "no system-call filter: ..." and why.
std::string DescribeFilter(const FilterReach& reach);

}  // namespace host::files::posix
