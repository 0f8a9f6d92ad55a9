#pragma once
// The console started on a test's device for as long as a ConsoleOn
// lives: the device installed, then InitConsole. When it goes, the device
// in force before is back under the console; the console's own screen,
// window and colours stay as the test left them.

#include "console/console.h"
#include "host/runtime/installed.h"
#include "host/terminal/console_device.h"

namespace testsupport {

class ConsoleOn {
 public:
  explicit ConsoleOn(host::terminal::ConsoleDevice& device) : installed_(device) { console::InitConsole(); }

 private:
  host::runtime::Installed<host::terminal::ConsoleDevice> installed_;
};

}  // namespace testsupport
