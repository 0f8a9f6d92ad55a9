// When the terminal's bells sound: each one BellSpacingMs after the one
// before, however close together they were asked for, on made-up times of
// the monotonic clock.

#include "host/terminal/machine_console.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

namespace host::terminal {
namespace {

// One step of a script: a bell asked for, or a look for a due one, at a
// time, and what the pacing answers.
struct Step {
  enum Kind { Ask, TakeDue } kind;
  std::uint64_t atMs;
  bool sounds;
  std::uint64_t nextDueMs;  // after the step
};

std::string Shown(const Step& step) {
  return std::string(step.kind == Step::Ask ? "ask" : "take due") + " at " + std::to_string(step.atMs);
}

TEST(BellPacing, SoundsTheFirstBellAtOnceAndEachNextOneASpacingAfterTheOneBefore) {
  const std::uint64_t S = BellSpacingMs;
  const std::vector<std::vector<Step>> scripts = {
      // Three asked for at once, as a failure's message asks: at 0, S, 2S.
      {{Step::Ask, 1000, true, NeverMs},
       {Step::Ask, 1000, false, 1000 + S},
       {Step::Ask, 1000, false, 1000 + S},
       {Step::TakeDue, 1000 + S - 1, false, 1000 + S},
       {Step::TakeDue, 1000 + S, true, 1000 + 2 * S},
       {Step::TakeDue, 1000 + 2 * S - 1, false, 1000 + 2 * S},
       {Step::TakeDue, 1000 + 2 * S, true, NeverMs},
       {Step::TakeDue, 1000 + 9 * S, false, NeverMs}},
      // One sounded late starts the next one's wait, so that they stay
      // apart: two due bells are never sounded together.
      {{Step::Ask, 0, true, NeverMs},
       {Step::Ask, 1, false, S},
       {Step::Ask, 2, false, S},
       {Step::TakeDue, 5 * S, true, 6 * S},
       {Step::TakeDue, 5 * S, false, 6 * S},
       {Step::TakeDue, 6 * S, true, NeverMs}},
      // A bell asked for long after the last sounds at once; one asked for
      // while another waits waits behind it.
      {{Step::Ask, 0, true, NeverMs},
       {Step::Ask, S, true, NeverMs},
       {Step::Ask, S + 1, false, 2 * S},
       {Step::Ask, 3 * S, false, 2 * S},
       {Step::TakeDue, 3 * S, true, 4 * S},
       {Step::TakeDue, 4 * S, true, NeverMs}},
  };
  for (const std::vector<Step>& script : scripts) {
    BellPacing pacing;
    EXPECT_EQ(pacing.NextDueMs(), NeverMs);
    for (const Step& step : script) {
      SCOPED_TRACE(Shown(step));
      const bool sounds = step.kind == Step::Ask ? pacing.Ask(step.atMs) : pacing.TakeDue(step.atMs);
      EXPECT_EQ(sounds, step.sounds);
      EXPECT_EQ(pacing.NextDueMs(), step.nextDueMs);
    }
  }
}

}  // namespace
}  // namespace host::terminal
