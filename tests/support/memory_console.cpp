#include "support/memory_console.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>

namespace testsupport {

void MemoryConsole::QueueKey(std::uint8_t code, std::uint64_t atMs) {
  auto later = std::upper_bound(keys_.begin(), keys_.end(), atMs,
                                [](std::uint64_t at, const Key& key) { return at < key.atMs; });
  keys_.insert(later, Key{code, atMs});
}

void MemoryConsole::QueueBreak(std::uint64_t atMs) { breakAtMs_ = atMs; }

void MemoryConsole::ScreenChanged(const host::terminal::ScreenImage& screen) { NoteCursor(screen); }

void MemoryConsole::Present(const host::terminal::ScreenImage& screen) {
  NoteCursor(screen);
  presented_ = screen;
  ++presentations_;
}

void MemoryConsole::NoteCursor(const host::terminal::ScreenImage& screen) {
  if (lastShape_ && *lastShape_ == screen.cursorShape) return;
  lastShape_ = screen.cursorShape;
  cursorLog_.push_back({nowMs_, screen.cursorShape});
}

void MemoryConsole::PauseMs(std::uint32_t milliseconds) {
  pauses_.push_back(milliseconds);
  nowMs_ += milliseconds;
}

bool MemoryConsole::KeyWaiting() { return !keys_.empty() && keys_.front().atMs <= nowMs_; }

std::uint8_t MemoryConsole::ReadKeyCode() {
  if (keys_.empty()) {
    // A real keyboard would wait for ever; a test that gets here has
    // forgotten to script its key.
    std::fputs("MemoryConsole: ReadKeyCode with no key scripted\n", stderr);
    std::abort();
  }
  const Key key = keys_.front();
  keys_.pop_front();
  nowMs_ = std::max(nowMs_, key.atMs);
  return key.code;
}

bool MemoryConsole::BreakRequested() { return breakAtMs_ && *breakAtMs_ <= nowMs_; }

}  // namespace testsupport
