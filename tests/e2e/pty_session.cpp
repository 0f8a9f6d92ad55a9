#include "pty_session.h"

#include <fcntl.h>
#include <grp.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <stdexcept>

#include "support/emulator.h"
#include "support/fast_clock.h"

namespace e2e {

namespace {

std::string BuildDir() {
  const char* dir = std::getenv("VEXTINT_BUILD_DIR");
  return dir != nullptr ? dir : ".";
}

void RedirectOrDie(const char* path, int flags, int target) {
  const int fd = open(path, flags, 0644);
  if (fd < 0 || dup2(fd, target) < 0) _exit(126);
  close(fd);
}

// In the child, between fork and exec: only async-signal-safe calls and
// the environment, which this process alone now owns.
[[noreturn]] void StartChild(const RunOptions& options) {
  setenv("TERM", "xterm-256color", 1);
  unsetenv("COLORTERM");
  // The emulator reads UTF-8, and says so as a terminal's session would:
  // Wine draws its console only for a locale whose characters it can
  // send, and draws nothing at all under the bare C locale that a fresh
  // machine's CI gives.
  setenv("LANG", "C.UTF-8", 1);
  unsetenv("LC_ALL");
  unsetenv("LC_CTYPE");
  for (const auto& [name, value] : options.environment) setenv(name.c_str(), value.c_str(), 1);
  if (options.fastClock) {
    setenv("LD_PRELOAD", testsupport::FaketimeLibrary, 1);
    setenv("FAKETIME", testsupport::FastClockSetting, 1);
  }
  if (options.redirectOutputTo || options.redirectErrorsTo)
    RedirectOrDie("/dev/null", O_RDONLY, STDIN_FILENO);
  if (options.redirectOutputTo)
    RedirectOrDie(options.redirectOutputTo->c_str(), O_WRONLY | O_CREAT | O_TRUNC, STDOUT_FILENO);
  if (options.redirectErrorsTo)
    RedirectOrDie(options.redirectErrorsTo->c_str(), O_WRONLY | O_CREAT | O_TRUNC, STDERR_FILENO);
  int ends[2];
  if (options.errorsToClosedPipe) {
    if (pipe(ends) != 0 || dup2(ends[1], STDERR_FILENO) < 0) _exit(126);
    close(ends[0]);
    close(ends[1]);
  }

  if (options.account) {
    const testsupport::TestAccount& account = *options.account;
    if (setgroups(account.groups.size(), account.groups.data()) != 0 ||
        setresgid(account.groups.front(), account.groups.front(), account.groups.front()) != 0 ||
        setresuid(account.user, account.user, account.user) != 0)
      _exit(126);
  }
  const std::vector<std::string> command =
      options.command.empty() ? testsupport::ProgramCommand(ProgramPath()) : options.command;
  std::vector<char*> argv;
  for (const std::vector<std::string>* words : {&command, &options.arguments})
    for (const std::string& word : *words) argv.push_back(const_cast<char*>(word.c_str()));
  argv.push_back(nullptr);
  execv(argv[0], argv.data());
  _exit(127);
}

}  // namespace

std::string ProgramPath() { return BuildDir() + "/vextint"; }

std::string ToolPath(std::string_view tool) { return BuildDir() + "/" + std::string(tool); }

bool FastClockAvailable() {
#ifdef VEXTINT_E2E_SANITIZED
  return false;
#else
  return testsupport::FastClockInstalled();
#endif
}

PtySession::PtySession(const RunOptions& options, Sink sink) : sink_(std::move(sink)) {
  winsize size{};
  size.ws_row = 25;
  size.ws_col = 80;
  child_ = forkpty(&master_, nullptr, nullptr, &size);
  if (child_ < 0) throw std::runtime_error("forkpty failed");
  if (child_ == 0) StartChild(options);
  // The terminal stays open on this side as a shell keeps it open under
  // the programs it starts, so a child that closes its standard streams
  // does not hang the terminal up.
  shellSide_ = open(ptsname(master_), O_RDWR | O_NOCTTY | O_CLOEXEC);
  fcntl(master_, F_SETFL, fcntl(master_, F_GETFL) | O_NONBLOCK);
}

PtySession::~PtySession() {
  if (!exitCode_) {
    kill(child_, SIGKILL);
    waitpid(child_, nullptr, 0);
  }
  if (shellSide_ >= 0) close(shellSide_);
  close(master_);
}

void PtySession::HoldOutput() { tcflow(shellSide_, TCOOFF); }

void PtySession::ReleaseOutput() { tcflow(shellSide_, TCOON); }

std::size_t PtySession::KeysWaiting() const {
  int waiting = 0;
  return ioctl(shellSide_, FIONREAD, &waiting) == 0 && waiting > 0 ? static_cast<std::size_t>(waiting) : 0;
}

void PtySession::Signal(int signal) {
  if (child_ > 0 && !Exited()) kill(child_, signal);
}

void PtySession::Send(std::string_view keys) {
  while (!keys.empty()) {
    const ssize_t written = write(master_, keys.data(), keys.size());
    if (written < 0 && errno != EINTR && errno != EAGAIN) return;
    if (written > 0) keys.remove_prefix(static_cast<std::size_t>(written));
  }
}

bool PtySession::ReadAvailable() {
  char buffer[65536];
  for (;;) {
    const ssize_t got = read(master_, buffer, sizeof buffer);
    if (got > 0) {
      const std::string_view piece(buffer, static_cast<std::size_t>(got));
      raw_ += piece;
      sink_(piece);
      continue;
    }
    if (got < 0 && errno == EINTR) continue;
    // EIO: no descriptor of the terminal is open in the child at this
    // moment, which does not yet mean that it has ended.
    return got == 0 || errno == EIO;
  }
}

void PtySession::Reap() {
  int status = 0;
  if (exitCode_ || waitpid(child_, &status, WNOHANG) != child_) return;
  exitCode_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  // What the child wrote before it ended is still in the terminal.
  ReadAvailable();
}

bool PtySession::PumpUntil(const std::function<bool()>& done, std::chrono::milliseconds timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  for (;;) {
    if (done()) return true;
    if (exitCode_) return false;
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) return false;
    pollfd ready{master_, POLLIN, 0};
    poll(&ready, 1, static_cast<int>(std::min<long>(left.count(), 20)));
    // A hung-up master polls ready at once: wait a little instead.
    if (ReadAvailable()) usleep(2000);
    Reap();
  }
}

std::optional<int> PtySession::WaitExit(std::chrono::milliseconds timeout) {
  PumpUntil([this] { return Exited(); }, timeout);
  return exitCode_;
}

}  // namespace e2e
