#include "host/runtime/operator_log.h"

#include <atomic>
#include <memory>
#include <string>

#include "host/runtime/stops.h"

namespace host::runtime {
namespace {

// The lines kept back until the stop has restored the terminal, in order,
// as one text. The handler of a signal that ends the process may take it
// at any instant (TakeHeldLines), so a text once kept is never changed: a
// further line makes a longer text, which takes the place of the shorter
// in one atomic step.
std::atomic<std::string*> heldForTheEnd = nullptr;
static_assert(std::atomic<std::string*>::is_always_lock_free, "a handler may only touch lock-free atomics");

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

// The handler that takes the text (TakeHeldLines) never frees it and
// ends the process, so the text read here stays whole whenever it comes.
void HoldForTheEnd(std::string line) {
  const std::string* held = heldForTheEnd.load();
  auto longer = std::make_unique<std::string>(held != nullptr ? *held + line : std::move(line));
  delete heldForTheEnd.exchange(longer.release());
}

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
    HoldForTheEnd(PlainLine(line));
    return;
  }
  WriteToStandardError(PlainLine(line));
}

void LogScreenLine(std::string_view line) {
  if (!StandardErrorIsTheScreen()) WriteToStandardError(PlainLine(line));
}

// A stop signal that came while the lines are written would end the
// process with them cut short, its handler finding them taken: it waits
// until they are written whole.
void WriteHeldLines() {
  const DeferredStopSignals wholeLines;
  const std::unique_ptr<std::string> held(heldForTheEnd.exchange(nullptr));
  if (held) WriteToTheScreen(*held);
}

std::string_view TakeHeldLines() noexcept {
  const std::string* held = heldForTheEnd.exchange(nullptr);
  return held != nullptr ? std::string_view(*held) : std::string_view();
}

}  // namespace host::runtime
