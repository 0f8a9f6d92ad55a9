#pragma once
// The terminal console device on a descriptor, so that a test can run it
// on a pseudo-terminal. OpenTerminalConsole opens /dev/tty and ends here.
//
// Only one device exists at a time: the signal handlers that give the
// terminal back on every way out are the process's.

#include <memory>

#include "host/terminal/console_device.h"
#include "host/terminal/renderer.h"

namespace host::terminal::posix {

// Takes the terminal over at once: raw mode with the interrupt key kept
// as a signal, the previous contents pushed into the scrollback, autowrap
// off. Owns the descriptor from then on. Null when the descriptor is not
// a terminal; the caller keeps it then.
std::unique_ptr<ConsoleDevice> OpenTerminalConsoleOn(int terminal, ColourMode mode);

}  // namespace host::terminal::posix
