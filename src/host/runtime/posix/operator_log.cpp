#include "host/runtime/operator_log.h"

#include <termios.h>
#include <unistd.h>

namespace host::runtime {

// The screen is on the controlling terminal whenever there is one. The
// kernel tells a terminal's foreground process group only to a process
// whose controlling terminal it is, so tcgetpgrp succeeding says that
// standard error is that terminal. (tcgetsid would say the same, but
// qemu-user 7.2, which runs the ARM builds' tests, answers it wrongly.)
// Anywhere else, another terminal included, standard error is a log.
bool StandardErrorIsTheScreen() { return isatty(STDERR_FILENO) && tcgetpgrp(STDERR_FILENO) != -1; }

void WriteToStandardError(std::string_view text) {
  [[maybe_unused]] const ssize_t written = write(STDERR_FILENO, text.data(), text.size());
}

// By then the terminal's own modes are restored, so LF ends a line as it
// does for the shell.
void WriteToTheScreen(std::string_view text) { WriteToStandardError(text); }

}  // namespace host::runtime
