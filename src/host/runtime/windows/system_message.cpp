#include "host/runtime/windows/system_message.h"

#include <windows.h>

namespace host::runtime::windows {

std::string SystemMessage(unsigned long errorCode) {
  char text[512] = {};
  const DWORD length = FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, errorCode,
                                      0, text, sizeof text, nullptr);
  std::string message(text, length);
  while (!message.empty() && (message.back() == '\n' || message.back() == '\r' || message.back() == ' ' ||
                              message.back() == '.'))
    message.pop_back();
  return message.empty() ? "Win32 error " + std::to_string(errorCode) : message;
}

}  // namespace host::runtime::windows
