#pragma once
// The clocks under the console: a monotonic one for pauses and frame
// timing, which no change of the wall clock can disturb, and the local
// time of day that seeds the random generator.

#include <cstdint>

namespace host::runtime {

// Milliseconds on the monotonic clock, from an arbitrary start.
std::uint64_t MonotonicMs();
// The same clock read at a few milliseconds' resolution (the kernel's
// tick), for a check made on every screen change: it costs a fraction of
// a full read. Compare its values only with each other.
std::uint64_t CoarseMonotonicMs();
// Sleeps until the monotonic clock reaches the deadline. Returns true when
// it did, false when a signal cut the sleep short.
bool SleepUntilMs(std::uint64_t deadlineMs);
// Sleeps the whole time, however often a signal interrupts the sleep.
void SleepMs(std::uint32_t milliseconds);
// Milliseconds since local midnight.
std::uint32_t LocalTimeOfDayMs();

}  // namespace host::runtime
