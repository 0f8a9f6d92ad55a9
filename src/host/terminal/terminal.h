#pragma once
// The console device of the machine the program runs on; each platform
// folder implements OpenTerminalConsole for its own terminal.

#include <memory>

#include "host/terminal/console_device.h"

namespace host::terminal {

// The operator's own terminal (on POSIX the controlling terminal,
// /dev/tty), whatever standard input and output are, as a DOS console
// ignores redirection. With no terminal at all the
// device is headless: the same pauses, nothing drawn, no keys.
std::unique_ptr<ConsoleDevice> OpenTerminalConsole();

// No terminal: the same pauses, nothing drawn, no keys. A break is still
// noticed.
std::unique_ptr<ConsoleDevice> OpenHeadlessConsole();

}  // namespace host::terminal
