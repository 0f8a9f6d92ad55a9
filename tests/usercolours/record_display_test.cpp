#include "usercolours/record_display.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <random>
#include <string>

#include "console/console.h"
#include "screenkit/text_layout.h"
#include "support/console_on.h"
#include "support/memory_console.h"
#include "support/screen_dump.h"

namespace {

using usercolours::AttributeByte;
using usercolours::ColourSet;

// The record display as the pass wrote it one text at a time, each
// swatch by its own ShowSwatch: what the prepared lines must leave.
void ShowRecordDisplayTextByText(std::uint32_t recordsDone, const ColourSet& monochrome, const ColourSet& ansi) {
  usercolours::CurrentAttribute = 0x0F;
  usercolours::ApplyAttribute();
  console::SetWindow(1, 8, 80, 15);
  console::WriteLine("Changing Record: " + screenkit::NumberText(static_cast<std::int32_t>(recordsDone)));
  console::WriteLine();
  console::WriteLine("Old Colors: ");
  console::WriteLine();
  console::WriteLine("Black And White                  ANSI");
  for (std::uint8_t slot = 0; slot < 10; ++slot) usercolours::ShowSwatch(monochrome[slot], slot);
  console::WriteText("   ");
  for (std::uint8_t slot = 0; slot < 10; ++slot) usercolours::ShowSwatch(ansi[slot], slot);
  console::WriteLine();
}

using Display = std::function<void(std::uint32_t, const ColourSet&, const ColourSet&)>;

// What stood before the display.
enum class Before {
  Nothing,       // the first record of the pass: rows 8-15 blank
  RecordBefore,  // the display of the record before it
  LongerNumber,  // a display whose number has more digits
  Anything,      // the record before, then cells, window, cursor and colours at random, as a report may leave them
};

// Everything the display may change, as text for a failure to show.
std::string StateAfter(Before before, std::uint32_t recordsDone, const ColourSet& monochrome, const ColourSet& ansi,
                       const Display& display, int writesPerCheck, std::uint32_t seed) {
  testsupport::MemoryConsole twin;
  twin.SetWritesPerCheck(writesPerCheck);
  const testsupport::ConsoleOn started(twin);
  std::mt19937 random(seed);
  if (before == Before::RecordBefore || before == Before::Anything) display(recordsDone - 1, ansi, monochrome);
  if (before == Before::LongerNumber) display(recordsDone * 10 + 7, ansi, monochrome);
  if (before == Before::Anything) {
    // Every row but its last column, so that no row scrolls.
    for (std::uint8_t row = 1; row <= 25; ++row) {
      console::SetWindow(1, row, 80, row);
      for (int column = 1; column < 80; ++column) {
        console::SetForeground(static_cast<std::uint8_t>(random() % 32));
        console::SetBackground(static_cast<std::uint8_t>(random() % 8));
        const auto character = static_cast<char>(14 + random() % 242);
        console::WriteText(console::PString(std::string_view(&character, 1)));
      }
    }
    const auto x1 = static_cast<std::uint8_t>(1 + random() % 40), y1 = static_cast<std::uint8_t>(1 + random() % 12);
    const auto x2 = static_cast<std::uint8_t>(x1 + random() % 40), y2 = static_cast<std::uint8_t>(y1 + random() % 13);
    console::SetWindow(x1, y1, x2, y2);
    console::WriteText("report");
    console::SetForeground(static_cast<std::uint8_t>(random() % 32));
    console::SetBackground(static_cast<std::uint8_t>(random() % 8));
    usercolours::CurrentAttribute = static_cast<AttributeByte>(random());
  }
  display(recordsDone, monochrome, ansi);
  const console::Window window = console::CurrentWindow();
  return testsupport::DumpScreen(console::Screen()) + "cursor " + std::to_string(console::CursorColumn()) + "," +
         std::to_string(console::CursorRow()) + ", window " + std::to_string(window.x1) + "," +
         std::to_string(window.y1) + "-" + std::to_string(window.x2) + "," + std::to_string(window.y2) +
         ", attribute " + std::to_string(console::TextAttribute()) + ", CurrentAttribute " +
         std::to_string(usercolours::CurrentAttribute);
}

// Over every attribute in every slot, numbers across every change in
// their length and past 16 and 31 bits, on each screen the display can
// find (the record before's display standing, where only the number and
// the colours are put, and every other), with the console's checks at
// every write and at every 64th.
TEST(RecordDisplay, LeavesExactlyWhatTheTextsAndTwentySwatchesWrittenOneByOneLeave) {
  const std::uint32_t numbers[] = {0,      1,      9,       10,      99,         100,        999,
                                   1000,   9999,   10000,   65535,   65536,      99999,      100000,
                                   999999, 1000000, 2147483647u, 2147483648u, 4294967294u, 4294967295u};
  const Before befores[] = {Before::Nothing, Before::RecordBefore, Before::LongerNumber, Before::Anything};
  for (std::uint32_t colours = 0; colours < 256; ++colours) {
    ColourSet monochrome, ansi;
    for (std::uint8_t slot = 0; slot < 10; ++slot) {
      monochrome[slot] = static_cast<AttributeByte>(colours + 17 * slot);
      ansi[slot] = static_cast<AttributeByte>(colours + 17 * slot + 101);
    }
    for (std::size_t n = 0; n < std::size(numbers); ++n) {
      const Before before = befores[(colours + n) % std::size(befores)];
      const int writesPerCheck = colours % 2 == 0 ? 64 : 1;
      SCOPED_TRACE("colours " + std::to_string(colours) + ", record " + std::to_string(numbers[n]) + ", before " +
                   std::to_string(static_cast<int>(before)) + ", checks every " + std::to_string(writesPerCheck));
      const std::uint32_t seed = colours * 100 + static_cast<std::uint32_t>(n);
      usercolours::ShownRecordDisplay shown;
      const Display prepared = [&](std::uint32_t number, const ColourSet& first, const ColourSet& second) {
        usercolours::ShowRecordDisplay(shown, number, first, second);
      };
      ASSERT_EQ(StateAfter(before, numbers[n], monochrome, ansi, prepared, writesPerCheck, seed),
                StateAfter(before, numbers[n], monochrome, ansi, ShowRecordDisplayTextByText, writesPerCheck, seed));
    }
  }
}

}  // namespace
