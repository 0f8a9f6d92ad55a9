#include "host/terminal/machine_console.h"

#include <algorithm>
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
  // No bell to sound, nor to wait for.
  void Beep() override {}
  void SoundBell() override {}
  void SoundBellAtEnd() noexcept override {}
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

bool BellPacing::Ask(std::uint64_t nowMs) {
  if (waiting_ == 0 && (!soundedAny_ || nowMs >= lastMs_ + BellSpacingMs)) {
    Sounded(nowMs);
    return true;
  }
  ++waiting_;
  return false;
}

std::uint64_t BellPacing::NextDueMs() const { return waiting_ == 0 ? NeverMs : lastMs_ + BellSpacingMs; }

// A bell sounded late is the start of the next one's wait, so that they
// stay apart.
bool BellPacing::TakeDue(std::uint64_t nowMs) {
  if (nowMs < NextDueMs()) return false;
  --waiting_;
  Sounded(nowMs);
  return true;
}

void BellPacing::Sounded(std::uint64_t nowMs) {
  soundedAny_ = true;
  lastMs_ = nowMs;
}

void MachineConsole::Beep() {
  if (bells_.Ask(runtime::MonotonicMs())) SoundBell();
}

void MachineConsole::SoundDueBells() {
  while (bells_.TakeDue(runtime::MonotonicMs())) SoundBell();
}

bool MachineConsole::SleepSoundingBells(std::uint64_t deadlineMs) {
  for (;;) {
    const std::uint64_t wake = std::min(deadlineMs, NextBellDueMs());
    if (!runtime::SleepUntilMs(wake)) return false;
    SoundDueBells();
    if (wake == deadlineMs) return true;
  }
}

// A signal that cuts a sleep short changes nothing here: each sleep goes
// on to the next bell's time.
void MachineConsole::SoundWaitingBells() noexcept {
  for (std::uint64_t due = NextBellDueMs(); due != NeverMs; due = NextBellDueMs()) {
    runtime::SleepUntilMs(due);
    while (bells_.TakeDue(runtime::MonotonicMs())) SoundBellAtEnd();
  }
}

void MachineConsole::FrameEnded(const ScreenImage& screen) {
  if (--framesUntilLook_ > 0) return;
  framesUntilLook_ = FramesBetweenLooks;
  if (runtime::CoarseMonotonicMs() - lastPresentMs_ >= FrameIntervalMs) Present(screen);
}

void MachineConsole::WaitComing(const ScreenImage& screen) {
  const std::uint64_t now = runtime::CoarseMonotonicMs();
  if (now - lastWaitFrameMs_ < WaitFrameIntervalMs) return;
  lastWaitFrameMs_ = now;
  Present(screen);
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
