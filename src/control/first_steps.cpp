/*
 * Takes a run's opening steps and tells each in plain text, ending in an exit code handed back to
 * the caller. The status record has to be loaded first, since the choice of the user directory and
 * the words about it come from the shared loaded record. A step that fails says its line and
 * returns 1 instead of unwinding, so the caller has to pass that code on. Only with the directory
 * open and its confinement tried does control go to the caller's own function.
 */
#include "control/first_steps.h"

#include <cstdio>

#include "control/driver.h"
#include "hostconfig/status_file.h"
#include "host/files/dos_names.h"
#include "host/files/file_service.h"
#include "host/runtime/command_line.h"
#include "host/runtime/stops.h"
#include "screenkit/text_layout.h"

namespace control {
namespace {

using host::runtime::ExitJobDone;
using host::runtime::ExitReportedFailure;
using usercolours::DirectoryChoice;
using usercolours::UserDirectory;

// A directory text of STATUS.DAT's as it is shown.
std::string Shown(const console::PString& text) { return host::files::UpToNul(text.View()); }

// Reads both directory texts from the loaded record, not from `chosen`, so the choice must have
// been made from that same record.
std::string WhyThisDirectory(const usercolours::ChosenDirectory& chosen) {
  const std::string first = Shown(hostconfig::UserFileDirectory(hostconfig::LoadedStatusRecord));
  const std::string alternate = Shown(hostconfig::AlternateUserFileDirectory(hostconfig::LoadedStatusRecord));
  switch (chosen.choice) {
    case DirectoryChoice::FirstOnly:
      return "the first one in STATUS.DAT, whose flag allows no alternate";
    case DirectoryChoice::FirstHoldsUserFile:
      return "the first one in STATUS.DAT, which holds a USER.LST (the flag allows the alternate, " + alternate + ")";
    case DirectoryChoice::Alternate:
      return "the alternate one: STATUS.DAT's flag allows it, and the first, " + first + ", holds no USER.LST";
  }
  // Reached only by a value that no case names. The switch has no default, so a compiler can warn
  // when an enumerator is added without its words.
  return "";
}

// Confined as a run confines itself, so that USER.LST is read and the
// other names looked at as a confined run would; the line says how far.
void ConfineAsARunDoes(UserDirectory& directory) {
  host::files::Confinement reached;
  const host::files::Outcome confined = directory.ConfineToDirectory(reached);
  // Where the confinement could not even be tried, the outcome says why.
  std::string line = "Confinement: " + (reached.reach.empty() ? "none: " + host::files::Explained(confined)
                                                              : reached.reach);
  // Either flag alone is enough to leave this ending out.
  if (!reached.confined && !reached.filtered) line += "; a run goes on unconfined";
  Say(line);
}

}  // namespace

void Say(const std::string& line) {
  std::fputs(host::runtime::PlainText(line).c_str(), stdout);
  std::fputc('\n', stdout);
}

// Hands the code back so that a caller can say the line and leave in one return. "Nothing undone:
// ", "Unable to access USER.LST!" and a reason x give: Nothing undone: Unable to access USER.LST!
// (x)
int SayStop(std::string_view stopping, std::string_view message, std::string_view why) {
  Say(std::string(stopping) + std::string(message) + " (" + std::string(why) + ")");
  return ExitReportedFailure;
}

int LoadStatusRecordAsARunDoes(const std::vector<std::string>& arguments, std::string_view unknownOption,
                               std::string_view usageStop, std::string_view stopping) {
  // Has to come before the count: ParameterCount counts the pieces of the command line as cut at
  // blanks, not the entries of `arguments`. The single argument "MY HOST" counts as two and ends
  // in the usage.
  host::runtime::SetCommandLine(arguments);
  if (host::runtime::ParameterCount() != 1 || !unknownOption.empty()) {
    Say(UsageExplained(unknownOption));
    Say(std::string(usageStop));
    return ExitReportedFailure;
  }
  const console::PString typed(host::runtime::Parameter(1));
  StatusDirectory = screenkit::UpperCaseText(typed);
  std::string hostPath;
  const std::vector<hostconfig::StatusReport> reports = hostconfig::ReadStatusRecord(typed, hostPath);
  // There can be several reports, and each gets its line before the one return below; SayStop's
  // code is dropped here for that reason.
  for (const hostconfig::StatusReport& report : reports) SayStop(stopping, report.message.View(), report.why);
  if (!reports.empty()) return ExitReportedFailure;
  Say("STATUS.DAT: " + hostPath + " (" + host::files::ShownDosName(StatusDirectory.Str() + "\\STATUS.DAT") +
      "), its first record of " + std::to_string(hostconfig::StatusRecordSize) + " bytes read");
  return ExitJobDone;
}

int InUserDirectoryAsARunOpensIt(std::string_view stopping, std::string_view changer,
                                 const std::function<int(UserDirectory&)>& rest) {
  const usercolours::ChosenDirectory chosen = usercolours::ChooseUserDirectory(hostconfig::LoadedStatusRecord);
  // Where it cannot be opened, it is named by its text alone.
  const std::string unopened = "User directory: " + Shown(chosen.directory) + ", " + WhyThisDirectory(chosen);
  // Tested on the text alone, before a UserDirectory is made from it.
  if (!UserDirectory::NamesFit(chosen.directory)) {
    Say(unopened);
    return SayStop(stopping, "Unable to access USER.LST!", UserDirectory::WhyNamesDoNotFit(chosen.directory));
  }
  UserDirectory directory(chosen.directory);
  if (const auto error = directory.OpenDirectory()) {
    Say(unopened);
    return SayStop(stopping, "Unable to access USER.LST!", host::files::Explained(error));
  }
  Say("User directory: " + directory.DirectoryPath() + " (" + Shown(chosen.directory) + "), " +
      WhyThisDirectory(chosen));
  if (const std::string outside = directory.OutsideOf(hostconfig::LoadedStatusDirectory); !outside.empty())
    Say("Outside: " + outside + ": " + std::string(changer) + " changes that directory's USER.LST");
  // How far the confinement reached is told but stops nothing. It comes after the open and before
  // `rest`, so that what `rest` does is already under it.
  ConfineAsARunDoes(directory);
  // The directory is local to this function, so `rest` must not keep the reference after it
  // returns.
  return rest(directory);
}

}  // namespace control
