#pragma once
// A run that writes nothing. `vextint --check DIR` takes a run's first
// steps by the run's own code (the one parameter, STATUS.DAT, the choice
// of the user directory, opening USER.LST and holding it against other
// openers, see FileService::HoldAgainstOpeners), reads
// USER.LST through, and tells on standard output, in plain text, what a
// run would find and do. It creates, changes and deletes nothing, draws
// no screen and makes no pause.

#include <string>
#include <string_view>
#include <vector>

namespace control {

// `operands` are what follows --check on the command line, its options
// taken (options.h), and `unknownOption` one among them that the program
// does not have. Ends with exit code 0 when a run would go ahead, 1 when
// it would stop; the last line says which, and for a stop the message the
// run would show and why.
[[noreturn]] void CheckRun(const std::vector<std::string>& operands, std::string_view unknownOption = {});

}  // namespace control
