// The real terminal device on a pseudo-terminal: what reaches the
// terminal is read from the pty's master side into a terminal emulator,
// keys are typed on the master side, and the ways out that only a
// process can take (signals, Ctrl-C) run in a child on its own pty.

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/time.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <functional>
#include <memory>
#include <ostream>
#include <string>
#include <thread>

#include "console/console.h"
#include "host/runtime/posix/removal_on_signal.h"
#include "host/runtime/stops.h"
#include "host/terminal/machine_console.h"
#include "host/terminal/posix/terminal_device.h"
#include "host/terminal/renderer.h"
#include "host/terminal/terminal.h"
#include "support/console_on.h"
#include "support/emulator.h"
#include "support/memory_console.h"
#include "support/screen_dump.h"
#include "support/stops.h"
#include "support/temp_dir.h"
#include "support/terminal_emulator.h"

namespace host::terminal::posix {
namespace {

using runtime::ExitBreak;
using testsupport::DumpScreen;
using testsupport::EmulatedCursorShape;
using testsupport::TerminalEmulator;

constexpr auto Patience = std::chrono::seconds(10);
const winsize ScreenSize{ScreenRows, ScreenColumns, 0, 0};

// Reads what the other side sent until the condition holds, the side is
// closed, or patience runs out.
void ReadUntil(int master, std::string& into, const std::function<bool()>& done) {
  const auto giveUp = std::chrono::steady_clock::now() + Patience;
  while (!done() && std::chrono::steady_clock::now() < giveUp) {
    pollfd output{master, POLLIN, 0};
    if (poll(&output, 1, 100) <= 0) continue;
    char buffer[4096];
    const ssize_t got = read(master, buffer, sizeof buffer);
    if (got <= 0) return;  // EIO: the slave side has closed
    into.append(buffer, static_cast<std::size_t>(got));
  }
}

// A pty whose slave side the device in this process drives.
class TerminalOnPty : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(openpty(&master_, &slave_, nullptr, nullptr, &ScreenSize), 0);
    ASSERT_EQ(tcgetattr(slave_, &before_), 0);
  }
  void TearDown() override {
    device_.reset();
    if (master_ >= 0) close(master_);
    close(slave_);
  }

  ConsoleDevice& Open(ColourMode mode = ColourMode::Sixteen) {
    device_ = OpenTerminalConsoleOn(dup(slave_), mode);
    return *device_;
  }

  // Everything the device has sent so far, fed to the emulator. The
  // marker, written behind the device's output, says where that ends.
  void Catch() {
    static const std::string Marker = "\x1b_end-of-output\x1b\\";
    ASSERT_EQ(write(slave_, Marker.data(), Marker.size()), static_cast<ssize_t>(Marker.size()));
    std::string output;
    ReadUntil(master_, output, [&] { return output.ends_with(Marker); });
    ASSERT_TRUE(output.ends_with(Marker));
    output.resize(output.size() - Marker.size());
    sent_ += output;
    terminal_.Feed(output);
  }

  void Type(std::string_view keys) {
    ASSERT_EQ(write(master_, keys.data(), keys.size()), static_cast<ssize_t>(keys.size()));
    // The keys are in the slave's input once it reports them readable.
    pollfd input{slave_, POLLIN, 0};
    ASSERT_EQ(poll(&input, 1, 10000), 1);
  }

  int master_ = -1;
  int slave_ = -1;
  termios before_{};
  std::unique_ptr<ConsoleDevice> device_;
  TerminalEmulator terminal_;
  std::string sent_;
};

TEST_F(TerminalOnPty, TakesRawModeKeepingTheInterruptKeyAndGivesTheModeBack) {
  Open();
  termios raw{};
  ASSERT_EQ(tcgetattr(slave_, &raw), 0);
  EXPECT_EQ(raw.c_lflag & (ICANON | ECHO), 0u);
  EXPECT_NE(raw.c_lflag & ISIG, 0u);
  EXPECT_EQ(raw.c_oflag & OPOST, 0u);
  EXPECT_EQ(raw.c_iflag & (ICRNL | IXON), 0u);
  device_->Restore();
  termios after{};
  ASSERT_EQ(tcgetattr(slave_, &after), 0);
  EXPECT_EQ(after.c_lflag, before_.c_lflag);
  EXPECT_EQ(after.c_iflag, before_.c_iflag);
  EXPECT_EQ(after.c_oflag, before_.c_oflag);
  EXPECT_EQ(after.c_cc[VMIN], before_.c_cc[VMIN]);
}

TEST_F(TerminalOnPty, ShowsTheConsoleOnABlankScreenWithTheOldContentsInTheScrollback) {
  terminal_.Feed("$ ls\r\nUSER.LST STATUS.DAT\r\n$ vextint c:\\host");
  const testsupport::ConsoleOn started(Open(ColourMode::TrueColour));
  console::SetForeground(14);
  console::SetBackground(1);
  console::WriteText("Changing Record: 12");
  console::PauseMs(0);
  Catch();
  EXPECT_EQ(terminal_.LinesPushedToScrollback(), 3);
  EXPECT_EQ(terminal_.Dump(), DumpScreen(console::Screen()));
  EXPECT_EQ(terminal_.CursorColumn(), 20);
  EXPECT_EQ(terminal_.CursorShape(), EmulatedCursorShape::Underline);
}

TEST_F(TerminalOnPty, LeavesTheLastScreenAndPutsTheShellWhereTheCursorStands) {
  const testsupport::ConsoleOn started(Open());
  console::SetWindow(1, 10, 80, 25);
  console::SetBackground(4);
  console::WriteLine("Done.");
  console::SetCursorScanLines(14, 0);
  console::PauseMs(0);
  device_->Restore();
  Catch();
  terminal_.Feed("$");
  EXPECT_EQ(terminal_.RowText(10).substr(0, 5), "Done.");
  EXPECT_EQ(terminal_.CellText(1, 11), "$");
  EXPECT_TRUE(terminal_.CellAt(1, 11).defaultBackground);
  EXPECT_TRUE(terminal_.CursorVisible());
  EXPECT_EQ(terminal_.CursorShape(), EmulatedCursorShape::Block);  // the terminal's default
  EXPECT_TRUE(sent_.ends_with("\x1b[?7h\x1b[0 q\x1b[?25h\x1b[11;1H"));
}

TEST_F(TerminalOnPty, SendsNothingWhileTheScreenStaysTheSame) {
  const testsupport::ConsoleOn started(Open());
  console::WriteText("x");
  console::PauseMs(0);
  Catch();
  sent_.clear();
  console::PauseMs(0);
  console::KeyWaiting();
  Catch();
  EXPECT_EQ(sent_, "");
}

// Frames go out only where the screen holds a whole picture, each between
// the markers of synchronized output: writes alone send nothing, however
// many and however long they go on; the end of a frame before a wait
// sends one at once when none went there a moment ago, and the end of a
// frame sends one once the frame interval has passed.
TEST_F(TerminalOnPty, SendsFramesOnlyWhereThePictureIsWhole) {
  const testsupport::ConsoleOn started(Open());
  console::PauseMs(0);
  Catch();
  sent_.clear();
  for (int record = 0; record < 300; ++record) {
    console::WriteText(console::PString("Changing Record: " + std::to_string(record)));
    console::WriteText("\r");
    if (record % 100 == 0) std::this_thread::sleep_for(std::chrono::milliseconds(3 * FrameIntervalMs));
  }
  Catch();
  EXPECT_EQ(sent_, "") << "a frame in the middle of a picture";

  console::EndFrameBeforeWait();
  Catch();
  EXPECT_TRUE(sent_.starts_with(FrameStart) && sent_.ends_with(FrameEnd)) << sent_;
  EXPECT_EQ(terminal_.RowText(1).substr(0, 20), "Changing Record: 299");

  sent_.clear();
  console::WriteText("Changing Record: 300");
  std::this_thread::sleep_for(std::chrono::milliseconds(3 * FrameIntervalMs));
  for (int frame = 0; frame < FramesBetweenLooks; ++frame) console::EndFrame();
  Catch();
  EXPECT_TRUE(sent_.starts_with(FrameStart) && sent_.ends_with(FrameEnd)) << sent_;
  EXPECT_EQ(terminal_.RowText(1).substr(0, 20), "Changing Record: 300");
}

// Each bell after the first waits its time: a pause sounds those that
// come due in it, and the device sounds those still waiting before it
// gives the terminal back, so that a stop right after a message still
// beeps three times.
TEST_F(TerminalOnPty, SoundsEachBellApartInThePausesAndTheRestBeforeTheTerminalIsGivenBack) {
  const testsupport::ConsoleOn started(Open());
  console::WriteText("\a\a\a");
  Catch();
  EXPECT_EQ(terminal_.Bells(), 1);
  console::PauseMs(BellSpacingMs);
  Catch();
  EXPECT_EQ(terminal_.Bells(), 2);
  console::PauseMs(BellSpacingMs);
  Catch();
  EXPECT_EQ(terminal_.Bells(), 3);

  console::WriteText("\a\a\a");
  device_->Restore();
  Catch();
  EXPECT_EQ(terminal_.Bells(), 6);
  EXPECT_LT(sent_.rfind('\a'), sent_.rfind("\x1b[?7h")) << "a bell came after the terminal was given back";
}

TEST_F(TerminalOnPty, LeavesTheKeyWaitingAndKeysNotReadForTheShell) {
  ConsoleDevice& device = Open();
  EXPECT_FALSE(device.KeyWaiting());
  Type("ab\n");
  EXPECT_TRUE(device.KeyWaiting());
  EXPECT_TRUE(device.KeyWaiting());
  EXPECT_EQ(device.ReadKeyCode(), 'a');
  device.Restore();
  // The shell reads on in its own mode what the program left.
  pollfd input{slave_, POLLIN, 0};
  ASSERT_EQ(poll(&input, 1, 5000), 1) << "the keys left were thrown away";
  char left[8] = {};
  EXPECT_EQ(read(slave_, left, sizeof left), 2);
  EXPECT_STREQ(left, "b\n");
}

TEST_F(TerminalOnPty, GivesZeroForAKeyWithoutACharacterAndTakesItsWholeSequence) {
  ConsoleDevice& device = Open();
  Type("\x1b[A\x1bOP\x1b[15~\xc3\xa9q");
  EXPECT_EQ(device.ReadKeyCode(), 0);
  EXPECT_EQ(device.ReadKeyCode(), 0);
  EXPECT_EQ(device.ReadKeyCode(), 0);
  EXPECT_EQ(device.ReadKeyCode(), 0x82);
  EXPECT_EQ(device.ReadKeyCode(), 'q');
  EXPECT_FALSE(device.KeyWaiting());
}

TEST_F(TerminalOnPty, GivesEscapeWhenNothingFollowsIt) {
  ConsoleDevice& device = Open();
  Type("\x1b");
  EXPECT_EQ(device.ReadKeyCode(), 27);
  EXPECT_FALSE(device.KeyWaiting());
}

TEST_F(TerminalOnPty, RepaintsEverythingAfterAResize) {
  const testsupport::ConsoleOn started(Open());
  console::SetBackground(2);
  console::ClearWindow();
  console::WriteText("before the resize");
  console::PauseMs(0);
  Catch();
  terminal_.Feed("\x1b[0m\x1b[2J");  // what a terminal may do to its screen on a resize
  raise(SIGWINCH);
  console::PauseMs(0);
  Catch();
  EXPECT_EQ(terminal_.Dump(), DumpScreen(console::Screen()));
}

TEST_F(TerminalOnPty, ShowsWhatFitsATerminalSmallerThanTheScreen) {
  const winsize small{20, 60, 0, 0};
  ASSERT_EQ(ioctl(master_, TIOCSWINSZ, &small), 0);
  TerminalEmulator terminal(60, 20);
  const testsupport::ConsoleOn started(Open());
  for (int row = 1; row <= 24; ++row) console::WriteLine(console::PString(std::string(70, '.')));
  console::PauseMs(0);
  Catch();
  terminal.Feed(sent_);
  EXPECT_EQ(terminal.RowText(20), std::string(60, '.'));
  EXPECT_EQ(terminal.CursorRow(), 20);
  // Only the start pushed a line, the one the cursor stood on; the
  // screen's own rows never scroll the smaller terminal.
  EXPECT_EQ(terminal.LinesPushedToScrollback(), 1);
}

TEST_F(TerminalOnPty, AFailedWriteIsTheFatalStopOfTheDeviceWriteFault) {
  const testsupport::ConsoleOn started(Open());
  console::PauseMs(0);
  close(master_);  // the terminal hangs up: every write fails from now on
  master_ = -1;
  console::WriteText("lost");
  EXPECT_EQ(testsupport::ExitCodeOf([] { console::PauseMs(0); }), 160);
  // The device stays silent afterwards instead of stopping again.
  EXPECT_EQ(testsupport::ExitCodeOf([] { console::WriteText("more"); console::PauseMs(0); }), -1);
}

void OnAlarm(int) {}

TEST_F(TerminalOnPty, PausesTheWholeTimeThoughSignalsInterrupt) {
  ConsoleDevice& device = Open();
  struct sigaction alarm{};
  alarm.sa_handler = OnAlarm;
  struct sigaction before{};
  sigaction(SIGALRM, &alarm, &before);
  const itimerval every2ms{{0, 2000}, {0, 2000}};
  setitimer(ITIMER_REAL, &every2ms, nullptr);
  const auto start = std::chrono::steady_clock::now();
  device.PauseMs(60);
  const auto waited = std::chrono::steady_clock::now() - start;
  const itimerval off{};
  setitimer(ITIMER_REAL, &off, nullptr);
  sigaction(SIGALRM, &before, nullptr);
  EXPECT_GE(waited, std::chrono::milliseconds(60));
}

// A child process on a pty of its own, as the program runs from a shell:
// the pty is its controlling terminal, and its standard streams go to
// /dev/null, so only /dev/tty can reach the terminal.
class ChildOnPty {
 public:
  // With `errorsToTheTerminal`, standard error stays the pty, as where
  // the program is started from a shell.
  explicit ChildOnPty(const std::function<int()>& body, bool errorsToTheTerminal = false) {
    pid_ = forkpty(&master_, nullptr, nullptr, &ScreenSize);
    if (pid_ == 0) {
      const rlimit noCore{0, 0};
      setrlimit(RLIMIT_CORE, &noCore);
      // Held open so that the pty does not hang up before the device
      // opens /dev/tty; the device never sees this descriptor.
      [[maybe_unused]] const int hold = dup(STDIN_FILENO);
      const int null = open("/dev/null", O_RDWR);
      for (int stream : {STDIN_FILENO, STDOUT_FILENO, STDERR_FILENO})
        if (stream != STDERR_FILENO || !errorsToTheTerminal) dup2(null, stream);
      _exit(runtime::RunUntilStop(body));
    }
  }
  ~ChildOnPty() {
    if (pid_ > 0 && !status_) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
    if (master_ >= 0) close(master_);
  }

  bool Started() const { return pid_ > 0; }
  void WaitFor(std::string_view text) {
    WaitUntil([&] { return output_.find(text) != std::string::npos; });
  }
  void WaitUntil(const std::function<bool()>& done) { ReadUntil(master_, output_, done); }
  void Type(std::string_view keys) { ASSERT_GT(write(master_, keys.data(), keys.size()), 0); }
  void Signal(int signal) { kill(pid_, signal); }
  // To the terminal's foreground job, as a key of the terminal would.
  void SignalForeground(int signal) { kill(-tcgetpgrp(master_), signal); }
  // Reads everything up to the child's end; its wait status.
  int Finish() {
    ReadUntil(master_, output_, [] { return false; });
    int status = 0;
    if (waitpid(pid_, &status, WNOHANG) != pid_) {  // out of patience
      kill(pid_, SIGKILL);
      waitpid(pid_, &status, 0);
    }
    status_ = status;
    return status;
  }
  const std::string& Output() const { return output_; }
  // The terminal's mode as the child left it (a pty's master side reads
  // its slave's settings).
  termios Mode() const {
    termios mode{};
    tcgetattr(master_, &mode);
    return mode;
  }

 private:
  pid_t pid_ = -1;
  int master_ = -1;
  std::string output_;
  std::optional<int> status_;
};

// The child: the program's console on the real terminal, a screen in
// colour with the cursor hidden, then idle pauses until something ends it.
int ShowScreenAndWait() {
  auto device = OpenTerminalConsole();
  const testsupport::ConsoleOn started(*device);
  console::SetBackground(1);
  console::SetForeground(15 | 0x10);
  console::SetCursorScanLines(14, 0);
  console::WriteText("ready");
  for (;;) {
    console::PauseMs(5);
    console::KeyWaiting();
  }
}

TEST(TerminalInAProcess, CtrlCIsTheBreakAndStopsWith255) {
  ChildOnPty child(ShowScreenAndWait);
  ASSERT_TRUE(child.Started());
  child.WaitFor("ready");
  child.Type("\x03");
  const int status = child.Finish();
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), ExitBreak);
  TerminalEmulator terminal;
  terminal.Feed(child.Output());
  EXPECT_EQ(terminal.RowText(1).substr(0, 7), "ready^C");
  EXPECT_EQ(terminal.CursorRow(), 2);
  EXPECT_TRUE(terminal.CursorVisible());
  EXPECT_NE(child.Mode().c_lflag & ICANON, 0u);
}

class TerminalGivenBackOnSignal : public testing::TestWithParam<int> {};

INSTANTIATE_TEST_SUITE_P(Signals, TerminalGivenBackOnSignal,
                         testing::Values(SIGTERM, SIGHUP, SIGQUIT, SIGSEGV, SIGABRT),
                         [](const auto& info) { return std::string(sigabbrev_np(info.param)); });

TEST_P(TerminalGivenBackOnSignal, RestoresTheModeTheCursorAndTheColoursThenDiesOfIt) {
  ChildOnPty child(ShowScreenAndWait);
  ASSERT_TRUE(child.Started());
  child.WaitFor("ready");
  child.Signal(GetParam());
  const int status = child.Finish();
  ASSERT_TRUE(WIFSIGNALED(status));
  EXPECT_EQ(WTERMSIG(status), GetParam());
  TerminalEmulator terminal;
  terminal.Feed(child.Output());
  terminal.Feed("$");
  EXPECT_EQ(terminal.RowText(1).substr(0, 6), "ready$");
  EXPECT_TRUE(terminal.AttributeAt(1, 1) == 0x9F);  // the last screen stays
  EXPECT_TRUE(terminal.CellAt(6, 1).defaultBackground);
  EXPECT_TRUE(terminal.CursorVisible());
  EXPECT_TRUE(child.Output().ends_with("\x1b[0m\x1b[?7h\x1b[0 q\x1b[?25h\x1b[1;6H"));
  const termios mode = child.Mode();
  EXPECT_NE(mode.c_lflag & ICANON, 0u);
  EXPECT_NE(mode.c_lflag & ECHO, 0u);
}

// The operator's lines kept back for the terminal follow it restored on
// every way out by a signal, once: a signal that asks the process to end
// once the job is in place ends it with 0, any other signal kills it.
struct HeldLinesOnSignal {
  int signal;
  bool jobInPlace;
};

void PrintTo(const HeldLinesOnSignal& c, std::ostream* out) {
  *out << sigabbrev_np(c.signal) << (c.jobInPlace ? " once the job is in place" : " before the job is in place");
}

// What the run would have kept back at that moment.
std::string HeldLine(const HeldLinesOnSignal& c) {
  return c.jobInPlace ? "Done: 5 records rewritten" : "USER.LST is held by its lock alone";
}

class HeldLinesWrittenOnSignal : public testing::TestWithParam<HeldLinesOnSignal> {};

// qemu-user reports a signal that kills the program it runs on the
// program's standard error, after the program's last byte: here the pty.
std::string WithoutTheEmulatorsReport(std::string output) {
  const std::size_t report = output.rfind("qemu: uncaught target signal ");
  if (testsupport::Emulated() && report != std::string::npos) output.resize(report);
  return output;
}

INSTANTIATE_TEST_SUITE_P(Signals, HeldLinesWrittenOnSignal,
                         testing::Values(HeldLinesOnSignal{SIGTERM, false}, HeldLinesOnSignal{SIGSEGV, false},
                                         HeldLinesOnSignal{SIGABRT, false}, HeldLinesOnSignal{SIGTERM, true},
                                         HeldLinesOnSignal{SIGHUP, true}, HeldLinesOnSignal{SIGQUIT, true},
                                         HeldLinesOnSignal{SIGSEGV, true}),
                         [](const auto& info) {
                           return std::string(sigabbrev_np(info.param.signal)) +
                                  (info.param.jobInPlace ? "OnceTheJobIsInPlace" : "BeforeTheJobIsInPlace");
                         });

TEST_P(HeldLinesWrittenOnSignal, AfterTheTerminalIsRestored) {
  const HeldLinesOnSignal c = GetParam();
  const bool endsAsDone = c.jobInPlace && c.signal != SIGSEGV;
  ChildOnPty child(
      [&c] {
        runtime::LogForOperator(HeldLine(c));
        runtime::NoteJobInPlace(c.jobInPlace);
        return ShowScreenAndWait();
      },
      true);
  ASSERT_TRUE(child.Started());
  child.WaitFor("ready");
  EXPECT_EQ(child.Output().find(HeldLine(c)), std::string::npos);
  child.Signal(c.signal);
  const int status = child.Finish();
  if (endsAsDone) {
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
  } else {
    ASSERT_TRUE(WIFSIGNALED(status));
    EXPECT_EQ(WTERMSIG(status), c.signal);
  }
  EXPECT_TRUE(WithoutTheEmulatorsReport(child.Output())
                  .ends_with("\x1b[0m\x1b[?7h\x1b[0 q\x1b[?25h\x1b[1;6H" + HeldLine(c) + "\r\n"))
      << testing::PrintToString(child.Output());
}

// A second signal that ends the process, sent while the handler of the
// first still writes the kept lines (a line far longer than the pty's
// buffer, which the test stops reading), waits for it: the lines reach
// the terminal whole and once, and the process ends as after the first
// alone, with 0 once the job is in place.
TEST(TerminalInAProcess, ASecondLeavingSignalWaitsUntilTheKeptLinesAreWritten) {
  const std::string line = "Done: " + std::string(1 << 20, 'x');
  for (const bool jobInPlace : {true, false}) {
    SCOPED_TRACE(jobInPlace ? "once the job is in place" : "before the job is in place");
    ChildOnPty child(
        [&] {
          runtime::LogForOperator(line);
          runtime::NoteJobInPlace(jobInPlace);
          return ShowScreenAndWait();
        },
        true);
    ASSERT_TRUE(child.Started());
    child.WaitFor("ready");
    child.Signal(SIGTERM);
    child.WaitFor("Done: xxxx");
    child.Signal(SIGHUP);
    const int status = child.Finish();
    if (jobInPlace) {
      ASSERT_TRUE(WIFEXITED(status));
      EXPECT_EQ(WEXITSTATUS(status), 0);
    } else {
      EXPECT_TRUE(WIFSIGNALED(status));
    }
    const std::string output = WithoutTheEmulatorsReport(child.Output());
    const std::size_t said = output.find("Done: ");
    EXPECT_TRUE(output.ends_with(line + "\r\n")) << output.size() - said << " bytes of the line written";
    EXPECT_EQ(output.find("Done: ", said + 1), std::string::npos);
  }
}

// Ctrl-Z from a shell: the program is a job in the foreground group of a
// session whose leader (the shell, here the pty's child) waits for it.
// The job starts once the terminal is its own: a job in the background
// that touched the terminal's mode would be stopped for it.
pid_t StartForegroundJob(int (*body)()) {
  const pid_t job = fork();
  if (job == 0) {
    setpgid(0, 0);
    while (tcgetpgrp(STDIN_FILENO) != getpgrp()) usleep(1000);
    _exit(runtime::RunUntilStop(body));
  }
  setpgid(job, job);
  tcsetpgrp(STDIN_FILENO, job);
  return job;
}

// The test ends the job once it has drawn its screen again.
int SuspendAndResumeAsAJob() {
  const pid_t job = StartForegroundJob(ShowScreenAndWait);
  const auto modeNow = [] {
    termios mode{};
    tcgetattr(STDIN_FILENO, &mode);
    return mode.c_lflag & (ICANON | ECHO | ISIG);
  };
  while (modeNow() != ISIG) usleep(1000);  // the job has taken the terminal
  int status = 0;
  kill(job, SIGTSTP);
  waitpid(job, &status, WUNTRACED);
  const bool stopped = WIFSTOPPED(status);
  const bool givenBack = modeNow() == (ICANON | ECHO | ISIG);
  kill(job, SIGCONT);
  waitpid(job, &status, 0);
  return stopped && givenBack && WIFSIGNALED(status) ? 0 : 1;
}

TEST(TerminalInAProcess, GivesTheTerminalBackWhileStoppedAndTakesItAgainAfter) {
  ChildOnPty child([] {
    // A shell's job control needs the terminal on its standard input.
    dup2(open("/dev/tty", O_RDWR), STDIN_FILENO);
    return SuspendAndResumeAsAJob();
  });
  ASSERT_TRUE(child.Started());
  // Stopped, the terminal got its mode and cursor back; resumed, the
  // screen was cleared and drawn again.
  std::size_t repaint = std::string::npos;
  child.WaitUntil([&] {
    const std::string& output = child.Output();
    const std::size_t leave = output.find("\x1b[?7h");
    if (leave == std::string::npos) return false;
    repaint = output.find("\x1b[0m\x1b[H\x1b[2J", leave);
    return repaint != std::string::npos && output.find("ready", repaint) != std::string::npos;
  });
  EXPECT_NE(repaint, std::string::npos);
  child.SignalForeground(SIGTERM);
  const int status = child.Finish();
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
}

// A Ctrl-Z that lands after the program has given the terminal back, in
// its last moments: the job stops itself there and, continued, reports
// the mode it finds.
int StopAfterGivingBackAsAJob() {
  const pid_t job = StartForegroundJob([] {
    auto device = OpenTerminalConsole();
    device->Restore();
    raise(SIGTSTP);
    termios mode{};
    tcgetattr(STDIN_FILENO, &mode);
    return (mode.c_lflag & ICANON) != 0 ? 0 : 1;
  });
  int status = 0;
  waitpid(job, &status, WUNTRACED);
  const bool stopped = WIFSTOPPED(status) && WSTOPSIG(status) == SIGTSTP;
  kill(job, SIGCONT);
  waitpid(job, &status, 0);
  return stopped && WIFEXITED(status) ? WEXITSTATUS(status) : 2;
}

TEST(TerminalInAProcess, LeavesTheTerminalToTheShellAfterAStopOnTheWayOut) {
  ChildOnPty child([] {
    dup2(open("/dev/tty", O_RDWR), STDIN_FILENO);
    return StopAfterGivingBackAsAJob();
  });
  ASSERT_TRUE(child.Started());
  const int status = child.Finish();
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
  const termios mode = child.Mode();
  EXPECT_NE(mode.c_lflag & ICANON, 0u);
  EXPECT_NE(mode.c_lflag & ECHO, 0u);
}

TEST(TerminalInAProcess, RunsHeadlessWithoutATerminal) {
  int output[2];
  ASSERT_EQ(pipe(output), 0);
  const pid_t pid = fork();
  if (pid == 0) {
    setsid();  // no controlling terminal from here on
    dup2(output[1], STDOUT_FILENO);
    dup2(output[1], STDERR_FILENO);
    auto device = OpenTerminalConsole();
    const testsupport::ConsoleOn started(*device);
    console::WriteText("nothing to see\a");
    const auto start = std::chrono::steady_clock::now();
    console::PauseMs(30);
    const bool paused = std::chrono::steady_clock::now() - start >= std::chrono::milliseconds(30);
    const bool keyless = !console::KeyWaiting();
    device->Restore();
    _exit(paused && keyless ? 0 : 1);
  }
  close(output[1]);
  int status = 0;
  waitpid(pid, &status, 0);
  char written[64];
  const ssize_t got = read(output[0], written, sizeof written);
  close(output[0]);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
  EXPECT_EQ(got, 0);
}

// A batch job ended by a signal from outside (SIGTERM from a scheduler,
// SIGHUP as its session goes) has no terminal to give back, but the
// entry marked for removal goes first all the same, and the job dies of
// the signal. Unmarked, it stays.
TEST(TerminalInAProcess, HeadlessASignalThatEndsTheRunRemovesTheMarkedEntryFirst) {
  testsupport::TempDir dir;
  for (const int signal : {SIGTERM, SIGHUP}) {
    for (const bool marked : {true, false}) {
      SCOPED_TRACE(std::string(sigabbrev_np(signal)) + (marked ? ", marked" : ", unmarked"));
      testsupport::WriteFile(dir / "NEWUSER.LST", "half written");
      const pid_t pid = fork();
      if (pid == 0) {
        setsid();
        auto device = OpenTerminalConsole();
        const int directory = open(dir.Path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        runtime::posix::MarkForRemovalOnSignal(directory, "NEWUSER.LST");
        if (!marked) runtime::posix::UnmarkRemovalOnSignal();
        raise(signal);
        _exit(0);
      }
      int status = 0;
      waitpid(pid, &status, 0);
      ASSERT_TRUE(WIFSIGNALED(status));
      EXPECT_EQ(WTERMSIG(status), signal);
      EXPECT_EQ(std::filesystem::exists(dir / "NEWUSER.LST"), !marked);
    }
  }
}

// Devices one inside another keep no more than the handlers from before
// the first: the last one given back leaves the process as it found it.
TEST(TerminalInAProcess, ManyHeadlessDevicesAtOnceGiveTheBreakBackAsFound) {
  const pid_t pid = fork();
  if (pid == 0) {
    struct sigaction before{};
    sigaction(SIGINT, nullptr, &before);
    {
      std::vector<std::unique_ptr<ConsoleDevice>> devices;
      for (int i = 0; i < 40; ++i) devices.push_back(OpenHeadlessConsole());
      while (!devices.empty()) devices.pop_back();
    }
    struct sigaction after{};
    sigaction(SIGINT, nullptr, &after);
    _exit(after.sa_handler == before.sa_handler ? 0 : 1);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
}

}  // namespace
}  // namespace host::terminal::posix
