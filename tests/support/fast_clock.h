#pragma once
// A child's clock run ten times fast by libfaketime, for the tests of the
// program's long holds: the library where its package put it on this
// machine (CMake finds it for the build's architecture), and the setting.

#include <filesystem>

namespace testsupport {

inline constexpr const char* FaketimeLibrary = VEXTINT_FAKETIME_LIBRARY;
// Ten times fast: the closing wait's ten seconds take one.
inline constexpr const char* FastClockSetting = "+0 x10";

inline bool FastClockInstalled() {
  return *FaketimeLibrary != '\0' && std::filesystem::exists(FaketimeLibrary);
}

}  // namespace testsupport
