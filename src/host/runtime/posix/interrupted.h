#pragma once
// The one place where a system call that a signal interrupted is made
// again. The program's own signals (the break, a resize) are taken with
// SA_RESTART, but a call the system does not restart, or a signal another
// part installed, still ends it with EINTR; that is not a failure of the
// call.

#include <cerrno>

namespace host::runtime::posix {

// Calls `call` again for as long as it fails with EINTR, and returns its
// last result.
template <typename Call>
auto RetryInterrupted(Call call) -> decltype(call()) {
  for (;;) {
    const auto result = call();
    if (result != -1 || errno != EINTR) return result;
  }
}

}  // namespace host::runtime::posix
