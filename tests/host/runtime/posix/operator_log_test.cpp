#include "host/runtime/stops.h"

#include <fcntl.h>
#include <pty.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <string>
#include <string_view>

namespace host::runtime {
namespace {

enum class StandardError { Pipe, OwnTerminal, OtherTerminal };

// What a child writes through LogForOperator to the standard error it is
// given (a pipe, the terminal it runs on, its controlling terminal, where
// the screen is, or a terminal it does not run on), around what stands
// for its screen ("[screen]"), before it stops.
std::string LoggedTo(StandardError where, std::string_view line = "\a\a\aUnable to access USER.LST!") {
  int master = -1, slave = -1;
  int pipeEnds[2];
  if (openpty(&master, &slave, nullptr, nullptr, nullptr) != 0 || pipe(pipeEnds) != 0) return "<no pty>";
  const pid_t child = fork();
  if (child == 0) {
    setsid();
    if (where == StandardError::OwnTerminal && ioctl(slave, TIOCSCTTY, 0) != 0) _exit(1);
    dup2(where == StandardError::Pipe ? pipeEnds[1] : slave, STDERR_FILENO);
    LogForOperator(line);
    // A line for a log alone: the screen shows it already.
    LogScreenLine("STATUS.DAT file.");
    [[maybe_unused]] const ssize_t drawn = write(STDERR_FILENO, "[screen]", 8);
    RunUntilStop([]() -> int { Stop(ExitReportedFailure); });
    _exit(0);
  }
  close(slave);
  close(pipeEnds[1]);
  int status = 0;
  waitpid(child, &status, 0);
  const int from = where == StandardError::Pipe ? pipeEnds[0] : master;
  fcntl(from, F_SETFL, O_NONBLOCK);
  char bytes[256];
  const ssize_t got = read(from, bytes, sizeof bytes);
  close(master);
  close(pipeEnds[0]);
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return "<child failed>";
  return got > 0 ? std::string(bytes, static_cast<std::size_t>(got)) : "";
}

// A log gets the plain line at once; the terminal of the screen gets it
// once the stop has given the screen back, after whatever the screen
// showed, so that it stays there after the program ends.
TEST(LogForOperator, WritesThePlainLineToALogAtOnceAndToTheTerminalOfTheScreenAtTheStop) {
  EXPECT_EQ(LoggedTo(StandardError::Pipe), "Unable to access USER.LST!\nSTATUS.DAT file.\n[screen]");
  // A terminal turns the line end into CR LF.
  EXPECT_EQ(LoggedTo(StandardError::OtherTerminal), "Unable to access USER.LST!\r\nSTATUS.DAT file.\r\n[screen]");
  EXPECT_EQ(LoggedTo(StandardError::OwnTerminal), "[screen]Unable to access USER.LST!\r\n");
}

// A name that holds control characters (another account's directory,
// renamed during the run) reaches neither a log nor the terminal as
// them: ESC would start a command of the terminal's, CR would write the
// rest of the line over its start. Each is shown as cat -v shows it.
TEST(LogForOperator, ShowsTheControlCharactersOfANameAsCatDoes) {
  const std::string line = "Done: 5 records rewritten in /srv/D\x1b]0;title\a\x1b[2J\rX\x7f/USER.LST";
  const std::string shown = "Done: 5 records rewritten in /srv/D^[]0;title^[[2J^MX^?/USER.LST";
  EXPECT_EQ(LoggedTo(StandardError::Pipe, line), shown + "\nSTATUS.DAT file.\n[screen]");
  EXPECT_EQ(LoggedTo(StandardError::OwnTerminal, line), "[screen]" + shown + "\r\n");
}

}  // namespace
}  // namespace host::runtime
