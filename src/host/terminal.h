#pragma once
// The console device of the real terminal.

#include <memory>

#include "host/console_device.h"

namespace host {

// The controlling terminal (/dev/tty), whatever standard input and output
// are, as a DOS console ignores redirection. With no terminal at all the
// device is headless: the same pauses, nothing drawn, no keys.
std::unique_ptr<ConsoleDevice> OpenTerminalConsole();

}  // namespace host
