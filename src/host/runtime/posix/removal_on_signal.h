#pragma once
// The one name that a signal ending the process removes first: a file the
// run made and has not yet put in its place, which would otherwise stay
// behind half written. The file layer marks it and takes the mark back;
// the handlers of the signals that end the process (terminal_signals.cpp)
// remove it. Shared with those handlers as plain data: the name is written
// while nothing is marked, then marked by one store.

namespace host::runtime::posix {

// Marks the entry of the open directory, in place of any marked before.
// A name too long to keep is not marked.
void MarkForRemovalOnSignal(int directory, const char* entry) noexcept;
void UnmarkRemovalOnSignal() noexcept;
// Removes the marked entry, once. Async-signal-safe.
void RemoveMarkedEntry() noexcept;

}  // namespace host::runtime::posix
