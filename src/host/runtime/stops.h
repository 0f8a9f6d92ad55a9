#pragma once
// The run time's stops. Every way the program ends goes through Stop,
// which gives the terminal back and sets the exit code.

#include <string>
#include <string_view>

namespace host::runtime {

// Exit codes of the stops the program reports itself.
inline constexpr int ExitJobDone = 0;
inline constexpr int ExitReportedFailure = 1;
inline constexpr int ExitBreak = 255;
inline constexpr int ErrorOutOfMemory = 203;

// Ends the program with the exit code: the stop screen in force is given
// back, then the stop handler in force ends the process.
[[noreturn]] void Stop(int exitCode);

// Whether the job's result is in place. Once it is, every stop ends with
// ExitJobDone, though it shows and logs what stopped it as ever: an
// operator who trusts the exit code would otherwise run the job again on
// its own result. A run starts with nothing in place.
void NoteJobInPlace(bool inPlace);

// The fatal stop: shows "Runtime error NNN at PLACE." on the stop screen
// in force and in the operator's log, and stops with the error number as
// the exit code. The log's line also says why, as the screen's cannot:
// "Runtime error 005 at Rename C:\HOST\DATA\NEWUSER.LST.
// (/srv/bbs/host/data/NEWUSER.LST: Permission denied)".
[[noreturn]] void FatalStop(int errorNumber, std::string_view place, std::string_view why);
// The fatal stop's line: "Runtime error NNN at PLACE.".
std::string FatalLine(int errorNumber, std::string_view place);

// Writes one line the program shows the operator to standard error, as a
// plain line, when standard error is not the terminal the screen is on:
// a batch log then shows why a run failed. BEL characters are left out.
void LogForOperator(std::string_view line);

// What a stop shows and gives back: the fatal line goes on it, and it is
// given back (the last screen shown, the terminal as it was found) before
// the process ends. The console, once started, is the one in force.
class StopScreen {
 public:
  virtual void ShowFatalLine(std::string_view line) = 0;
  virtual void GiveBack() noexcept = 0;

 protected:
  ~StopScreen() = default;
};

// How a stop ends, once the screen is given back. The run time's own, in
// force unless another is installed, ends the process with the exit code,
// its output streams flushed; a test installs one that ends only the call
// it made (it throws), so that it sees the stop without a fork. EndWith
// must not return.
class StopHandler {
 public:
  virtual void EndWith(int exitCode) = 0;

 protected:
  ~StopHandler() = default;
};

}  // namespace host::runtime
