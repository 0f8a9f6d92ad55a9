#include "host/runtime/process_start.h"

#include <windows.h>

namespace host::runtime {

// A drive that is not ready or a write-protected disk must fail the
// operation with its DOS error, as the program expects, not stop the run
// in a message box that asks the operator to retry. Standard handles the
// caller left closed need nothing here: the file service's handles are
// its own, never the numbers of the standard streams, and there is no
// signal for a closed pipe.
void PrepareProcess() { SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOOPENFILEERRORBOX); }

}  // namespace host::runtime
