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
// Writes the text, lines ended by LF, to standard error where it is the
// screen, after the screen is given back: on a terminal as it is, on the
// Windows console as its characters in code page 437.
void WriteToTheScreen(std::string_view text);
// Writes what LogForOperator held back for the end, once: the stop calls
// it once the screen is given back.
void WriteHeldLines();

}  // namespace host::runtime
