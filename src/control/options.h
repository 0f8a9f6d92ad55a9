#pragma once
// The command line as command-line tools take it, before the DOS command
// tail is made of what is left: the options first, then the operands.
//
//   vextint [--] DIR
//   vextint --check [--] DIR
//   vextint --undo [--] DIR
//   vextint --check --undo [--] DIR
//   vextint --help | -h | --version        (on Windows also /? and -?)
//
// Help and the version are asked for alone; --check and --undo come
// first, in either order. Every other argument that
// begins with - before a "--" is an option: one the program does not have
// is refused (the usage screen, as for a wrong count), and one that it
// has but out of its place counts as a parameter, so that the count
// refuses it. "--" ends the options: `vextint -- -v` is the directory -v.

#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace control {

enum class ProgramAction { Run, Check, Undo, CheckUndo, Help, Version };

struct ProgramCall {
  ProgramAction action = ProgramAction::Run;
  // What the command tail is made of, for a run, a check or an undo.
  std::vector<std::string> operands;
  // The first argument taken for an option that the program does not
  // have, as given; empty when there is none.
  std::string unknownOption;
};

// The arguments after the program's name.
ProgramCall ReadProgramCall(std::span<const std::string> arguments);

// The ways to ask for help on this platform, as the help lists them.
std::span<const std::string_view> HelpRequests();

}  // namespace control
