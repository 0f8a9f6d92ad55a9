#pragma once
// A child's clock run ten times fast by libfaketime, for the tests of the
// program's long pauses (the screens that stay up for seconds): the library
// where its package put it on this machine (CMake finds it for the build's
// architecture), and the setting. The ARM builds, run under qemu-user, sit
// through the pauses in real time instead, since there the clock is not
// faked whole: under qemu-aarch64 libfaketime shortens the sleeps ten
// times but leaves the monotonic clock as it is, and on armhf a
// _TIME_BITS=64 build's time calls (__clock_gettime64, __nanosleep64) are
// none that libfaketime 0.9 replaces.

#include <filesystem>

#include "support/emulator.h"

namespace testsupport {

inline constexpr const char* FaketimeLibrary = VEXTINT_FAKETIME_LIBRARY;
// Ten times fast: the closing wait's ten seconds take one.
inline constexpr const char* FastClockSetting = "+0 x10";

inline bool FastClockInstalled() {
  return !Emulated() && *FaketimeLibrary != '\0' && std::filesystem::exists(FaketimeLibrary);
}

}  // namespace testsupport
