#pragma once
// The names under which a file service makes a file before it takes its
// real name (a backup copy), on every platform: a prefix, the process's
// number, a dot and a serial number. No DOS name of the program forms one,
// and a run that was stopped may leave one behind.

#include <string>
#include <string_view>

namespace host::files {

std::string TemporaryName(unsigned long processId, unsigned serial);
// Only a name of exactly that form: nothing else is a run's to remove.
bool IsTemporaryName(std::string_view name);

}  // namespace host::files
