// The command line as command-line tools take it: what each form asks
// for, what is left for the command tail, and the option refused.

#include "control/options.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace control {
namespace {

using Arguments = std::vector<std::string>;

TEST(ReadProgramCall, TakesTheOptionsThenLeavesTheOperandsForTheCommandTail) {
  struct Case {
    Arguments arguments;
    ProgramAction action;
    Arguments operands;
    std::string unknownOption;
  };
  const Case cases[] = {
      {{}, ProgramAction::Run, {}, ""},
      {{"/srv/bbs/host"}, ProgramAction::Run, {"/srv/bbs/host"}, ""},
      {{"--help"}, ProgramAction::Help, {}, ""},
      {{"-h"}, ProgramAction::Help, {}, ""},
      {{"--version"}, ProgramAction::Version, {}, ""},
      {{"--check", "C:\\HOST"}, ProgramAction::Check, {"C:\\HOST"}, ""},
      {{"--check"}, ProgramAction::Check, {}, ""},
      {{"--undo", "C:\\HOST"}, ProgramAction::Undo, {"C:\\HOST"}, ""},
      {{"--check", "--undo", "C:\\HOST"}, ProgramAction::CheckUndo, {"C:\\HOST"}, ""},
      {{"--undo", "--check", "C:\\HOST"}, ProgramAction::CheckUndo, {"C:\\HOST"}, ""},
      {{"--undo", "--", "-v"}, ProgramAction::Undo, {"-v"}, ""},
      {{"--undo", "-v"}, ProgramAction::Undo, {}, "-v"},
      // Any other argument that begins with - is an option the program
      // lacks, wherever it stands before "--"; the first one is named.
      {{"-v"}, ProgramAction::Run, {}, "-v"},
      {{"--verbose", "DIR"}, ProgramAction::Run, {"DIR"}, "--verbose"},
      {{"DIR", "-x", "-y"}, ProgramAction::Run, {"DIR"}, "-x"},
      {{"--check", "-v"}, ProgramAction::Check, {}, "-v"},
      {{"-"}, ProgramAction::Run, {}, "-"},
      // "--" ends the options: what follows is the directory.
      {{"--", "-v"}, ProgramAction::Run, {"-v"}, ""},
      {{"--check", "--", "-v"}, ProgramAction::Check, {"-v"}, ""},
      {{"--", "--", "--help"}, ProgramAction::Run, {"--", "--help"}, ""},
      {{"./-v"}, ProgramAction::Run, {"./-v"}, ""},
      // The program's own options out of their place count as parameters,
      // so that the count refuses them; help is asked for alone.
      {{"--help", "--version"}, ProgramAction::Run, {"--help", "--version"}, ""},
      {{"DIR", "--check"}, ProgramAction::Run, {"DIR", "--check"}, ""},
      {{"DIR", "--undo"}, ProgramAction::Run, {"DIR", "--undo"}, ""},
      {{"--undo", "--undo", "DIR"}, ProgramAction::Undo, {"--undo", "DIR"}, ""},
      {{"--check", "DIR", "--undo"}, ProgramAction::Check, {"DIR", "--undo"}, ""},
      {{"--check", "--help"}, ProgramAction::Check, {"--help"}, ""},
      {{"--", "--help"}, ProgramAction::Run, {"--help"}, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.arguments));
    const ProgramCall call = ReadProgramCall(c.arguments);
    EXPECT_EQ(call.action, c.action);
    EXPECT_EQ(call.operands, c.operands);
    EXPECT_EQ(call.unknownOption, c.unknownOption);
  }
}

// Windows keeps its own ways of asking for help.
TEST(ReadProgramCall, TakesEveryWayOfAskingForHelpOnThisPlatform) {
#if defined(_WIN32)
  const Arguments requests = {"--help", "-h", "/?", "-?"};
#else
  const Arguments requests = {"--help", "-h"};
#endif
  ASSERT_EQ(HelpRequests().size(), requests.size());
  for (std::size_t i = 0; i < requests.size(); ++i) {
    EXPECT_EQ(HelpRequests()[i], requests[i]);
    EXPECT_EQ(ReadProgramCall(Arguments{requests[i]}).action, ProgramAction::Help) << requests[i];
  }
#if !defined(_WIN32)
  EXPECT_EQ(ReadProgramCall(Arguments{"-?"}).unknownOption, "-?");
  EXPECT_EQ(ReadProgramCall(Arguments{"/?"}).operands, Arguments{"/?"});
#endif
}

}  // namespace
}  // namespace control
