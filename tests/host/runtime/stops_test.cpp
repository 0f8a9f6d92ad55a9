// The road every stop takes out: the stop screen given back, then the
// unwinding to the innermost RunUntilStop, the same in a run as in a test.

#include "host/runtime/stops.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

#include "host/runtime/installed.h"

namespace host::runtime {
namespace {

using Events = std::vector<std::string>;

// A stop screen that tells what it is asked to do; its first giving back
// can be made to fail, as a write to a terminal that hung up fails.
class TellingScreen final : public StopScreen {
 public:
  explicit TellingScreen(Events& events, bool giveBackFails = false)
      : events_(events), giveBackFails_(giveBackFails) {}
  void ShowFatalLine(std::string_view line) override { events_.push_back("shown: " + std::string(line)); }
  void GiveBack() override {
    events_.push_back("given back");
    if (!giveBackFails_) return;
    giveBackFails_ = false;
    FatalStop(160, "console write", "the terminal: gone");
  }

 private:
  Events& events_;
  bool giveBackFails_;
};

// A frame that lets go of something when it goes, as the pass's user
// files and main's terminal device do.
struct Frame {
  Events& events;
  ~Frame() { events.push_back("frame gone"); }
};

TEST(RunUntilStop, GivesWhatTheRunReturnsOrTheExitCodeOfItsStop) {
  NoteJobInPlace(false);
  EXPECT_EQ(RunUntilStop([] { return 7; }), 7);
  EXPECT_EQ(RunUntilStop([]() -> int { Stop(ExitBreak); }), ExitBreak);
  // The innermost takes the stop; the run around it goes on.
  EXPECT_EQ(RunUntilStop([] { return 10 + RunUntilStop([]() -> int { Stop(ExitReportedFailure); }); }), 11);
}

TEST(Stop, GivesTheScreenBackThenLeavesEveryFrameOnTheWay) {
  NoteJobInPlace(false);
  Events events;
  TellingScreen screen(events);
  const Installed<StopScreen> installed(screen);
  const int exitCode = RunUntilStop([&]() -> int {
    const Frame frame{events};
    FatalStop(5, "Rename C:\\HOST\\DATA\\NEWUSER.LST", "Permission denied");
  });
  EXPECT_EQ(exitCode, 5);
  EXPECT_EQ(events, (Events{"shown: Runtime error 005 at Rename C:\\HOST\\DATA\\NEWUSER.LST.", "given back",
                            "frame gone"}));
}

// Giving the screen back shows the last screen, a console write: where
// that fails, its fatal stop takes the place of the stop under way, and
// the frames still go.
TEST(Stop, AFailureWhileTheScreenIsGivenBackIsTheStopThatEnds) {
  NoteJobInPlace(false);
  Events events;
  TellingScreen screen(events, true);
  const Installed<StopScreen> installed(screen);
  const int exitCode = RunUntilStop([&]() -> int {
    const Frame frame{events};
    Stop(ExitBreak);
  });
  EXPECT_EQ(exitCode, 160);
  EXPECT_EQ(events, (Events{"given back", "shown: Runtime error 160 at console write.", "given back", "frame gone"}));
}

}  // namespace
}  // namespace host::runtime
