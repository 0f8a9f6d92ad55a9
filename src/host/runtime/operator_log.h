#pragma once
// The parts under LogForOperator (stops.h): the line is built here, the
// same on every platform; each platform folder says whether standard
// error is the screen's terminal, and writes the line.

#include <string_view>

namespace host::runtime {

// Whether standard error is the terminal (or Windows console) that shows
// the screen, where a line written during the run would only be drawn
// over.
bool StandardErrorIsTheScreen();
// Writes the text to standard error and ignores a failure: a log that
// cannot be written must not change the run.
void WriteToStandardError(std::string_view text);
// Writes the text (lines ended by LF) to standard error when that is the
// screen's terminal, after the terminal is restored: to a POSIX terminal
// as bytes, to the Windows console as the characters that the code page
// 437 bytes stand for.
void WriteToTheScreen(std::string_view text);
// Writes the lines LogForOperator kept back, once; Stop calls it after it
// has restored the terminal.
void WriteHeldLines();
// Takes the lines LogForOperator kept back and not yet written, so that
// they are written once: empty where there are none, or where they were
// taken already. For the handler of a signal that ends the process, which
// writes them after it has restored the terminal (async-signal-safe); the
// text stays as it is until the process ends.
std::string_view TakeHeldLines() noexcept;

}  // namespace host::runtime
