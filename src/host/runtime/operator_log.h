#pragma once
// Beneath LogForOperator (stops.h): the line is built here, the same on
// every platform; each platform folder says where the screen is and
// writes the line.

#include <string_view>

namespace host::runtime {

// Whether standard error is where the screen is, so that the line would
// only write over the screen.
bool StandardErrorIsTheScreen();
// Writes the text to standard error, as best it can: a batch log that
// cannot be written changes nothing.
void WriteToStandardError(std::string_view text);

}  // namespace host::runtime
