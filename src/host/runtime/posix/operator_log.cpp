#include "host/runtime/operator_log.h"

#include <termios.h>
#include <unistd.h>

namespace host::runtime {

// The screen is on the controlling terminal whenever there is one. The
// kernel gives a terminal's foreground process group only to a process
// whose controlling terminal it is, so that answer says whether standard
// error is that terminal. (Its session would say the same, but qemu-user
// 7.2, which runs the ARM builds' tests, answers that question wrongly.)
// Any other place, another terminal included, is where someone reads a
// log.
bool StandardErrorIsTheScreen() { return isatty(STDERR_FILENO) && tcgetpgrp(STDERR_FILENO) != -1; }

void WriteToStandardError(std::string_view text) {
  [[maybe_unused]] const ssize_t written = write(STDERR_FILENO, text.data(), text.size());
}

// The terminal has its own mode back by then, which ends a line as it
// ends the shell's.
void WriteToTheScreen(std::string_view text) { WriteToStandardError(text); }

}  // namespace host::runtime
