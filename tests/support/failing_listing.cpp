#include "support/failing_listing.h"

// The wrapper exists on Linux only, where the linker can put it in
// readdir's place; the Windows build has nothing to wrap.
#ifndef _WIN32

#include <dirent.h>

#include <cerrno>

namespace {

int failure = 0;
int entriesLeft = 0;

}  // namespace

extern "C" struct dirent64* __real_readdir64(DIR* stream);
extern "C" struct dirent64* __wrap_readdir64(DIR* stream) {
  if (failure == 0 || entriesLeft-- > 0) return __real_readdir64(stream);
  errno = failure;
  return nullptr;
}

namespace testsupport {

void FailListingsAfter(int entries, int error) {
  entriesLeft = entries;
  failure = error;
}

}  // namespace testsupport

#endif
