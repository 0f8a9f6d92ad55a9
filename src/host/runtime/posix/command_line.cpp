#include "host/runtime/command_line.h"

namespace host::runtime {

// POSIX passes bytes, which DOS names take as they are.
std::string TakeProgramArguments(int&, char**&) { return {}; }

}  // namespace host::runtime
