#include "host/memory_console.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>

#include "host/cp437.h"

namespace host {

void MemoryConsole::QueueKey(std::uint8_t code, std::uint64_t atMs) {
  auto later = std::upper_bound(keys_.begin(), keys_.end(), atMs,
                                [](std::uint64_t at, const Key& key) { return at < key.atMs; });
  keys_.insert(later, Key{code, atMs});
}

void MemoryConsole::QueueBreak(std::uint64_t atMs) { breakAtMs_ = atMs; }

void MemoryConsole::ScreenChanged(const ScreenImage& screen) { NoteCursor(screen); }

void MemoryConsole::Present(const ScreenImage& screen) {
  NoteCursor(screen);
  presented_ = screen;
  ++presentations_;
}

void MemoryConsole::NoteCursor(const ScreenImage& screen) {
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

std::string DumpText(const ScreenImage& screen, int firstRow, int lastRow) {
  std::string text;
  for (int row = firstRow; row <= lastRow; ++row) {
    for (int column = 1; column <= ScreenColumns; ++column)
      AppendCp437AsUtf8(text, screen.At(column, row).character);
    text += '\n';
  }
  return text;
}

std::string DumpAttributes(const ScreenImage& screen, int firstRow, int lastRow) {
  static const char Hex[] = "0123456789ABCDEF";
  std::string text;
  for (int row = firstRow; row <= lastRow; ++row) {
    for (int column = 1; column <= ScreenColumns; ++column) {
      const std::uint8_t attribute = screen.At(column, row).attribute;
      text += Hex[attribute >> 4];
      text += Hex[attribute & 15];
    }
    text += '\n';
  }
  return text;
}

std::string DumpScreen(const ScreenImage& screen) {
  return DumpText(screen) + "\n" + DumpAttributes(screen);
}

}  // namespace host
