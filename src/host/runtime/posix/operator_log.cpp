#include "host/runtime/stops.h"

#include <unistd.h>

#include <string>

namespace host::runtime {

void LogForOperator(std::string_view line) {
  if (isatty(STDERR_FILENO)) return;
  std::string plain;
  for (char c : line)
    if (c != '\a') plain += c;
  plain += '\n';
  // Best effort: a batch log that cannot be written changes nothing.
  [[maybe_unused]] ssize_t written = write(STDERR_FILENO, plain.data(), plain.size());
}

}  // namespace host::runtime
