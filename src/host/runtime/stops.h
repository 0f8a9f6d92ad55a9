#pragma once
// How the program stops. Every way the program ends goes through Stop,
// which restores the terminal and sets the exit code.

#include <functional>
#include <string>
#include <string_view>

namespace host::runtime {

// Exit codes of the stops the program reports itself.
inline constexpr int ExitJobDone = 0;
inline constexpr int ExitReportedFailure = 1;
inline constexpr int ExitBreak = 255;
inline constexpr int ErrorOutOfMemory = 203;

// Ends the program with the exit code: the installed StopScreen restores
// the terminal, then the stop unwinds to the innermost RunUntilStop, which
// returns the exit code. Every destructor on the way runs. A stop is therefore
// never raised where it cannot unwind: in a destructor, or in a function
// that must not throw.
[[noreturn]] void Stop(int exitCode);

// Calls `run` and returns what it returns or, where it ends in a stop, the
// stop's exit code. This is the one place where a stop ends: a run's main
// goes through it, and so does a test (testsupport::ExitCodeOf), so that a
// stop restores the same things in both.
int RunUntilStop(const std::function<int()>& run);

// Records whether the job's result is in place. Once it is, every stop
// ends with ExitJobDone, though it still shows and logs what stopped it:
// an operator who trusts the exit code would otherwise run the job again
// on its own result. A run starts with nothing in place.
void NoteJobInPlace(bool inPlace);
// What NoteJobInPlace last noted; safe to ask in a signal handler, where
// a signal that asks the process to end ends a run whose job is in place
// with ExitJobDone.
bool JobInPlace() noexcept;

// While such an object exists, the signals by which another process asks
// this one to end (SIGTERM, SIGHUP, SIGQUIT on POSIX) are blocked, and
// take effect once the last one is destroyed: the few file operations
// that put the new file in place and say so, or the old one back, are
// never cut in two by them. A fault's signals are not blocked. Nothing on
// Windows, which catches no such request (closing the console ends the
// process where it stands).
class DeferredStopSignals {
 public:
  DeferredStopSignals();
  ~DeferredStopSignals();
  DeferredStopSignals(const DeferredStopSignals&) = delete;
  DeferredStopSignals& operator=(const DeferredStopSignals&) = delete;
};

// The fatal stop: shows "Runtime error NNN at PLACE." on the stop screen
// in force and in the operator's log, and stops with the error number as
// the exit code. The log's line also says why, as the screen's cannot:
// "Runtime error 005 at Rename C:\HOST\DATA\NEWUSER.LST.
// (/srv/bbs/host/data/NEWUSER.LST: Permission denied)".
[[noreturn]] void FatalStop(int errorNumber, std::string_view place, std::string_view why);
// The fatal stop's line: "Runtime error NNN at PLACE.".
std::string FatalLine(int errorNumber, std::string_view place);

// A text for the operator's terminal or log, plain: the BEL characters of
// the screen's messages left out, and every other control character (ESC
// among them, that a directory's name may hold) shown as `cat -v` shows
// it, "^[", so that no name drives the terminal that shows it.
std::string PlainText(std::string_view text);
// Writes one line for the operator to standard error as PlainText: at once where standard error is a log (not
// the terminal the screen is on), so that a batch log shows why a run
// failed; where it is that terminal, at the stop, once the last screen is
// shown and the terminal's modes are restored, so that the reason of a
// failure and what a run did stay on the terminal after the program ends.
void LogForOperator(std::string_view line);
// Logs a line that the screen shows word for word (the usage lines), but
// only to a log: on the terminal, the screen itself stays to show it.
void LogScreenLine(std::string_view line);

// The screen a stop writes to and restores; once the console has started,
// it is the one installed. ShowFatalLine writes the fatal line on it.
// GiveBack, called before the stop unwinds, shows the last screen drawn
// and puts the terminal back as the program found it. Showing the last
// screen is a console write like any other: if it fails, that is a fatal
// stop, which replaces the stop under way, as it does while the fatal
// line is shown.
class StopScreen {
 public:
  virtual void ShowFatalLine(std::string_view line) = 0;
  virtual void GiveBack() = 0;

 protected:
  ~StopScreen() = default;
};

}  // namespace host::runtime
