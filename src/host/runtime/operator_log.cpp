#include "host/runtime/operator_log.h"

#include <string>

#include "host/runtime/stops.h"

namespace host::runtime {

void LogForOperator(std::string_view line) {
  if (StandardErrorIsTheScreen()) return;
  std::string plain;
  for (char c : line)
    if (c != '\a') plain += c;
  plain += '\n';
  WriteToStandardError(plain);
}

}  // namespace host::runtime
