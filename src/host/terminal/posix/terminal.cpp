#include "host/terminal/terminal.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>

#include "host/runtime/clock.h"
#include "host/runtime/posix/interrupted.h"
#include "host/terminal/machine_console.h"
#include "host/terminal/posix/terminal_device.h"
#include "host/terminal/posix/terminal_signals.h"
#include "host/terminal/renderer.h"
#include "host/terminal/terminal_keys.h"

namespace host::terminal::posix {
namespace {

using runtime::MonotonicMs;
using runtime::SleepUntilMs;

// How long a lone Escape waits for the rest of a sequence.
constexpr int EscapeWaitMs = 40;

termios RawModeOf(termios mode) {
  mode.c_iflag &= ~static_cast<tcflag_t>(IXON | ICRNL | INLCR | IGNCR | ISTRIP | BRKINT);
  mode.c_oflag &= ~static_cast<tcflag_t>(OPOST);
  // ISIG stays: Ctrl-C is the program's break. NOFLSH keeps it from
  // discarding screen output on its way, which would leave the terminal
  // showing something else than the renderer believes.
  mode.c_lflag &= ~static_cast<tcflag_t>(ECHO | ICANON | IEXTEN);
  mode.c_lflag |= NOFLSH;
  mode.c_cflag |= CS8;
  mode.c_cc[VMIN] = 1;
  mode.c_cc[VTIME] = 0;
  return mode;
}

class TerminalDevice final : public MachineConsole {
 public:
  TerminalDevice(int terminal, const termios& savedMode, ColourMode mode);
  ~TerminalDevice() override;

  void Present(const ScreenImage& screen) override;
  void SoundBell() override { Send("\a"); }
  void SoundBellAtEnd() noexcept override;
  void PauseMs(std::uint32_t milliseconds) override;
  bool KeyWaiting() override;
  std::uint8_t ReadKeyCode() override;
  void Restore() noexcept override;

 private:
  void MeasureTerminal();
  void TakeRepaint();
  void Send(std::string_view bytes);
  bool WaitForInput(int timeoutMs);
  bool ReadByte(std::string& into);

  int terminal_;
  ColourMode mode_;
  ShownTerminal shown_;
  ScreenImage latest_{};
  std::string out_;
  std::string unread_;  // bytes read past the last key taken
};

TerminalDevice::TerminalDevice(int terminal, const termios& savedMode, ColourMode mode)
    : terminal_(terminal), mode_(mode) {
  const termios raw = RawModeOf(savedMode);
  CatchTerminalSignals(terminal_, savedMode, raw);
  SetLeaveBytes(LeaveSequence(1, 1));
  tcsetattr(terminal_, TCSANOW, &raw);
  MeasureTerminal();
  Send(EnterSequence(shown_.rows));
}

TerminalDevice::~TerminalDevice() {
  Restore();
  ReleaseSignals();
  close(terminal_);
}

void TerminalDevice::MeasureTerminal() {
  winsize size{};
  if (ioctl(terminal_, TIOCGWINSZ, &size) == 0 && size.ws_col > 0 && size.ws_row > 0) {
    shown_.columns = size.ws_col;
    shown_.rows = size.ws_row;
  }
}

// After a resize or a return from a stop the terminal may show anything:
// clear it and draw everything again.
void TerminalDevice::TakeRepaint() {
  if (!TakeRepaintNoted()) return;
  MeasureTerminal();
  shown_.Forget();
  out_ += "\x1b[0m\x1b[H\x1b[2J";
}

void TerminalDevice::Present(const ScreenImage& screen) {
  if (Silent()) return;
  out_ = FrameStart;
  TakeRepaint();
  RenderScreen(shown_, screen, mode_, out_);
  latest_ = screen;
  NotePresented();
  if (out_.size() == FrameStart.size()) return;
  out_ += FrameEnd;
  // The leave bytes are brought up to date first, so that a signal that
  // lands while the frame is being written already leaves the cursor
  // after the frame.
  SetLeaveBytes(LeaveSequence(*shown_.cursorColumn, *shown_.cursorRow));
  Send(out_);
}

void TerminalDevice::Send(std::string_view bytes) {
  while (!WriteFailed() && !bytes.empty()) {
    const ssize_t written =
        runtime::posix::RetryInterrupted([&] { return write(terminal_, bytes.data(), bytes.size()); });
    if (written <= 0) FailWrite("the terminal", written < 0 ? std::strerror(errno) : "nothing could be written");
    bytes.remove_prefix(static_cast<std::size_t>(written));
  }
}

void TerminalDevice::PauseMs(std::uint32_t milliseconds) {
  const std::uint64_t deadline = MonotonicMs() + milliseconds + 1;
  while (!SleepSoundingBells(deadline)) Present(latest_);
}

bool TerminalDevice::WaitForInput(int timeoutMs) {
  const std::uint64_t deadline = MonotonicMs() + static_cast<std::uint64_t>(timeoutMs);
  for (;;) {
    pollfd input{terminal_, POLLIN, 0};
    const int wait = timeoutMs < 0 ? -1 : static_cast<int>(deadline - std::min(deadline, MonotonicMs()));
    const int ready = poll(&input, 1, wait);
    if (ready > 0) return (input.revents & POLLIN) != 0;
    if (ready == 0 || errno != EINTR || BreakNoted()) return false;
    Present(latest_);
  }
}

bool TerminalDevice::ReadByte(std::string& into) {
  char byte;
  for (;;) {
    const ssize_t got = read(terminal_, &byte, 1);
    if (got == 1) {
      into += byte;
      return true;
    }
    if (got < 0 && errno == EINTR && !BreakNoted()) continue;
    return false;
  }
}

bool TerminalDevice::KeyWaiting() {
  if (!unread_.empty()) return true;
  pollfd input{terminal_, POLLIN, 0};
  return poll(&input, 1, 0) > 0 && (input.revents & POLLIN) != 0;
}

std::uint8_t TerminalDevice::ReadKeyCode() {
  // One byte at a time and no more than the key needs: what the program
  // does not read stays in the terminal for the shell.
  std::string bytes;
  bytes.swap(unread_);
  while (bytes.empty()) {
    if (BreakNoted()) return 0;
    // A break, or a terminal that hung up: the console decides what follows.
    if (!WaitForInput(-1) || !ReadByte(bytes)) return 0;
  }
  DecodedKey key = DecodeKey(bytes, true);
  while (key.needsMore) {
    const bool more = WaitForInput(EscapeWaitMs) && ReadByte(bytes);
    key = DecodeKey(bytes, more);
  }
  unread_ = bytes.substr(key.length);
  return key.code;
}

void TerminalDevice::SoundBellAtEnd() noexcept {
  if (WriteFailed()) return;
  [[maybe_unused]] const ssize_t written = runtime::posix::RetryInterrupted([&] { return write(terminal_, "\a", 1); });
}

void TerminalDevice::Restore() noexcept {
  if (!TakeRestore()) return;
  SoundWaitingBells();
  GiveTerminalBack();
}

}  // namespace

std::unique_ptr<ConsoleDevice> OpenTerminalConsoleOn(int terminal, ColourMode mode) {
  termios saved{};
  if (tcgetattr(terminal, &saved) != 0) return nullptr;
  return std::make_unique<TerminalDevice>(terminal, saved, mode);
}

}  // namespace host::terminal::posix

namespace host::terminal {

std::unique_ptr<ConsoleDevice> OpenTerminalConsole() {
  const int terminal = open("/dev/tty", O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (terminal >= 0) {
    auto device = posix::OpenTerminalConsoleOn(terminal, ColourModeFor(std::getenv("COLORTERM")));
    if (device) return device;
    close(terminal);
  }
  return OpenHeadlessConsole();
}

}  // namespace host::terminal
