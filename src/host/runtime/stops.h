#pragma once
// The run time's stops. Every way the program ends goes through Stop,
// which gives the terminal back and sets the exit code.

#include <string_view>

namespace host::runtime {

// Exit codes of the stops the program reports itself.
inline constexpr int ExitJobDone = 0;
inline constexpr int ExitReportedFailure = 1;
inline constexpr int ExitBreak = 255;
inline constexpr int ErrorOutOfMemory = 203;

// Ends the program with the exit code. Runs the registered cleanup (the
// terminal's restore) first.
[[noreturn]] void Stop(int exitCode);

// The fatal stop: writes "Runtime error NNN at PLACE." through the
// run-time output and stops with the error number as the exit code.
[[noreturn]] void FatalStop(int errorNumber, std::string_view place);

// Writes one line the program shows the operator to standard error, as a
// plain line, when standard error is not the terminal the screen is on:
// a batch log then shows why a run failed. BEL characters are left out.
void LogForOperator(std::string_view line);

// Where the fatal-error line is written; the console installs a writer
// that puts it on the screen at the cursor.
using RuntimeOutput = void (*)(std::string_view line);
void SetRuntimeOutput(RuntimeOutput output);

// Called by Stop before the process ends (the console restores its
// device here). One hook; a new one replaces the old.
using StopCleanup = void (*)() noexcept;
void SetStopCleanup(StopCleanup cleanup);

// Tests take the stop instead of ending the process: the handler must not
// return (a test throws its own exception from it). Null restores the
// real stop.
using StopHandler = void (*)(int exitCode);
void SetStopHandler(StopHandler handler);

}  // namespace host::runtime
