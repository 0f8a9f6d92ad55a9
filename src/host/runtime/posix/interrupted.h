#pragma once
// The one place where a system call that a signal interrupted is made
// again. The program's own signals (the break, a resize) are taken with
// SA_RESTART, but a call the system does not restart, or a signal another
// part installed, still ends it with EINTR; that is no failure of the call.

#include <cerrno>

namespace host::runtime::posix {

// Calls `call` until it ends otherwise than with -1 and EINTR, and gives
// what it returned last.
template <typename Call>
auto RetryInterrupted(Call call) -> decltype(call()) {
  for (;;) {
    const auto result = call();
    if (result != -1 || errno != EINTR) return result;
  }
}

}  // namespace host::runtime::posix
