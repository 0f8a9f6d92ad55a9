#include "host/runtime/operator_log.h"

#include <termios.h>
#include <unistd.h>

namespace host::runtime {

// The screen is on the controlling terminal whenever there is one; the
// terminal of a descriptor is that one when its session is ours. Any
// other place, another terminal included, is where someone reads a log.
bool StandardErrorIsTheScreen() { return isatty(STDERR_FILENO) && tcgetsid(STDERR_FILENO) == getsid(0); }

void WriteToStandardError(std::string_view text) {
  [[maybe_unused]] const ssize_t written = write(STDERR_FILENO, text.data(), text.size());
}

}  // namespace host::runtime
