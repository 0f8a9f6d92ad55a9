#include "support/kept_open.h"

#ifdef _WIN32
#include <windows.h>
#else
#include <fcntl.h>
#endif

namespace testsupport {
namespace {

// Opens the file and keeps it open until the test lets go.
int KeepOpen(const std::string& path) {
#ifdef _WIN32
  const bool opened = CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                  OPEN_EXISTING, 0, nullptr) != INVALID_HANDLE_VALUE;
#else
  const bool opened = open(path.c_str(), O_RDONLY | O_CLOEXEC) >= 0;
#endif
  if (!opened) return 1;
  WaitForParent();
  return 0;
}
const ChildTaskNamed keepOpen("KeepOpen", KeepOpen);

}  // namespace

KeptOpenElsewhere::KeptOpenElsewhere(const std::string& path) : child_("KeepOpen", path), opened_(child_.Held()) {}

}  // namespace testsupport
