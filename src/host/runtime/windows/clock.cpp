#include "host/runtime/clock.h"

#include <windows.h>

namespace host::runtime {

namespace {

// The performance counter runs at a fixed rate from boot, unmoved by any
// change of the wall clock.
std::uint64_t CounterFrequency() {
  static const std::uint64_t frequency = [] {
    LARGE_INTEGER hertz{};
    QueryPerformanceFrequency(&hertz);
    return static_cast<std::uint64_t>(hertz.QuadPart);
  }();
  return frequency;
}

}  // namespace

std::uint64_t MonotonicMs() {
  LARGE_INTEGER now{};
  QueryPerformanceCounter(&now);
  const auto ticks = static_cast<std::uint64_t>(now.QuadPart);
  const std::uint64_t frequency = CounterFrequency();
  // In two parts, so that the product cannot overflow however long the
  // machine has run.
  return ticks / frequency * 1000 + ticks % frequency * 1000 / frequency;
}

// The tick count moves with the system's timer interrupt, every 15.6 ms
// or so, and costs next to nothing to read.
std::uint64_t CoarseMonotonicMs() { return GetTickCount64(); }

// Nothing on Windows cuts a sleep short: the break arrives on a thread of
// its own.
bool SleepUntilMs(std::uint64_t deadlineMs) {
  for (std::uint64_t now = MonotonicMs(); now < deadlineMs; now = MonotonicMs())
    Sleep(static_cast<DWORD>(deadlineMs - now));
  return true;
}

void SleepMs(std::uint32_t milliseconds) {
  // Rounded up, as a whole millisecond more, so that the whole interval
  // passes even from the middle of a millisecond.
  SleepUntilMs(MonotonicMs() + milliseconds + 1);
}

std::uint32_t LocalTimeOfDayMs() {
  SYSTEMTIME local{};
  GetLocalTime(&local);
  const std::uint32_t seconds = local.wHour * 3600u + local.wMinute * 60u + local.wSecond;
  return seconds * 1000 + local.wMilliseconds;
}

}  // namespace host::runtime
