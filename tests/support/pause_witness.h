#pragma once
// The in-memory console with a witness of every pause.

#include <cstdint>
#include <vector>

#include "host/console_device.h"
#include "host/memory_console.h"

namespace testsupport {

// The in-memory console, keeping the screen as it stood during each pause:
// what the operator had in front of them while the program waited.
class PauseWitness final : public host::ConsoleDevice {
 public:
  host::MemoryConsole twin;
  std::vector<host::ScreenImage> screensAtPauses;

  void ScreenChanged(const host::ScreenImage& screen) override { twin.ScreenChanged(screen); }
  void Present(const host::ScreenImage& screen) override {
    twin.Present(screen);
    shown_ = screen;
  }
  void Beep() override { twin.Beep(); }
  void PauseMs(std::uint32_t milliseconds) override {
    screensAtPauses.push_back(shown_);
    twin.PauseMs(milliseconds);
  }
  bool KeyWaiting() override { return twin.KeyWaiting(); }
  std::uint8_t ReadKeyCode() override { return twin.ReadKeyCode(); }
  bool BreakRequested() override { return twin.BreakRequested(); }
  std::uint32_t TimeOfDayMs() override { return twin.TimeOfDayMs(); }
  void Restore() noexcept override { twin.Restore(); }

 private:
  host::ScreenImage shown_{};
};

}  // namespace testsupport
