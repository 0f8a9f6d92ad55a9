#pragma once
// The names under which the file layer makes a file before it takes its
// real name (a backup copy), or puts one aside, on every platform: a
// prefix, the process's number, a dot and a serial number. No DOS name of
// the program forms one, and a run that was stopped may leave one behind.

#include <string>
#include <string_view>

#include "host/files/outcome.h"

namespace host::files {

std::string TemporaryName(unsigned long processId, unsigned serial);
// The name of the note that the layer keeps while an exchange of names is
// under way (FileService::NoteExchangeIn), which a stopped run may leave
// too. It is not a temporary name, so RemoveLeftoversIn leaves it: the
// next run reads it before anything removes it.
inline constexpr std::string_view ExchangeNoteName = ".vextint-exchange";
// Only a name of exactly that form: nothing else is a run's to remove.
bool IsTemporaryName(std::string_view name);

// Tries the process's temporary names in turn, from serial 0, until one
// is free: `attempt(name, taken)` makes something under the name and sets
// `taken` where something stands there already. The outcome is that of
// the first attempt that did not find its name taken.
template <typename Attempt>
Outcome UnderTemporaryName(unsigned long processId, Attempt attempt) {
  for (unsigned serial = 0;; ++serial) {
    bool taken = false;
    Outcome outcome = attempt(TemporaryName(processId, serial), taken);
    if (!taken) return outcome;
  }
}

}  // namespace host::files
