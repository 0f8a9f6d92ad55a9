#pragma once
// The run without the writing. `vextint --check DIR` takes a run's first
// steps by the run's own code (the one parameter, STATUS.DAT, the choice
// of the user directory, the open and the holds of USER.LST), reads
// USER.LST through, and tells on standard output, in plain text, what a
// run would find and do. It creates, changes and deletes nothing, draws
// no screen and makes no pause.

namespace control {

// `arguments` are what follows --check on the command line. Ends with
// exit code 0 when a run would go ahead, 1 when it would stop; the last
// line says which, and for a stop the message the run would show and why.
[[noreturn]] void CheckRun(int argumentCount, const char* const* arguments);

}  // namespace control
