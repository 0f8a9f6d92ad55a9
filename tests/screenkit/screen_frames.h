#pragma once
// Test helpers for screens that change over time: a console device that
// keeps the screen as it stood at each pause (an animation's frames, a
// prompt while it waits) and at each change, pictures drawn from
// rectangles, and golden screen files.

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "console/console.h"
#include "support/memory_console.h"
#include "support/screen_dump.h"

namespace screentest {

// The in-memory twin, watched: everything goes on to the twin, whose
// virtual clock and scripted keys the test still drives.
class FrameRecorder final : public host::terminal::ConsoleDevice {
 public:
  static constexpr std::uint64_t RunawayMs = 24ull * 3600 * 1000;

  explicit FrameRecorder(testsupport::MemoryConsole& twin) : twin_(twin) {}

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
  testsupport::MemoryConsole& twin_;
  std::vector<host::terminal::ScreenImage> frames_;
  std::vector<host::terminal::ScreenImage> changes_;
};

// A console on the watched twin, started on its blank screen (blanks in
// attribute 0x07).
class RecordedConsoleTest : public ::testing::Test {
 protected:
  RecordedConsoleTest() { console::InitConsole(recorder_); }

  const std::vector<host::terminal::ScreenImage>& Frames() const { return recorder_.Frames(); }
  const std::vector<host::terminal::ScreenImage>& Changes() const { return recorder_.Changes(); }

  testsupport::MemoryConsole twin_;
  FrameRecorder recorder_{twin_};
};

// An expected screen, drawn as rectangles of one character and attribute
// over the blank screen the console starts on.
class Picture {
 public:
  Picture& Fill(int x1, int y1, int x2, int y2, std::uint8_t attribute,
                std::uint8_t character = ' ') {
    for (int row = y1; row <= y2; ++row)
      for (int column = x1; column <= x2; ++column)
        image_.At(column, row) = host::terminal::Cell{character, attribute};
    return *this;
  }
  const host::terminal::ScreenImage& Image() const { return image_; }
  std::string Dump() const { return testsupport::DumpScreen(image_); }

 private:
  host::terminal::ScreenImage image_{};
};

inline bool UpdatingGoldenFiles() {
  const char* update = std::getenv("VEXTINT_UPDATE_GOLDEN");
  return update != nullptr && std::string_view(update) == "1";
}

// Compares the screen with a golden file in testsupport::DumpScreen's form.
// With VEXTINT_UPDATE_GOLDEN=1 the file is rewritten instead: look at the
// diff before committing it.
inline void ExpectGoldenScreen(const std::filesystem::path& file,
                               const host::terminal::ScreenImage& screen) {
  const std::string actual = testsupport::DumpScreen(screen);
  if (UpdatingGoldenFiles()) {
    std::ofstream(file, std::ios::binary) << actual;
    std::cerr << "rewrote " << file << '\n';
    return;
  }
  std::ifstream in(file, std::ios::binary);
  ASSERT_TRUE(in) << "no golden screen " << file << " (VEXTINT_UPDATE_GOLDEN=1 writes it)";
  const std::string expected{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  EXPECT_EQ(expected, actual) << "screen differs from " << file;
}

}  // namespace screentest
