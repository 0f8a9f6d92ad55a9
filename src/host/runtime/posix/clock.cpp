#include "host/runtime/clock.h"

#include <cerrno>
#include <ctime>

namespace host::runtime {

namespace {

std::uint64_t MonotonicNs() {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<std::uint64_t>(now.tv_sec) * 1000000000 +
         static_cast<std::uint64_t>(now.tv_nsec);
}

}  // namespace

std::uint64_t MonotonicMs() { return MonotonicNs() / 1000000; }

std::uint64_t CoarseMonotonicMs() {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC_COARSE, &now);
  return static_cast<std::uint64_t>(now.tv_sec) * 1000 +
         static_cast<std::uint64_t>(now.tv_nsec) / 1000000;
}

bool SleepUntilMs(std::uint64_t deadlineMs) {
  // An absolute deadline: a sleep resumed after a signal does not start
  // its interval again, so one interrupted often still ends on time.
  timespec deadline{};
  deadline.tv_sec = static_cast<time_t>(deadlineMs / 1000);
  deadline.tv_nsec = static_cast<long>(deadlineMs % 1000) * 1000000L;
  return clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &deadline, nullptr) != EINTR;
}

void SleepMs(std::uint32_t milliseconds) {
  // Rounded up, so that the whole interval passes even from the middle of
  // a millisecond.
  const std::uint64_t deadline = (MonotonicNs() + 999999) / 1000000 + milliseconds;
  while (!SleepUntilMs(deadline)) {
  }
}

std::uint32_t LocalTimeOfDayMs() {
  timespec now{};
  clock_gettime(CLOCK_REALTIME, &now);
  tm local{};
  localtime_r(&now.tv_sec, &local);
  const auto seconds = static_cast<std::uint32_t>(local.tm_hour * 3600 + local.tm_min * 60 + local.tm_sec);
  return seconds * 1000 + static_cast<std::uint32_t>(now.tv_nsec / 1000000);
}

}  // namespace host::runtime
