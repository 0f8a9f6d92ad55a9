#pragma once
// What the usage line tells the sysop to type, in the words of the shell
// of the platform the tests run on: how a drive is given a directory with
// a blank in its name.

#include <string>

namespace testsupport {

#ifdef _WIN32
inline const std::string DriveForBlanks = "set VEXTINT_DRIVE_X=D:\\MY HOST, then vextint X:\\";
#else
inline const std::string DriveForBlanks = "VEXTINT_DRIVE_X='/srv/my host' vextint 'X:\\'";
#endif

}  // namespace testsupport
