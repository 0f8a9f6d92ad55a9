#include "host/runtime/process_start.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>

namespace host::runtime {
namespace {

// open returns the lowest free descriptor, so opening /dev/null in order
// fills exactly the closed ones. If even that fails, the program exits at
// once rather than open a user file under a standard descriptor.
void OpenClosedStandardDescriptors() {
  for (int fd = STDIN_FILENO; fd <= STDERR_FILENO; ++fd) {
    if (fcntl(fd, F_GETFD) != -1 || errno != EBADF) continue;
    if (open("/dev/null", O_RDWR) != fd) std::_Exit(EXIT_FAILURE);
  }
}

}  // namespace

void PrepareProcess() {
  OpenClosedStandardDescriptors();
  std::signal(SIGPIPE, SIG_IGN);
}

}  // namespace host::runtime
