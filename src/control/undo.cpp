/*
 * Carries out an undo, or only foresees one, and turns its result into lines and an exit code. The
 * first steps load the status record and open the user directory; inside it the undo fills a
 * record of what it found and may give a stop, and the lines about both are written only after it
 * has returned. One flag, `foreseeOnly`, goes through the whole path and picks the wording as well
 * as whether files may change.
 */
#include "control/undo.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "control/first_steps.h"
#include "hostconfig/status_file.h"
#include "host/runtime/stops.h"
#include "usercolours/undo.h"
#include "usercolours/user_directory.h"

namespace control {
namespace {

using host::runtime::ExitJobDone;
using host::runtime::ExitReportedFailure;
using usercolours::UserDirectory;

// Both are put directly before a message, hence the blank at the end. The usage stop has no
// message to follow and uses whole sentences instead.
constexpr std::string_view UndoWouldStop = "An undo would stop: ";
constexpr std::string_view NothingUndone = "Nothing undone: ";

std::string RecordsText(std::uint64_t records) {
  return std::to_string(records) + (records == 1 ? " record" : " records");
}

// The fragment decides the joining words: 3 records and fragment 0 give ", 3 records, no trailing
// fragment", while fragment 7 gives ", 3 records and a trailing fragment of 7 bytes".
std::string ContentsLine(std::string_view name, const std::string& path, std::uint64_t records,
                         std::size_t fragment) {
  return std::string(name) + ": " + path + ", " + RecordsText(records) +
         (fragment == 0 ? ", no trailing fragment" : " and a trailing fragment of " + std::to_string(fragment) + " bytes");
}

void SayHold(const usercolours::UndoFound& found) {
  if (found.held) {
    Say("Hold: USER.LST is held against every other opener, so that no host process can write it unnoticed "
        "during the undo");
  } else {
    Say("Hold: USER.LST is held by its lock alone (" + found.holdWhy +
        "): a host process that opens it without a lock during the undo goes unnoticed");
  }
}

// What the two files hold, and whether USER.LST is the run's file.
void SayFound(const UserDirectory& directory, const usercolours::UndoFound& found) {
  // Without a comparison the counts mean nothing, so not even the hold is told, and the line of
  // the stop stands alone.
  if (!found.compared) return;
  const usercolours::RunComparison& compared = found.comparison;
  SayHold(found);
  if (!found.directoryUnheldWhy.empty())
    Say("Directory: the undo can neither hold it against a second run nor flush its new names to the disk (" +
        found.directoryUnheldWhy + "): USER.LST's lock alone keeps a second run out, and the names reach the disk "
        "when the system writes them");
  Say(ContentsLine("USER.LST", directory.UserFilePath(), compared.userRecords, compared.userFragment));
  Say(ContentsLine("USER.BAK", directory.BackupPath(), compared.backupRecords, compared.backupFragment));
  // Said only on a match; files that differ get just their two contents lines here.
  if (compared.Matches())
    Say("USER.LST is what a run makes of USER.BAK: USER.BAK's " + RecordsText(compared.backupRecords) +
        ", each with the colours of USER.BAK's first record");
}

// Meant for an undo that has taken place: any way other than Exchanged is worded as the rename.
std::string DoneLine(const UserDirectory& directory, const usercolours::UndoFound& found) {
  const std::string how = found.way == usercolours::UndoWay::Exchanged
                              ? "USER.LST and USER.BAK exchanged in one step"
                              : "USER.BAK renamed over USER.LST in one step, as two names cannot be exchanged "
                                "here";
  return "Done: " + how + "; " + directory.UserFilePath() + " is the previous user file again, " +
         directory.BackupPath() + " the file the run made";
}

// The lines after the look or the undo: what it found, then how it ended.
int SayHowItEnded(const UserDirectory& directory, const usercolours::UndoFound& found,
                  const std::optional<usercolours::UndoStop>& stop, bool foreseeOnly) {
  // The order of the tests below matters. Exit code 1 means nothing changed, another code that is
  // not 0 means the names had begun to change, and a stop with code 0 falls through both to be
  // told after the "Done" line.
  SayFound(directory, found);
  if (stop && stop->exitCode == ExitReportedFailure)
    return SayStop(foreseeOnly ? UndoWouldStop : NothingUndone, stop->message, stop->why);
  if (stop && stop->exitCode != ExitJobDone) {
    // SayStop's own result of 1 is dropped, so that the process ends with the code of the failed
    // operation: a stop with code 5 returns 5.
    SayStop("Stopped halfway: ", stop->message, stop->why);
    return stop->exitCode;
  }
  if (foreseeOnly) {
    Say("An undo would go ahead: USER.BAK would take USER.LST's place in one step, and USER.LST's file the name "
        "USER.BAK.");
    return ExitJobDone;
  }
  // A note is told only for an undo that was done, as the foreseen one has returned above.
  if (!found.note.empty()) Say("Note: " + found.note);
  Say(DoneLine(directory, found));
  // A stop that came after the undo was done.
  if (stop) Say(stop->message + " (" + stop->why + ")");
  return ExitJobDone;
}

int UndoFrom(const std::vector<std::string>& operands, bool foreseeOnly, std::string_view unknownOption) {
  const std::string_view stopping = foreseeOnly ? UndoWouldStop : NothingUndone;
  // Relies on ExitJobDone being 0: any other code counts as true and is returned at once, before a
  // record that was not loaded can be used.
  if (const int stop = LoadStatusRecordAsARunDoes(operands, unknownOption,
                                                  foreseeOnly ? "An undo would stop there." : "Nothing undone.",
                                                  stopping))
    return stop;
  return InUserDirectoryAsARunOpensIt(stopping, "the undo", [foreseeOnly](UserDirectory& directory) {
    usercolours::UndoFound found;
    const std::optional<usercolours::UndoStop> stop =
        usercolours::UndoInDirectory(directory, hostconfig::OpenMode, foreseeOnly, found);
    // Called while the directory object still exists, because the lines ask it for the paths of
    // both files.
    return SayHowItEnded(directory, found, stop, foreseeOnly);
  });
}

}  // namespace

void UndoRun(const std::vector<std::string>& operands, bool foreseeOnly, std::string_view unknownOption) {
  // The undo does no run's job, so none of its stops may end with the exit
  // code of a job done.
  host::runtime::NoteJobInPlace(false);
  // UndoFrom has returned by the time Stop is called, so the user directory object is already
  // destroyed before the unwinding starts.
  host::runtime::Stop(UndoFrom(operands, foreseeOnly, unknownOption));
}

}  // namespace control
