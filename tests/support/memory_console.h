#pragma once
// The in-memory twin of the console device, for tests: a virtual clock
// that pauses advance without sleeping, keys scripted to arrive at given
// virtual times, a count of beeps and a log of cursor shapes.

#include <cstdint>
#include <deque>
#include <optional>
#include <vector>

#include "host/terminal/console_device.h"

namespace testsupport {

class MemoryConsole final : public host::terminal::ConsoleDevice {
 public:
  struct CursorChange {
    std::uint64_t atMs;
    host::terminal::CursorShape shape;
  };

  // A key pressed at a virtual time; code 0 is a key without a character.
  void QueueKey(std::uint8_t code, std::uint64_t atMs = 0);
  // Ctrl-C pressed at a virtual time.
  void QueueBreak(std::uint64_t atMs = 0);
  void SetTimeOfDayMs(std::uint32_t ms) { timeOfDayMs_ = ms; }
  // Asked about a break and told of a change only at every n-th write, as
  // the real terminal is; at every write by default.
  void SetWritesPerCheck(int n) { writesPerCheck_ = n; }

  std::uint64_t NowMs() const { return nowMs_; }
  int Beeps() const { return beeps_; }
  int Presentations() const { return presentations_; }
  const std::vector<CursorChange>& CursorLog() const { return cursorLog_; }
  // Every pause, in order: what a timing test compares.
  const std::vector<std::uint32_t>& Pauses() const { return pauses_; }
  std::size_t KeysLeft() const { return keys_.size(); }
  // The last screen the console presented.
  const host::terminal::ScreenImage& Presented() const { return presented_; }

  void ScreenChanged(const host::terminal::ScreenImage& screen) override;
  int WritesPerCheck() const override { return writesPerCheck_; }
  void Present(const host::terminal::ScreenImage& screen) override;
  void Beep() override { ++beeps_; }
  void PauseMs(std::uint32_t milliseconds) override;
  bool KeyWaiting() override;
  std::uint8_t ReadKeyCode() override;
  bool BreakRequested() override;
  std::uint32_t TimeOfDayMs() override { return timeOfDayMs_ + static_cast<std::uint32_t>(nowMs_); }
  void Restore() noexcept override {}

 private:
  struct Key {
    std::uint8_t code;
    std::uint64_t atMs;
  };
  void NoteCursor(const host::terminal::ScreenImage& screen);

  std::uint64_t nowMs_ = 0;
  std::uint32_t timeOfDayMs_ = 12 * 3600 * 1000;
  int writesPerCheck_ = 1;
  std::deque<Key> keys_;
  std::optional<std::uint64_t> breakAtMs_;
  int beeps_ = 0;
  int presentations_ = 0;
  std::vector<CursorChange> cursorLog_;
  std::vector<std::uint32_t> pauses_;
  host::terminal::ScreenImage presented_{};
  std::optional<host::terminal::CursorShape> lastShape_;
};

}  // namespace testsupport
