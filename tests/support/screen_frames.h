#pragma once
// Screens that change over time: a console device that keeps the screen
// as it stood at each pause (an animation's frames, a prompt while it
// waits) and at each change, and a fixture with the console on it.

#include <gtest/gtest.h>

#include <cstdint>
#include <stdexcept>
#include <vector>

#include "console/console.h"
#include "support/console_on.h"
#include "support/memory_console.h"

namespace testsupport {

// The in-memory twin, watched: everything goes on to the twin, whose
// virtual clock and scripted keys the test still drives.
class FrameRecorder final : public host::terminal::ConsoleDevice {
 public:
  static constexpr std::uint64_t RunawayMs = 24ull * 3600 * 1000;

  explicit FrameRecorder(MemoryConsole& twin) : twin_(twin) {}

  // The console's screen just before each pause, in order.
  const std::vector<host::terminal::ScreenImage>& Frames() const { return frames_; }
  // The screen at each change the console reported, in order.
  const std::vector<host::terminal::ScreenImage>& Changes() const { return changes_; }

  void ScreenChanged(const host::terminal::ScreenImage& screen) override {
    changes_.push_back(screen);
    twin_.ScreenChanged(screen);
  }
  void Present(const host::terminal::ScreenImage& screen) override { twin_.Present(screen); }
  void Beep() override { twin_.Beep(); }
  // A wait that never ends would pass virtual time for ever: stop it as a
  // failure instead of a hung test.
  void PauseMs(std::uint32_t milliseconds) override {
    if (twin_.NowMs() > RunawayMs)
      throw std::runtime_error("virtual clock past a day: a wait never ends");
    frames_.push_back(console::Screen());
    twin_.PauseMs(milliseconds);
  }
  bool KeyWaiting() override { return twin_.KeyWaiting(); }
  std::uint8_t ReadKeyCode() override { return twin_.ReadKeyCode(); }
  bool BreakRequested() override { return twin_.BreakRequested(); }
  std::uint32_t TimeOfDayMs() override { return twin_.TimeOfDayMs(); }
  void Restore() noexcept override { twin_.Restore(); }

 private:
  MemoryConsole& twin_;
  std::vector<host::terminal::ScreenImage> frames_;
  std::vector<host::terminal::ScreenImage> changes_;
};

// A console on the watched twin, started on its blank screen (blanks in
// attribute 0x07).
class RecordedConsoleTest : public ::testing::Test {
 protected:
  const std::vector<host::terminal::ScreenImage>& Frames() const { return recorder_.Frames(); }
  const std::vector<host::terminal::ScreenImage>& Changes() const { return recorder_.Changes(); }

  MemoryConsole twin_;
  FrameRecorder recorder_{twin_};
  ConsoleOn console_{recorder_};
};

}  // namespace testsupport
