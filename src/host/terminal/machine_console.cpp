#include "host/terminal/machine_console.h"

#include <memory>

#include <string>

#include "host/runtime/clock.h"
#include "host/runtime/stops.h"
#include "host/terminal/terminal.h"

namespace host::terminal {
namespace {

class HeadlessDevice final : public MachineConsole {
 public:
  HeadlessDevice() { CatchBreak(); }
  ~HeadlessDevice() override { ReleaseBreak(); }

  void Present(const ScreenImage&) override {}
  void Beep() override {}
  void PauseMs(std::uint32_t milliseconds) override { runtime::SleepMs(milliseconds); }
  bool KeyWaiting() override { return false; }
  // No key ever comes; only a break ends the wait.
  std::uint8_t ReadKeyCode() override {
    WaitForBreak();
    return 0;
  }
  void Restore() noexcept override {}
};

}  // namespace

void MachineConsole::ScreenChanged(const ScreenImage& screen) {
  if (runtime::CoarseMonotonicMs() - lastPresentMs_ >= FrameIntervalMs) Present(screen);
}

std::uint32_t MachineConsole::TimeOfDayMs() { return runtime::LocalTimeOfDayMs(); }

void MachineConsole::NotePresented() { lastPresentMs_ = runtime::CoarseMonotonicMs(); }

bool MachineConsole::TakeRestore() noexcept {
  if (restored_) return false;
  restored_ = true;
  return true;
}

void MachineConsole::FailWrite(std::string_view device, std::string_view reason) {
  writeFailed_ = true;
  std::string why(device);
  why += ": ";
  why += reason;
  runtime::FatalStop(ErrorDeviceWriteFault, "console write", why);
}

std::unique_ptr<ConsoleDevice> OpenHeadlessConsole() { return std::make_unique<HeadlessDevice>(); }

}  // namespace host::terminal
