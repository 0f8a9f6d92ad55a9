#pragma once
// Landlock: the confinement that a Linux process puts on itself and can
// never take off again. Confined beneath a directory, the process may
// read, write, create, truncate, link, rename and remove the regular
// files beneath it, and nothing else: elsewhere it can open, create,
// remove and execute nothing, and where the kernel's Landlock handles
// them, it binds and connects no network port, reaches no abstract or
// named UNIX socket outside and signals no process that is not confined
// with it. What it had open before keeps working as it did: the terminal,
// the standard descriptors, the directory itself.
//
// Each Landlock ABI version adds rights that a ruleset can handle, and a
// kernel refuses a ruleset that names a right it does not know. So the
// program asks for the rights of the version the kernel reports: the same
// program confines itself as far as each kernel allows, and on a kernel
// newer than the newest version known here, as far as that version goes.

#include <string>

namespace host::files::posix {

// The kernel's Landlock ABI version; 0, with the system's reason, where
// it has none (older than Linux 5.13, built without it, or turned off).
struct LandlockAnswer {
  int abi = 0;
  int errorNumber = 0;
};

// The one call that asks the kernel for its version. A test puts a twin
// in its place (host::runtime::Installed<LandlockKernel>): a confined
// test process could not go on to its next test.
class LandlockKernel {
 public:
  virtual ~LandlockKernel() = default;
  virtual LandlockAnswer Ask() = 0;
};

// The kernel's own answer, asked afresh each time.
LandlockKernel& PlatformLandlock();

// How far a process is, or would be, confined.
struct ConfinementReach {
  LandlockAnswer kernel;
  bool confined = false;
  // Why it is not, where the kernel has Landlock: the call that failed
  // and the system's reason, and its error number.
  std::string failure;
  int errorNumber = 0;
};

// Confines this process beneath the open directory (a descriptor, O_PATH
// or not), as far as the kernel allows. What the process would read
// later from elsewhere (the time zone) is read first, so that it goes on
// as it would have unconfined. Where the kernel has no Landlock, or the
// restriction fails, the process is left as it was.
ConfinementReach ConfineBeneath(int directory);

// For the operator: "beneath the user directory, by Landlock ABI 6: ..."
// with what is refused outside it, or "none: ..." and why.
std::string DescribeReach(const ConfinementReach& reach);

}  // namespace host::files::posix
