#include "host/runtime/stops.h"

#include <termios.h>
#include <unistd.h>

#include <string>

namespace host::runtime {
namespace {

// The screen is on the controlling terminal whenever there is one; the
// terminal of a descriptor is that one when its session is ours. Any
// other place, another terminal included, is where someone reads a log.
bool IsTheScreensTerminal(int fd) { return isatty(fd) && tcgetsid(fd) == getsid(0); }

}  // namespace

void LogForOperator(std::string_view line) {
  if (IsTheScreensTerminal(STDERR_FILENO)) return;
  std::string plain;
  for (char c : line)
    if (c != '\a') plain += c;
  plain += '\n';
  // Best effort: a batch log that cannot be written changes nothing.
  [[maybe_unused]] ssize_t written = write(STDERR_FILENO, plain.data(), plain.size());
}

}  // namespace host::runtime
