#pragma once
// What the console devices of this machine share on every platform: the
// terminal (or the Windows console) and the headless device where there is
// none. They learn of the break from the platform, show the screen at a
// pace that costs a busy pass little, and stop the program with the fatal
// "device write fault" when a write to the terminal fails.

#include <cstdint>
#include <string_view>

#include "host/terminal/console_device.h"

namespace host::terminal {

// The run time's "device write fault".
inline constexpr int ErrorDeviceWriteFault = 160;

// Frames go out only where the screen holds a whole picture. At the end
// of a frame (FrameEnded) the screen is shown unless the last
// presentation is more recent than the interval: while the pictures keep
// coming, as in the pass, the screen is never much more than the interval
// and the coarse clock's tick (a few milliseconds) behind the cells.
inline constexpr std::uint64_t FrameIntervalMs = 10;
// The clock is looked at only every this many frame ends: a record's
// display, one frame, takes a few tens of nanoseconds.
inline constexpr int FramesBetweenLooks = 8;
// Before an operation that may keep the program waiting (WaitComing) the
// screen is shown unless the last one shown there is more recent than
// this. On a disk that takes a millisecond or more a block that is every
// block, and a stall finds the block's last record standing; on one that
// answers in microseconds, frames go out once a tick of the coarse
// clock, not some forty thousand times a second.
inline constexpr std::uint64_t WaitFrameIntervalMs = 1;
// A record's display is a handful of writes of a few nanoseconds each:
// the break is checked once every few records, still far more often than
// a frame.
inline constexpr int WritesBetweenChecks = 64;

// The PC's BIOS sounded each bell for about half a second and went on
// only after it, so three in a row were three beeps. A terminal that gets
// bells close together sounds them as one (xterm folds those within
// 200 ms), so each bell after the first waits this long after the one
// before. Three then take a second, within the two seconds that a
// reported failure's message stays on the screen.
inline constexpr std::uint64_t BellSpacingMs = 500;
static_assert(BellSpacingMs > 200 && 2 * BellSpacingMs < 2000, "three bells, each heard, within two seconds");
inline constexpr std::uint64_t NeverMs = ~std::uint64_t{0};

// When the bells asked for are sounded: the first at once, each one
// after it BellSpacingMs after the one sounded before, however soon it
// was asked for. Times are the monotonic clock's.
class BellPacing {
 public:
  // A bell asked for now: true where it is to sound at once; otherwise it
  // waits.
  bool Ask(std::uint64_t nowMs);
  // When the first waiting bell is due; NeverMs while none waits.
  std::uint64_t NextDueMs() const;
  // True where a waiting bell is due now, which is then taken as sounded.
  bool TakeDue(std::uint64_t nowMs);

 private:
  void Sounded(std::uint64_t nowMs);

  int waiting_ = 0;
  bool soundedAny_ = false;
  std::uint64_t lastMs_ = 0;
};

// The operator's break (Ctrl-C; on Windows Ctrl-Break as well), which the
// platform only notes as it comes; the console acts on it. Each platform
// folder implements these.
//
// Starts catching the break, with none noted yet; on POSIX also the
// signals that end the process, so that they first remove the file that
// the file layer marked for it (FileService::CreateProvisionalIn).
void CatchBreak();
// Restores the break's handling as it was before it was first caught.
void ReleaseBreak();
// True once a break has come since it was caught.
bool BreakNoted();
// Returns once a break has come.
void WaitForBreak();

// A device of this machine has put the terminal (or the console) in the
// program's modes, and restores it once: it is never copied.
class MachineConsole : public ConsoleDevice {
 public:
  MachineConsole() = default;
  MachineConsole(const MachineConsole&) = delete;
  MachineConsole& operator=(const MachineConsole&) = delete;

  // Half a picture, perhaps: nothing is shown.
  void ScreenChanged(const ScreenImage&) override {}
  int WritesPerCheck() const override { return WritesBetweenChecks; }
  void FrameEnded(const ScreenImage& screen) override;
  void WaitComing(const ScreenImage& screen) override;
  // Sounds the bell now or, where one sounded less than BellSpacingMs
  // ago, lets it wait for its time: the device's pauses sound the bells
  // that come due in them, and the device sounds those still waiting, at
  // their times, before it restores the terminal. A wait for a key does
  // not sound them.
  void Beep() override;
  bool BreakRequested() override { return BreakNoted(); }
  std::uint32_t TimeOfDayMs() override;

 protected:
  // Tells the pace that the screen was shown now.
  void NotePresented();
  // The platform's bell, sounded now; a write that fails is the fatal
  // stop, as every console write's.
  virtual void SoundBell() = 0;
  // The same while the terminal is being restored, where nothing may stop
  // the program: a write that fails there is ignored, as the restoring's
  // own writes are.
  virtual void SoundBellAtEnd() noexcept = 0;
  // Sleeps until the deadline on the monotonic clock, sounding the bells
  // that come due meanwhile. Returns true then, false where a signal cut
  // the sleep short.
  bool SleepSoundingBells(std::uint64_t deadlineMs);
  // When the first waiting bell is due; SoundDueBells sounds those due by
  // now.
  std::uint64_t NextBellDueMs() const { return bells_.NextDueMs(); }
  void SoundDueBells();
  // Sounds every waiting bell at its time, before the terminal is restored,
  // so that a stop right after a message still beeps three times.
  void SoundWaitingBells() noexcept;
  bool WriteFailed() const { return writeFailed_; }
  // Nothing more is shown once a write has failed or the terminal is
  // restored.
  bool Silent() const { return writeFailed_ || restored_; }
  // True at the first call only: the terminal is restored once.
  bool TakeRestore() noexcept;
  // The fatal stop of the failed write, naming the device and why. The
  // device falls silent first: the fatal stop shows its line and presents
  // the screen through this device again, and those writes must not fail
  // into another stop.
  [[noreturn]] void FailWrite(std::string_view device, std::string_view reason);

 private:
  std::uint64_t lastPresentMs_ = 0;
  std::uint64_t lastWaitFrameMs_ = 0;
  int framesUntilLook_ = 1;
  BellPacing bells_;
  bool writeFailed_ = false;
  bool restored_ = false;
};

}  // namespace host::terminal
