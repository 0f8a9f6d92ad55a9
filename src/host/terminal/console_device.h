#pragma once
// What the console needs of the machine under it: a place to show the
// screen, a speaker, a clock, a keyboard and the time of day. The real
// terminal and the in-memory twin of the tests both provide it.

#include <cstdint>

#include "host/terminal/cells.h"

namespace host::terminal {

class ConsoleDevice {
 public:
  virtual ~ConsoleDevice() = default;

  // The cells have changed, perhaps in the middle of a picture: told at
  // every write that asks (see WritesPerCheck), so it must stay cheap. A
  // device that shows the screen to the operator shows nothing it hears
  // of here, only the whole pictures of FrameEnded, WaitComing and
  // Present; a twin of the tests may keep every change.
  virtual void ScreenChanged(const ScreenImage& screen) = 0;
  // How many console writes may go by between two calls of BreakRequested
  // and of ScreenChanged: the console asks at the first write after a
  // pause and at every this-many-th write after that. A device that
  // learns of a break from a signal need not be asked at every write of a
  // busy pass, whose writes take a few nanoseconds each. The default is
  // every write, which a twin that records each change needs; only such a
  // device hears of a clear or a new cursor shape at once.
  virtual int WritesPerCheck() const { return 1; }
  // The screen holds a whole picture (console::EndFrame), at every record
  // of a busy pass, so it must stay cheap: a device may show it now or
  // leave it to the next picture. Shown at once by default.
  virtual void FrameEnded(const ScreenImage& screen) { Present(screen); }
  // The screen holds a whole picture, and what comes next may keep the
  // program waiting (console::EndFrameBeforeWait), at every block of a
  // pass: a device may hold it back only if it showed one here a moment
  // ago, so that a wait of any length finds the last picture, or one of
  // a moment before, standing. Shown at once by default.
  virtual void WaitComing(const ScreenImage& screen) { Present(screen); }
  // Shows the screen now, exactly as given. The console presents before
  // every pause, key check and key read, and at the stop, so nothing is
  // held back past those.
  virtual void Present(const ScreenImage& screen) = 0;
  virtual void Beep() = 0;
  // Waits the whole time, whatever interrupts it.
  virtual void PauseMs(std::uint32_t milliseconds) = 0;
  // Never blocks and never takes the key.
  virtual bool KeyWaiting() = 0;
  // Waits for a key and takes it: its character code, 0 for a key
  // without one (cursor keys, function keys).
  virtual std::uint8_t ReadKeyCode() = 0;
  // True once the operator has asked for a break (Ctrl-C); stays true.
  virtual bool BreakRequested() = 0;
  // Milliseconds since midnight, to seed the random generator.
  virtual std::uint32_t TimeOfDayMs() = 0;
  // Restores the terminal's modes as the program found them, leaving the
  // last screen visible. Called once at the stop; must not throw.
  virtual void Restore() noexcept = 0;
};

}  // namespace host::terminal
