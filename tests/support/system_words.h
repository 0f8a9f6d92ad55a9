#pragma once
// The system's own words for a failure, as the file layer quotes them in
// the operator's log: what a test expects the log to say on this machine.

#ifdef _WIN32
#include <windows.h>

#include "host/runtime/windows/system_message.h"
#else
#include <cerrno>
#include <cstring>
#endif

#include <string>

namespace testsupport {

// For a file that is not there.
inline std::string MissingFileWords() {
#ifdef _WIN32
  return host::runtime::windows::SystemMessage(ERROR_FILE_NOT_FOUND);
#else
  return std::strerror(ENOENT);
#endif
}

}  // namespace testsupport
