#pragma once
// The system's own words for a Win32 error code, as the operator's log
// quotes them: FormatMessage's text, without the line end and the full
// stop it comes with.

#include <string>

namespace host::runtime::windows {

std::string SystemMessage(unsigned long errorCode);

}  // namespace host::runtime::windows
