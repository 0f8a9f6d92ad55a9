/*
 * Runs the closing screen on a recorded console with a virtual clock, so that long waits cost no
 * real time and the screen at each pause can be inspected afterwards. The screen goes from a
 * credits box on a shaded backdrop, through a wait in one-second passes, to an implosion and a
 * blank screen. Keys and the time of day have to be set before the call, because it returns only
 * when all of this is over; the tests then read frames, pauses and leftover keys. Choosing the
 * timeout and filling the backdrop are also tested on their own.
 */
#include "screens/closing_screen.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "console/console.h"
#include "screens/closing_screen_internal.h"
#include "support/screen_frames.h"
#include "support/screen_picture.h"

namespace {

using testsupport::ExpectGoldenScreen;
using testsupport::Picture;

// Built from __FILE__, so the golden files are looked for beside this source; if the compiler was
// given a relative path, the tests must run from the directory it is relative to.
const std::filesystem::path GoldenDir = std::filesystem::path(__FILE__).parent_path() / "golden";

constexpr std::uint8_t Escape = 27;
constexpr std::uint8_t BoxColours = 0x4F;    // white on red
constexpr std::uint8_t PromptColours = 0x4A; // light green on red
const host::terminal::CursorShape HiddenCursor{14, 0};
const host::terminal::CursorShape NormalCursor{6, 7};

// Takes the screen as an argument so that it can read a recorded frame as well as the live
// console. Both column bounds are included, and columns count from 1.
std::string RowBytes(const host::terminal::ScreenImage& screen, int row, int first, int last) {
  std::string bytes;
  for (int column = first; column <= last; ++column)
    bytes += static_cast<char>(screen.At(column, row).character);
  return bytes;
}

std::string Blanks(int count) { return std::string(count, ' '); }

class ClosingScreenTest : public testsupport::RecordedConsoleTest {
 protected:
  // The timeout counts one-second passes, so the default waits ten seconds if no key is queued; 0
  // asks for a random one.
  static void ShowClosing(std::uint8_t timeout = 10) {
    screens::ShowClosingScreen("VEXTINT", "17 July 93", "1.0", "2.6e", timeout);
  }
};

// ---- the screen

TEST_F(ClosingScreenTest, WaitShowsTheCreditsBoxOnTheShadedBackdrop) {
  ShowClosing();
  // Stops the test here if nothing was recorded, since front() on an empty vector is undefined.
  ASSERT_FALSE(Frames().empty());
  const host::terminal::ScreenImage& waiting = Frames().front();
  ExpectGoldenScreen(GoldenDir / "closing_wait.txt", waiting);
  EXPECT_EQ(RowBytes(waiting, 3, 3, 76), "\xBA VEXTINT.EXE(c) Version 1.0 " + Blanks(25) +
                                             "     For Vex v2.6e \xBA");
  EXPECT_EQ(RowBytes(waiting, 4, 3, 76),
            "\xBA A Quorix Software production -     17 July 93    - (c) 1993 - Freeware \xBA");
  EXPECT_EQ(RowBytes(waiting, 6, 3, 76), "\xBA Please address Correspondence to one of the "
                                         "following:" + Blanks(17) + "\xBA");
  EXPECT_EQ(RowBytes(waiting, 22, 3, 76),
            Blanks(10) + "Any key = exit, <ESC> = pause, or wait for timeout...." + Blanks(10));
  // The prompt's colours cover columns 3 to 75 only, so both ends of that run are checked.
  EXPECT_EQ(waiting.At(3, 22).attribute, PromptColours);
  EXPECT_EQ(waiting.At(75, 22).attribute, PromptColours);
  // The box's bottom-right cell is never written, so nothing scrolled.
  EXPECT_EQ(waiting.At(76, 22).attribute, BoxColours);
  EXPECT_EQ(RowBytes(waiting, 2, 1, 2), "\xB2\xB2");
  EXPECT_EQ(waiting.cursorShape, HiddenCursor);
}

TEST_F(ClosingScreenTest, EscapeShowsThePausePromptInTheSameColours) {
  // Escape is read after the first pass, so frame 0 still has the wait prompt and frame 1 the
  // pause prompt. The second key, due at 2500 ms, is there to end the pause, which would otherwise
  // have nothing to end it.
  twin_.QueueKey(Escape, 0);
  twin_.QueueKey('q', 2500);
  ShowClosing();
  ASSERT_GE(Frames().size(), 2u);
  const host::terminal::ScreenImage& paused = Frames()[1];
  ExpectGoldenScreen(GoldenDir / "closing_pause.txt", paused);
  EXPECT_EQ(RowBytes(paused, 22, 3, 76), Blanks(30) + "Any key = exit" + Blanks(30));
  EXPECT_EQ(paused.At(3, 22).attribute, PromptColours);
  EXPECT_EQ(paused.At(75, 22).attribute, PromptColours);
  // Only the prompt changed.
  host::terminal::ScreenImage waiting = Frames()[0];
  // Copying the prompt cells into the earlier frame makes the two dumps equal only if every other
  // cell was left alone. Column 76 is not copied, so it must already match.
  for (int column = 3; column <= 75; ++column) waiting.At(column, 22) = paused.At(column, 22);
  EXPECT_EQ(testsupport::DumpScreen(waiting), testsupport::DumpScreen(paused));
  EXPECT_EQ(paused.cursorShape, HiddenCursor);
}

TEST_F(ClosingScreenTest, LeavesABlankWhiteOnBlackScreenWithTheNormalCursor) {
  ShowClosing();
  EXPECT_EQ(testsupport::DumpScreen(console::Screen()), Picture().Fill(1, 1, 80, 25, 0x0F).Dump());
  EXPECT_EQ(console::CurrentWindow(), (console::Window{1, 1, 80, 25}));
  EXPECT_EQ(console::TextAttribute(), 0x0F);
  EXPECT_EQ(console::CursorColumn(), 1);
  EXPECT_EQ(console::CursorRow(), 1);
  EXPECT_EQ(console::Screen().cursorShape, NormalCursor);
  // Hidden through the wait and the whole implosion.
  for (const host::terminal::ScreenImage& frame : Frames()) EXPECT_EQ(frame.cursorShape, HiddenCursor);
}

// ---- the wait, on the virtual clock

TEST_F(ClosingScreenTest, WaitEndsOnAKeyTheTimeoutOrAfterAnEscapePause) {
  // atMs is a moment on the virtual clock, not a delay after the previous key. Keys are noticed at
  // the end of a pass, so one due at 8500 is found at 9000, after nine passes.
  struct Key {
    std::uint8_t code;
    std::uint64_t atMs;
  };
  // passes counts the one-second waits, including those spent in an Escape pause; keysLeft is what
  // remains queued on return. The key that ends a pause is only detected, so it stays queued,
  // while a key that ends the normal wait is consumed.
  struct Case {
    const char* name;
    std::vector<Key> keys;
    std::size_t passes;
    std::size_t keysLeft;
  };
  const Case cases[] = {
      {"no key: ten passes", {}, 10, 0},
      {"key already waiting: read after the first pass", {{'x', 0}}, 1, 0},
      {"key in the ninth pass", {{'x', 8500}}, 9, 0},
      {"key without a code", {{0, 2500}}, 3, 0},
      {"Escape in the pass that reaches the timeout: left unread", {{Escape, 9500}}, 10, 1},
      {"Escape, then a key that is left unread", {{Escape, 0}, {'y', 4200}}, 5, 1},
      {"Escape pauses for as long as it takes", {{Escape, 0}, {'y', 300500}}, 301, 1},
  };
  for (const Case& c : cases) {
    // Each case gets its own console, so the clock starts at zero and no unread key carries over
    // from the case before.
    testsupport::MemoryConsole twin;
    testsupport::FrameRecorder recorder(twin);
    const testsupport::ConsoleOn started(recorder);
    for (const Key& key : c.keys) twin.QueueKey(key.code, key.atMs);
    ShowClosing();
    // Parentheses matter here: they ask for c.passes elements of 1000, where braces would make a
    // list of two numbers.
    std::vector<std::uint32_t> expected(c.passes, 1000);
    expected.insert(expected.end(), 21, 30);  // the implosion
    EXPECT_EQ(twin.Pauses(), expected) << c.name;
    // The implosion adds 21 pauses of 30 ms, 630 in all, so ten passes end at 10630.
    EXPECT_EQ(twin.NowMs(), c.passes * 1000 + 630) << c.name;
    EXPECT_EQ(twin.KeysLeft(), c.keysLeft) << c.name;
  }
}

// A random timeout still waits whole passes, from 1 to 90 of them.
TEST_F(ClosingScreenTest, TimeoutZeroWaitsOneToNinetyPasses) {
  std::set<std::size_t> seen;
  // Covers midnight, the millisecond after it, one o'clock, noon and the last millisecond of the
  // day.
  for (std::uint32_t timeOfDay : {0u, 1u, 3600000u, 43200000u, 86399999u}) {
    testsupport::MemoryConsole twin;
    twin.SetTimeOfDayMs(timeOfDay);
    testsupport::FrameRecorder recorder(twin);
    const testsupport::ConsoleOn started(recorder);
    ShowClosing(0);
    const auto& pauses = twin.Pauses();
    // Counts only the 1000 ms pauses, because the list also holds the implosion's short ones.
    const auto passes = static_cast<std::size_t>(std::count(pauses.begin(), pauses.end(), 1000u));
    EXPECT_GE(passes, 1u) << timeOfDay;
    EXPECT_LE(passes, 90u) << timeOfDay;
    seen.insert(passes);
  }
  EXPECT_GT(seen.size(), 1u) << "the same wait whatever the time of day";
}

// ---- ClosingTimeout

TEST_F(ClosingScreenTest, ClosingTimeoutSeedsTheGeneratorEvenWithAGivenTimeout) {
  twin_.SetTimeOfDayMs(4242);
  console::SeedRandom();
  const std::uint16_t firstAfterSeed = console::RandomBelow(60000);
  // Moves the generator on, so that the final draw can repeat the first only if ClosingTimeout
  // seeded again from the unchanged time of day. It also shows that a given timeout uses up no
  // random number.
  console::RandomBelow(60000);
  EXPECT_EQ(screens::ClosingTimeout(10), 10);
  EXPECT_EQ(console::RandomBelow(60000), firstAfterSeed);
}

TEST_F(ClosingScreenTest, ClosingTimeoutOfZeroDrawsFromOneToNinety) {
  std::set<int> drawn;
  // 2000 seeds for 90 possible values give about 22 draws each, enough to expect both ends to turn
  // up.
  for (std::uint32_t timeOfDay = 0; timeOfDay < 2000; ++timeOfDay) {
    twin_.SetTimeOfDayMs(timeOfDay * 977);
    const int timeout = screens::ClosingTimeout(0);
    ASSERT_GE(timeout, 1);
    ASSERT_LE(timeout, 90);
    drawn.insert(timeout);
  }
  // Both ends are reachable.
  EXPECT_EQ(*drawn.begin(), 1);
  // The set is sorted, so its first and last elements are the smallest and largest timeouts drawn.
  EXPECT_EQ(*drawn.rbegin(), 90);
}

// ---- FillScreen

TEST_F(ClosingScreenTest, FillScreenShadesTwentyFourRowsAndBlacksOutRow25) {
  // Foreground 8 on background 2 gives attribute 2 * 16 + 8 = 40, the 0x28 expected below.
  screens::FillScreen(8, 2);
  EXPECT_EQ(testsupport::DumpScreen(console::Screen()),
            Picture().Fill(1, 1, 80, 24, 0x28, 0xB2).Fill(1, 25, 80, 25, 0x00).Dump());
  EXPECT_EQ(console::CurrentWindow(), (console::Window{1, 25, 80, 25}));
  EXPECT_EQ(console::TextAttribute(), 0x00);
  EXPECT_EQ(console::CursorColumn(), 1);
  EXPECT_EQ(console::CursorRow(), 25);
}

}  // namespace
