// What a frame of the animated windows costs to draw, with the pauses free
// on the in-memory twin: they are paced by their delay alone, so the
// drawing must stay far below the 30 and 50 ms frames.

#include <benchmark/benchmark.h>

#include "console/console.h"
#include "screenkit/windows.h"
#include "screens/closing_screen.h"
#include "support/console_on.h"
#include "support/memory_console.h"

namespace {

void BM_ImplodeWholeScreen(benchmark::State& state) {
  testsupport::MemoryConsole twin;
  const testsupport::ConsoleOn started(twin);
  for (auto _ : state) screenkit::ImplodeWindow(4, 0, 15, 0, 1, 1, 80, 25, 1, 1, 1, 30);
  state.counters["frames"] = benchmark::Counter(21.0 * static_cast<double>(state.iterations()),
                                                benchmark::Counter::kIsRate);
}
BENCHMARK(BM_ImplodeWholeScreen);

void BM_ExplodeCreditsBox(benchmark::State& state) {
  testsupport::MemoryConsole twin;
  const testsupport::ConsoleOn started(twin);
  for (auto _ : state) screenkit::ExplodeWindow(4, 0, 15, 3, 2, 76, 22, 1, 1, 1, 50);
  state.counters["frames"] = benchmark::Counter(20.0 * static_cast<double>(state.iterations()),
                                                benchmark::Counter::kIsRate);
}
BENCHMARK(BM_ExplodeCreditsBox);

// The whole closing screen with a key already waiting: one pass, then the
// implosion.
void BM_ClosingScreenWithAKey(benchmark::State& state) {
  for (auto _ : state) {
    testsupport::MemoryConsole twin;
    twin.QueueKey('x', 0);
    const testsupport::ConsoleOn started(twin);
    screens::ShowClosingScreen("VEXTINT", "17 July 93", "1.0", "2.6e", 10);
  }
}
BENCHMARK(BM_ClosingScreenWithAKey);

}  // namespace
