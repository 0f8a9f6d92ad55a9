#pragma once
// `vextint --undo DIR` puts the previous user file back, as safely as a
// run puts its new one in place (usercolours/undo.h), and `vextint
// --check --undo DIR` says whether it would, changing nothing. Both take
// a run's first steps by the run's own code, as the check does, and tell
// on standard output, in plain text, what they find and do; neither draws
// a screen or makes a pause.

#include <string>
#include <string_view>
#include <vector>

namespace control {

// `operands` are what follows the options on the command line, and
// `unknownOption` one among them that the program does not have (which
// stops it as the usage does). Ends with exit code 0 when the undo is done
// (or would go ahead), 1 when it changed nothing, and otherwise with the
// DOS error of an operation that failed once the names had begun to
// change; the last line says which.
[[noreturn]] void UndoRun(const std::vector<std::string>& operands, bool foreseeOnly,
                          std::string_view unknownOption = {});

}  // namespace control
