#include "hostconfig/error_exit.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "console/console.h"
#include "screenkit/cursor.h"
#include "support/console_on.h"
#include "support/memory_console.h"
#include "support/screen_dump.h"
#include "support/screen_frames.h"
#include "support/screen_picture.h"
#include "support/stops.h"

namespace {

using testsupport::AttributeRows;
using testsupport::Rows;

// The colour pass's failure as the operator meets it: the message at the
// top of the display rows in white on black, the cursor hidden, and every
// row down to 25 holding something that the exit has to clear.
TEST(ErrorExit, HoldsTheMessageTwoSecondsThenClearsTheWholeScreenWithANormalCursor) {
  testsupport::MemoryConsole twin;
  testsupport::FrameRecorder device(twin);
  const testsupport::ConsoleOn started(device);
  console::SetBackground(1);
  for (int row = 1; row < 25; ++row) console::WriteText(console::RepeatCharacter('.', 80));
  console::WriteText(console::RepeatCharacter('.', 79));
  console::SetWindow(1, 8, 80, 24);
  console::SetBackground(0);
  console::SetForeground(15);
  screenkit::HideCursor();

  testing::internal::CaptureStderr();
  const int exitCode = testsupport::ExitCodeOf([] {
    hostconfig::ReportFailure("Unable to open USER.LST!");
    hostconfig::ErrorExit();
  });
  const std::string log = testing::internal::GetCapturedStderr();

  EXPECT_EQ(exitCode, 1);
  EXPECT_EQ(twin.Beeps(), 3);
  EXPECT_EQ(log, "Unable to open USER.LST!\n");
  ASSERT_EQ(twin.Pauses(), (std::vector<std::uint32_t>{2000}));
  ASSERT_EQ(device.Frames().size(), 1u);
  const host::terminal::ScreenImage& held = device.Frames()[0];
  EXPECT_EQ(testsupport::DumpText(held, 8, 9),
            Rows({"Unable to open USER.LST!" + std::string(56, '.'), std::string(80, '.')}));
  EXPECT_EQ(AttributeRows(held, 8, 8, {{0x0F, 'W'}, {0x17, '.'}}),
            Rows({std::string(24, 'W') + std::string(56, '.')}));

  const host::terminal::ScreenImage& last = twin.Presented();
  for (const host::terminal::Cell& cell : last.cells) ASSERT_EQ(cell, (host::terminal::Cell{' ', 0x0F}));
  EXPECT_EQ(last.cursorColumn, 1);
  EXPECT_EQ(last.cursorRow, 1);
  EXPECT_EQ(console::CurrentWindow(), (console::Window{1, 1, 80, 25}));
  // The normal cursor comes back only after the hold.
  const auto& cursorLog = twin.CursorLog();
  ASSERT_FALSE(cursorLog.empty());
  EXPECT_EQ(cursorLog.back().shape, (host::terminal::CursorShape{6, 7}));
  EXPECT_EQ(cursorLog.back().atMs, 2000u);
}

}  // namespace
