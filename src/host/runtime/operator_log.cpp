#include "host/runtime/operator_log.h"

#include <string>
#include <vector>

#include "host/runtime/stops.h"

namespace host::runtime {
namespace {

// The lines kept back until the stop has restored the terminal, in order.
std::vector<std::string> heldForTheEnd;

constexpr char Bell = '\a';
constexpr unsigned char FirstPrintable = ' ';
constexpr unsigned char Delete = 0x7f;
// The bit that turns a control character into its caret form's letter
// ('[' for ESC, '?' for DEL).
constexpr char CaretBit = 0x40;

bool IsControl(char c) {
  const auto byte = static_cast<unsigned char>(c);
  return byte < FirstPrintable || byte == Delete;
}

std::string PlainLine(std::string_view line) { return PlainText(line) + '\n'; }

}  // namespace

std::string PlainText(std::string_view text) {
  std::string plain;
  for (const char c : text) {
    if (c == Bell) continue;
    if (!IsControl(c)) {
      plain += c;
      continue;
    }
    plain += '^';
    plain += static_cast<char>(c ^ CaretBit);
  }
  return plain;
}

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
