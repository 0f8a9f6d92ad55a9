#include "host/runtime/operator_log.h"

#include <string>
#include <vector>

#include "host/runtime/stops.h"

namespace host::runtime {
namespace {

// The lines kept back until the stop has restored the terminal, in order.
std::vector<std::string> heldForTheEnd;

std::string PlainLine(std::string_view line) {
  std::string plain;
  for (char c : line)
    if (c != '\a') plain += c;
  plain += '\n';
  return plain;
}

}  // namespace

// On the terminal that shows the screen, the line would be drawn over by
// the screen and would itself spoil the screen, so it is kept until the
// stop has restored the terminal.
void LogForOperator(std::string_view line) {
  if (StandardErrorIsTheScreen()) {
    heldForTheEnd.push_back(PlainLine(line));
    return;
  }
  WriteToStandardError(PlainLine(line));
}

void LogScreenLine(std::string_view line) {
  if (!StandardErrorIsTheScreen()) WriteToStandardError(PlainLine(line));
}

void WriteHeldLines() {
  for (const std::string& line : heldForTheEnd) WriteToTheScreen(line);
  heldForTheEnd.clear();
}

}  // namespace host::runtime
