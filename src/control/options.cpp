/*
 * Sorts the arguments with one index that runs through two loops: the leading --check and --undo
 * settle the action, then what is left becomes operands or the unknown option. Nothing is refused
 * here; the result only carries what a later count of parameters refuses.
 */
#include "control/options.h"

#include <algorithm>

namespace control {
namespace {

// On Windows help is also asked for the DOS way.
#if defined(_WIN32)
constexpr std::string_view Help[] = {"--help", "-h", "/?", "-?"};
#else
constexpr std::string_view Help[] = {"--help", "-h"};
#endif
constexpr std::string_view VersionRequest = "--version";
constexpr std::string_view CheckRequest = "--check";
constexpr std::string_view UndoRequest = "--undo";
constexpr std::string_view EndOfOptions = "--";

bool AsksForHelp(std::string_view argument) { return std::find(std::begin(Help), std::end(Help), argument) != std::end(Help); }

bool IsOwnOption(std::string_view argument) {
  return AsksForHelp(argument) || argument == VersionRequest || argument == CheckRequest || argument == UndoRequest;
}

}  // namespace

std::span<const std::string_view> HelpRequests() { return Help; }

ProgramCall ReadProgramCall(std::span<const std::string> arguments) {
  ProgramCall call;
  // Only a lone request gets help. With "--help X" both words end up as operands of a run, two
  // where one is wanted.
  if (arguments.size() == 1 && AsksForHelp(arguments[0])) return {ProgramAction::Help, {}, {}};
  if (arguments.size() == 1 && arguments[0] == VersionRequest) return {ProgramAction::Version, {}, {}};
  std::size_t next = 0;
  bool check = false, undo = false;
  for (; next < arguments.size(); ++next) {
    // Each is taken once. In "--check --check DIR" the second one ends this loop and becomes an
    // operand beside DIR.
    if (!check && arguments[next] == CheckRequest) {
      check = true;
    } else if (!undo && arguments[next] == UndoRequest) {
      undo = true;
    } else {
      break;
    }
  }
  call.action = undo ? (check ? ProgramAction::CheckUndo : ProgramAction::Undo)
                     : (check ? ProgramAction::Check : ProgramAction::Run);
  bool optionsEnded = false;
  for (; next < arguments.size(); ++next) {
    const std::string& argument = arguments[next];
    // Only the first "--" is dropped; a second one is an operand.
    if (!optionsEnded && argument == EndOfOptions) {
      optionsEnded = true;
      continue;
    }
    // A lone "-" counts as an unknown option too.
    if (!optionsEnded && argument.starts_with('-') && !IsOwnOption(argument)) {
      if (call.unknownOption.empty()) call.unknownOption = argument;
      continue;
    }
    call.operands.push_back(argument);
  }
  return call;
}

}  // namespace control
