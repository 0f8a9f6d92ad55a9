#include "host/terminal/posix/terminal_signals.h"

#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <string_view>

#include "host/runtime/clock.h"
#include "host/runtime/operator_log.h"
#include "host/runtime/posix/interrupted.h"
#include "host/runtime/posix/removal_on_signal.h"
#include "host/runtime/posix/stop_signals.h"
#include "host/runtime/stops.h"
#include "host/terminal/machine_console.h"

namespace host::terminal::posix {
namespace {

// The signals after which the process ends.
constexpr std::array<int, 10> LeavingSignals = {SIGTERM, SIGHUP,  SIGQUIT, SIGSEGV, SIGBUS,
                                                SIGFPE,  SIGILL,  SIGABRT, SIGTRAP, SIGSYS};

// Shared with the handlers. Two leave buffers: the device fills the one
// not in use and then switches, so a handler never sees half an update.
struct Shared {
  int terminal = -1;
  termios savedMode{};
  termios rawMode{};
  std::array<std::array<char, LeaveBytesCapacity>, 2> leave{};
  std::array<std::size_t, 2> leaveLength{};
  // Released after the buffer is filled: the buffer is plain data, and
  // without the ordering its stores could move past the switch.
  std::atomic<int> leaveInUse = 0;
  volatile sig_atomic_t givenBack = 1;
  volatile sig_atomic_t breakNoted = 0;
  volatile sig_atomic_t repaintNoted = 0;
};

Shared shared;
static_assert(std::atomic<int>::is_always_lock_free, "a handler may only touch lock-free atomics");

// The handler each caught signal had before it was first caught. A
// signal is kept once however often it is caught, so the table holds at
// most every signal caught: the break, the resize, the stop and the
// leaving ones.
struct Previous {
  int signal;
  struct sigaction action;
};
std::array<Previous, LeavingSignals.size() + 3> previous{};
std::size_t previousCount = 0;

void OnLeavingSignal(int signal);

// SA_RESTART spares the file code EINTR from a break or a resize; poll
// and the sleeps still return early, so a wait for a key can repaint.
// While the handler of a signal that ends the process runs, the others
// wait: one of them would end the process in the middle of it, with the
// terminal half restored or the kept lines cut short.
void SetHandler(int signal, void (*handler)(int), struct sigaction* was = nullptr) {
  struct sigaction action{};
  action.sa_handler = handler;
  sigemptyset(&action.sa_mask);
  if (handler == OnLeavingSignal)
    for (const int leaving : LeavingSignals) sigaddset(&action.sa_mask, leaving);
  action.sa_flags = SA_RESTART;
  sigaction(signal, &action, was);
}

void WriteAll(int terminal, const char* bytes, std::size_t length) {
  while (length > 0) {
    const ssize_t written = runtime::posix::RetryInterrupted([&] { return write(terminal, bytes, length); });
    if (written <= 0) return;
    bytes += written;
    length -= static_cast<std::size_t>(written);
  }
}

void OnBreak(int) { shared.breakNoted = 1; }

void OnResize(int) { shared.repaintNoted = 1; }

// The file the run made and has not yet put in place (the marked entry)
// goes first: the process ends here, and no destructor of the run's will
// remove it. Once the job is in place (and the run has said so: the stop
// signals are blocked until then), a request to end is the end of a done
// run, as Ctrl-C then is. Either way the lines kept back for the terminal
// (the "Done:" line among them) follow the terminal's restored modes, as
// they follow them at a stop.
void OnLeavingSignal(int signal) {
  const bool jobDone = runtime::posix::IsStopSignal(signal) && runtime::JobInPlace();
  if (!jobDone) runtime::posix::RemoveMarkedEntry();
  GiveTerminalBack();
  const std::string_view held = runtime::TakeHeldLines();
  WriteAll(STDERR_FILENO, held.data(), held.size());
  if (jobDone) _exit(runtime::ExitJobDone);
  // Blocked while this handler runs, the signal raised again takes its
  // default action as soon as the handler returns.
  SetHandler(signal, SIG_DFL);
  raise(signal);
}

void TakeTerminalAgain() {
  tcsetattr(shared.terminal, TCSANOW, &shared.rawMode);
  static const char AutowrapOff[] = "\x1b[?7l";
  WriteAll(shared.terminal, AutowrapOff, sizeof AutowrapOff - 1);
  shared.givenBack = 0;
  shared.repaintNoted = 1;
}

// A stop (Ctrl-Z) that lands after the program has restored the terminal
// on its way out leaves the terminal to the shell when the process goes
// on: taken again, it would stay raw, since nothing restores it a second
// time.
void OnStop(int) {
  const int savedErrno = errno;
  const bool held = !shared.givenBack;
  GiveTerminalBack();
  SetHandler(SIGTSTP, SIG_DFL);
  sigset_t stop;
  sigemptyset(&stop);
  sigaddset(&stop, SIGTSTP);
  sigprocmask(SIG_UNBLOCK, &stop, nullptr);
  raise(SIGTSTP);
  // Continued: the shell had the terminal meanwhile.
  SetHandler(SIGTSTP, OnStop);
  if (held) TakeTerminalAgain();
  errno = savedErrno;
}

bool Kept(int signal) {
  return std::any_of(previous.begin(), previous.begin() + static_cast<std::ptrdiff_t>(previousCount),
                     [signal](const Previous& kept) { return kept.signal == signal; });
}

void Catch(int signal, void (*handler)(int)) {
  if (Kept(signal) || previousCount == previous.size()) {
    SetHandler(signal, handler);
    return;
  }
  Previous& kept = previous[previousCount++];
  kept.signal = signal;
  SetHandler(signal, handler, &kept.action);
}

}  // namespace

void CatchTerminalSignals(int terminal, const termios& savedMode, const termios& rawMode) {
  shared.terminal = terminal;
  shared.savedMode = savedMode;
  shared.rawMode = rawMode;
  shared.leaveLength = {};
  shared.repaintNoted = 0;
  shared.givenBack = 0;
  CatchBreak();
  Catch(SIGWINCH, OnResize);
  Catch(SIGTSTP, OnStop);
}

void ReleaseSignals() {
  while (previousCount > 0) {
    const Previous& kept = previous[--previousCount];
    sigaction(kept.signal, &kept.action, nullptr);
  }
  shared.givenBack = 1;
}

void SetLeaveBytes(std::string_view bytes) {
  const int spare = 1 - shared.leaveInUse.load(std::memory_order_relaxed);
  const std::size_t length = std::min(bytes.size(), LeaveBytesCapacity);
  std::memcpy(shared.leave[static_cast<std::size_t>(spare)].data(), bytes.data(), length);
  shared.leaveLength[static_cast<std::size_t>(spare)] = length;
  shared.leaveInUse.store(spare, std::memory_order_release);
}

void GiveTerminalBack() noexcept {
  if (shared.givenBack) return;
  shared.givenBack = 1;
  const int savedErrno = errno;
  const auto inUse = static_cast<std::size_t>(shared.leaveInUse.load(std::memory_order_acquire));
  WriteAll(shared.terminal, shared.leave[inUse].data(), shared.leaveLength[inUse]);
  // TCSANOW, not TCSAFLUSH: keys the program did not read stay for the shell.
  tcsetattr(shared.terminal, TCSANOW, &shared.savedMode);
  errno = savedErrno;
}

bool TakeRepaintNoted() {
  if (!shared.repaintNoted) return false;
  shared.repaintNoted = 0;
  return true;
}

}  // namespace host::terminal::posix

namespace host::terminal {

// The leaving signals too, headless as well: they find no terminal to
// restore there, but the entry marked for removal is removed all the same.
void CatchBreak() {
  posix::shared.breakNoted = 0;
  posix::Catch(SIGINT, posix::OnBreak);
  for (int signal : posix::LeavingSignals) posix::Catch(signal, posix::OnLeavingSignal);
}

void ReleaseBreak() { posix::ReleaseSignals(); }

bool BreakNoted() { return posix::shared.breakNoted != 0; }

// The break's handler wakes no one: a look every 50 ms is soon enough
// for a wait that only a break ends.
void WaitForBreak() {
  while (!BreakNoted()) runtime::SleepMs(50);
}

}  // namespace host::terminal
