#pragma once
// The real program in a pseudo-terminal of 80x25, as a sysop starts it
// from a shell: the child is a session leader with the pty as its
// controlling terminal, so Ctrl-C typed on the master reaches it as the
// terminal's interrupt. Everything the child sends goes to a sink (the
// terminal emulator) and is kept raw as well.

#include <sys/types.h>

#include <chrono>
#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "support/permissions.h"

namespace e2e {

struct RunOptions {
  // What starts the program, its arguments after it: by default
  // ProgramPath() (under the build's emulator, support/emulator.h); an
  // emulator and the program it runs for another platform's build.
  std::vector<std::string> command;
  std::vector<std::string> arguments;
  // Settings added to the test's own environment.
  std::vector<std::pair<std::string, std::string>> environment;
  // Runs the child's clock ten times fast (libfaketime), for the tests
  // that would otherwise sit through the program's long holds.
  bool fastClock = false;
  // Standard input from /dev/null and standard output and error to these
  // files, leaving only the controlling terminal on the pty.
  std::optional<std::string> redirectOutputTo;
  std::optional<std::string> redirectErrorsTo;
  // Standard error to a pipe whose reader has gone, as `vextint DIR 2>&1 |
  // true` leaves it once true has ended.
  bool errorsToClosedPipe = false;
  // Another account to run as than the test's own (root's).
  std::optional<testsupport::TestAccount> account;
};

// The program under test: $VEXTINT_BUILD_DIR/vextint.
std::string ProgramPath();
// A tool of ours beside it, e.g. make_sample_host.
std::string ToolPath(std::string_view tool);
// Whether the fast clock can be used with this build; the sanitizer
// runtime refuses to share the preload list.
bool FastClockAvailable();

class PtySession {
 public:
  using Sink = std::function<void(std::string_view output)>;

  PtySession(const RunOptions& options, Sink sink);
  // Kills a child that is still running, so a failed test leaves nothing.
  ~PtySession();
  PtySession(const PtySession&) = delete;
  PtySession& operator=(const PtySession&) = delete;

  // Types on the terminal's keyboard.
  void Send(std::string_view keys);
  // Sends the signal to the program, as `kill` from another shell does.
  void Signal(int signal);
  // Stops the terminal taking output, as a slow terminal does: the
  // child's next write to it blocks until the output is let go again.
  void HoldOutput();
  void ReleaseOutput();
  // The keys typed that wait in the terminal's input queue for the child
  // to read them. The terminal takes keys in the order they were typed,
  // so a key waiting there means that it has acted on every key before
  // it: a Ctrl-C's interrupt has been sent.
  std::size_t KeysWaiting() const;
  // Feeds output to the sink until done() holds (true) or the timeout
  // passes (false). done() is asked after every piece of output.
  bool PumpUntil(const std::function<bool()>& done, std::chrono::milliseconds timeout);
  // Feeds all output until the child ends; its exit code, 128 + the
  // signal number when a signal ended it, or nothing at the timeout.
  std::optional<int> WaitExit(std::chrono::milliseconds timeout);
  bool Exited() const { return exitCode_.has_value(); }
  const std::string& RawOutput() const { return raw_; }

 private:
  // Feeds what is there; true when the child holds no descriptor of the
  // terminal just now.
  bool ReadAvailable();
  void Reap();

  pid_t child_ = -1;
  int master_ = -1;
  int shellSide_ = -1;
  Sink sink_;
  std::string raw_;
  std::optional<int> exitCode_;
};

}  // namespace e2e
