#pragma once
// A cross build's programs are of another architecture than the machine
// that tests them: ctest runs each test under an emulator (qemu-user, the
// build's CMAKE_CROSSCOMPILING_EMULATOR), and a test that starts a program
// of the build (vextint, make_sample_host, screen_to_svg) starts it under
// the same emulator. The emulator's words are VEXTINT_EMULATOR, blank
// between them; empty in a native build.

#include <sstream>
#include <string>
#include <vector>

namespace testsupport {

inline constexpr const char* Emulator = VEXTINT_EMULATOR;

inline bool Emulated() { return *Emulator != '\0'; }

// The command that starts a program of the build: the program itself, or
// the emulator and the program.
inline std::vector<std::string> ProgramCommand(const std::string& program) {
  std::vector<std::string> command;
  std::istringstream words(Emulator);
  for (std::string word; words >> word;) command.push_back(word);
  command.push_back(program);
  return command;
}

// A word as a POSIX shell reads it back: in single quotes.
inline std::string ShellQuoted(const std::string& word) {
  std::string quoted = "'";
  for (char c : word) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return quoted + "'";
}

// ProgramCommand as one line for a shell.
inline std::string ProgramCommandLine(const std::string& program) {
  std::string line;
  for (const std::string& word : ProgramCommand(program)) line += (line.empty() ? "" : " ") + ShellQuoted(word);
  return line;
}

}  // namespace testsupport
