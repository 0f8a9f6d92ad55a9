#pragma once
// The terminal console device on a descriptor, so that a test can run it
// on a pseudo-terminal. OpenTerminalConsole opens /dev/tty and calls it.
//
// Only one device may exist at a time: the signal handlers that restore
// the terminal on every way out are process-wide.

#include <memory>

#include "host/terminal/console_device.h"
#include "host/terminal/renderer.h"

namespace host::terminal::posix {

// Takes the terminal over at once: raw mode with the interrupt key kept
// as a signal, the previous contents pushed into the scrollback, autowrap
// off. Owns the descriptor from then on. Null when the descriptor is not
// a terminal; the caller then still owns the descriptor.
std::unique_ptr<ConsoleDevice> OpenTerminalConsoleOn(int terminal, ColourMode mode);

}  // namespace host::terminal::posix
