#include "usercolours/undo.h"

#include <algorithm>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "host/runtime/stops.h"
#include "usercolours/colour_pass.h"
#include "usercolours/user_record.h"

namespace usercolours {
namespace {

using host::files::DosInvalidFunction;
using host::files::DosOk;
using host::files::Outcome;
using Replacement = UserDirectory::Replacement;

constexpr std::size_t BlockBytes = RecordsPerBlock * UserRecordSize;
constexpr std::size_t ColoursEnd = AnsiColoursOffset + ColourSlots;

constexpr const char* RunsFileAsNewUserFile =
    "USER.LST is the previous user file again; the file the run made is NEWUSER.LST, and there is no USER.BAK";

UndoStop NothingChanged(std::string message, std::string why) {
  return {host::runtime::ExitReportedFailure, std::move(message), std::move(why)};
}

// An operation that failed and changed nothing, named as the run's fatal
// stop names it.
UndoStop FailedBeforeAnyChange(const Outcome& failed, std::string_view operation, const std::string& name) {
  return NothingChanged(host::runtime::FatalLine(failed.error, std::string(operation) + " " + name),
                        host::files::Explained(failed));
}

// One that failed once the names had begun to change: its DOS error is
// the exit code, and the operator learns where each file is.
UndoStop StoppedHalfway(const Outcome& failed, std::string_view operation, const std::string& name,
                        std::string_view left) {
  return {failed.error, host::runtime::FatalLine(failed.error, std::string(operation) + " " + name),
          host::files::Explained(failed) + "; " + std::string(left)};
}

// Stops the undo with USER.LST unchanged, as the run's GiveWay does: a
// process that asked to open USER.LST waits until the undo closes it, and
// must then find it as it was, so it is closed at once.
UndoStop GiveWay(UserDirectory& directory, const std::string& reason) {
  std::string why = directory.UserFilePath() + ": " + reason;
  directory.CloseUserFile();
  return NothingChanged("Unable to access USER.LST!", std::move(why));
}

// How a record of USER.LST stands to USER.BAK's record at its place.
enum class Difference { None, InColours, BeyondColours };

Difference Compared(const std::uint8_t* user, const std::uint8_t* backup, const UserRecord& first) {
  if (!std::equal(user, user + MonochromeColoursOffset, backup) ||
      !std::equal(user + ColoursEnd, user + UserRecordSize, backup + ColoursEnd))
    return Difference::BeyondColours;
  UserRecord record;
  std::copy_n(user, UserRecordSize, record.bytes.begin());
  return HasColours(record, MonochromeColours(first), AnsiColours(first)) ? Difference::None : Difference::InColours;
}

// Both blocks come from the same place in their files: only the last
// block of each can end in the middle of a record.
void CompareBlocks(const std::vector<std::uint8_t>& user, std::size_t userRead,
                   const std::vector<std::uint8_t>& backup, std::size_t backupRead, const UserRecord& first,
                   RunComparison& comparison) {
  const std::size_t userWhole = userRead / UserRecordSize;
  const std::size_t backupWhole = backupRead / UserRecordSize;
  comparison.userRecords += userWhole;
  comparison.backupRecords += backupWhole;
  comparison.userFragment += userRead % UserRecordSize;
  comparison.backupFragment += backupRead % UserRecordSize;
  for (std::size_t at = 0; at < std::min(userWhole, backupWhole) * UserRecordSize; at += UserRecordSize) {
    const Difference difference = Compared(user.data() + at, backup.data() + at, first);
    if (difference == Difference::BeyondColours) ++comparison.differBeyondColours;
    if (difference == Difference::InColours) ++comparison.differInColours;
  }
}

// Another program's open waits on USER.LST, as it does on a run's; a save
// by rename is not noticed by the hold, but leaves another file under the
// name, so the name is checked too. USER.BAK is looked at as well, so that
// the undo puts in place the file it read.
std::optional<UndoStop> BackOffIfDisturbed(UserDirectory& directory) {
  if (directory.AnotherOpensUserFile()) return GiveWay(directory, "opened by another process during the undo");
  bool same = false;
  if (const auto error = directory.CheckUserFileName(same)) return GiveWay(directory, error.why.reason);
  if (!same) return GiveWay(directory, "replaced by another process during the undo");
  if (const auto error = directory.CheckBackupName(same))
    return NothingChanged("Unable to access USER.BAK!", host::files::Explained(error));
  if (!same) return NothingChanged("Unable to access USER.BAK!", directory.BackupPath() + ": replaced by another process during the undo");
  return std::nullopt;
}

// The names on the disk. A failure there leaves the undo done all the
// same, as a run's job stays done: the exit code says so.
std::optional<UndoStop> FlushNames(UserDirectory& directory) {
  const Outcome flushed = directory.FlushDirectory();
  if (!flushed) return std::nullopt;
  return UndoStop{host::runtime::ExitJobDone,
                  host::runtime::FatalLine(flushed.error, "FlushDirectory " + directory.UserFileName()),
                  host::files::Explained(flushed)};
}

// Where the names cannot go back, the file another program saved stays
// where the exchange put it, and the note with it. Once they are back,
// the names hold no file another program could lose, and the note is
// removed (one left behind is removed by the next run or undo).
std::optional<UndoStop> ExchangeBack(UserDirectory& directory, const std::string& reason, bool savePutAside) {
  if (const auto error = directory.ExchangeUserFileAndBackup())
    return StoppedHalfway(error, "Exchange", directory.UserFileName(),
                          savePutAside ? directory.WhereBackupPutAsideStays()
                                       : "the previous user file stays USER.LST, and the file the run made USER.BAK");
  directory.EndExchangeNote();
  directory.FlushDirectory();
  return GiveWay(directory, reason);
}

// A save by rename in the moment before the exchange moved the other
// program's file to USER.BAK: the exchange back puts it under USER.LST
// again. (A save once the exchange is done replaced the previous file,
// which the other program then read: it stays.) A process whose open
// found USER.LST just before the exchange waits on the run's file, which
// it would then write as USER.BAK: the names go back for it too.
std::optional<UndoStop> ConfirmExchange(UserDirectory& directory) {
  bool same = false;
  if (const auto error = directory.CheckBackupIsUserFile(same)) return ExchangeBack(directory, error.why.reason, true);
  if (!same) return ExchangeBack(directory, "replaced by another process as the undo exchanged it", true);
  directory.EndExchangeNote();
  if (directory.AnotherOpensUserFile())
    return ExchangeBack(directory, "opened by another process as the undo exchanged it", false);
  return std::nullopt;
}

// The run's file, under NEWUSER.LST only, is USER.LST again for the
// process that waits on it or wrote it, and the previous file USER.BAK.
std::optional<UndoStop> PutRunsFileBack(UserDirectory& directory, const std::string& reason) {
  if (const auto error = directory.RelinkBackup())
    return StoppedHalfway(error, "Relink", directory.BackupName(), RunsFileAsNewUserFile);
  // Where the system cannot replace an open file, it would refuse the
  // rename while the undo still has the previous file open.
  directory.CloseBackup();
  if (const auto error = directory.RenameNewUserFileOverUserFile())
    return StoppedHalfway(error, "Rename", directory.NewUserFileName(),
                          "USER.LST and USER.BAK are the previous user file, NEWUSER.LST the file the run made");
  directory.FlushDirectory();
  return GiveWay(directory, reason);
}

using OldUserFile = UserDirectory::OldUserFile;

// In the moment USER.LST was closed for the rename, another process may
// have opened, written and closed it: its write went into the run's file,
// which NEWUSER.LST still names, and that file goes back under USER.LST.
// Where NEWUSER.LST is a copy, such a write went with the file the rename
// replaced, and the note says so. A look that fails leaves the undo to
// finish: the run's file would otherwise keep a name that the next run
// removes.
std::optional<UndoStop> PutBackAFileWrittenWhileClosed(UserDirectory& directory, UndoFound& found,
                                                       std::optional<UndoStop>& unlooked) {
  OldUserFile seen = OldUserFile::AsRead;
  if (const auto error = directory.LookAtUserFileAsNewUserFile(seen)) {
    unlooked = UndoStop{host::runtime::ExitJobDone,
                        host::runtime::FatalLine(error.error, "Compare " + directory.NewUserFileName()),
                        host::files::Explained(error) + "; a write of another process's in the moment USER.LST "
                                                        "was closed would be in USER.BAK"};
    return std::nullopt;
  }
  if (seen == OldUserFile::NotAtHand)
    found.note = "NEWUSER.LST was a copy of USER.LST, not the file itself: a process that wrote USER.LST in the "
                 "moment it was closed for USER.BAK to take its place went unnoticed";
  if (seen == OldUserFile::Changed)
    return PutRunsFileBack(directory, "written by another process in the moment it was closed for USER.BAK to take "
                                      "its place; that file is USER.LST again");
  return std::nullopt;
}

// NEWUSER.LST is removed and USER.LST closed before the report.
UndoStop WithSecondNameRemoved(UserDirectory& directory, UndoStop stop) {
  directory.RemoveNewUserFile();
  directory.CloseUserFile();
  return stop;
}

// Where the system cannot replace an open file, USER.LST is closed for
// the rename alone: a rename that then fails met another program's open
// of it in that moment, and the undo stops with nothing changed.
std::optional<UndoStop> PutBackupInPlace(UserDirectory& directory, Replacement& how) {
  Outcome placed = directory.PutBackupInPlace(how);
  if (placed == DosInvalidFunction) {
    if (const auto error = directory.NoteUserFileBeforeClosing())
      return WithSecondNameRemoved(directory, FailedBeforeAnyChange(error, "Stamp", directory.UserFileName()));
    if (const auto error = directory.CloseUserFile())
      return WithSecondNameRemoved(directory, NothingChanged("Unable to close USER.LST!", host::files::Explained(error)));
    how = Replacement::RenamedAfterLettingGo;
    placed = directory.RenameBackupOverUserFile();
    if (placed)
      return WithSecondNameRemoved(
          directory, NothingChanged("Unable to access USER.LST!",
                                    directory.UserFilePath() + ": held by another process as USER.BAK was to take "
                                                               "its place (" + placed.why.reason + ")"));
  }
  if (placed) return WithSecondNameRemoved(directory, FailedBeforeAnyChange(placed, "Rename", directory.BackupName()));
  return std::nullopt;
}

// Without an exchange of names: the run's file is given NEWUSER.LST as a
// second name, so that it keeps a name while USER.BAK is renamed over
// USER.LST in one step; then it takes the name USER.BAK.
std::optional<UndoStop> RenameBackupIntoPlace(UserDirectory& directory, UndoFound& found) {
  if (const auto error = directory.ForeseeNewUserFile())
    return FailedBeforeAnyChange(error, "Link", directory.NewUserFileName());
  if (const auto error = directory.ClearNewUserFileName())
    return FailedBeforeAnyChange(error, "Erase", directory.NewUserFileName());
  if (directory.LinkUserFileAsNewUserFile() != DosOk) {
    if (const auto error = directory.CopyUserFileAsNewUserFile())
      return FailedBeforeAnyChange(error, "Copy", directory.NewUserFileName());
  }
  if (auto stop = BackOffIfDisturbed(directory)) return WithSecondNameRemoved(directory, std::move(*stop));
  Replacement how = Replacement::Renamed;
  if (auto stop = PutBackupInPlace(directory, how)) return stop;
  if (how == Replacement::Renamed && directory.AnotherOpensUserFile())
    return PutRunsFileBack(directory, "opened by another process as USER.BAK took its place");
  std::optional<UndoStop> unlooked;
  if (how == Replacement::RenamedAfterLettingGo)
    if (auto stop = PutBackAFileWrittenWhileClosed(directory, found, unlooked)) return stop;
  if (const auto error = directory.RenameNewUserFileToBackup())
    return StoppedHalfway(error, "Rename", directory.NewUserFileName(), RunsFileAsNewUserFile);
  if (auto stop = FlushNames(directory)) return stop;
  return unlooked;
}

std::optional<UndoStop> OpenForUndo(UserDirectory& directory, std::uint8_t openMode, bool& held,
                                    std::string& holdWhy, std::string& unheldWhy) {
  const Outcome opened = directory.OpenAndHoldUserFile(openMode, held);
  if (opened) return NothingChanged("Unable to access USER.LST!", host::files::Explained(opened));
  holdWhy = held ? "" : host::files::Explained(opened);
  // A file that a stopped run or undo put aside is for the sysop to move,
  // and the undo's own note would end the note that keeps it.
  host::files::Aside aside = host::files::Aside::No;
  if (const auto error = directory.CheckNothingPutAside(aside))
    return NothingChanged(aside == host::files::Aside::AsNoted ? "Another program's file stands aside"
                                                               : "A file may be another program's",
                          host::files::Explained(error));
  // Where the directory cannot be held, USER.LST's lock alone keeps a
  // second run out, and the names are not flushed.
  if (const auto error = directory.CheckDirectoryHeld()) unheldWhy = host::files::Explained(error);
  // Opened, it would be a second open of USER.LST itself, which the
  // undo's own hold would refuse.
  bool same = false;
  if (const auto error = directory.CheckBackupIsUserFile(same))
    return NothingChanged("Unable to access USER.BAK!", host::files::Explained(error));
  if (same)
    return NothingChanged("USER.BAK is no previous user file",
                          directory.BackupPath() + ": a second name of USER.LST itself, as a run that was stopped "
                                                   "before its new file took USER.LST's place leaves it");
  if (const auto error = directory.OpenBackup(openMode))
    return NothingChanged("Unable to access USER.BAK!", host::files::Explained(error));
  return std::nullopt;
}

std::optional<UndoStop> CompareUserFileWithBackup(UserDirectory& directory, RunComparison& comparison) {
  comparison = {};
  std::vector<std::uint8_t> user(BlockBytes), backup(BlockBytes);
  UserRecord first{};
  std::size_t userRead = 0, backupRead = 0;
  bool firstBlock = true;
  do {
    if (const auto error = directory.ReadUserBytes(user.data(), user.size(), userRead))
      return FailedBeforeAnyChange(error, "BlockRead", directory.UserFileName());
    if (const auto error = directory.ReadBackupBytes(backup.data(), backup.size(), backupRead))
      return FailedBeforeAnyChange(error, "BlockRead", directory.BackupName());
    if (firstBlock && backupRead >= UserRecordSize) std::copy_n(backup.begin(), UserRecordSize, first.bytes.begin());
    firstBlock = false;
    CompareBlocks(user, userRead, backup, backupRead, first, comparison);
    if (directory.AnotherOpensUserFile()) return GiveWay(directory, "opened by another process during the undo");
  } while (userRead != 0 || backupRead != 0);
  return std::nullopt;
}

// The note of the exchange is written right before it, and a note that
// cannot be written is the exchange's failure (where names are never
// exchanged, no note is made and nothing stands in its way).
std::optional<UndoStop> ForeseeUndo(UserDirectory& directory) {
  if (const auto error = directory.ForeseeUserFileReplaced())
    return FailedBeforeAnyChange(error, "Exchange", directory.UserFileName());
  if (const auto error = directory.ForeseeBackupRemoved())
    return FailedBeforeAnyChange(error, "Exchange", directory.BackupName());
  if (const auto error = directory.ForeseeExchangeNote())
    return FailedBeforeAnyChange(error, "Exchange", directory.UserFileName());
  return std::nullopt;
}

std::optional<UndoStop> PutPreviousUserFileBack(UserDirectory& directory, UndoFound& found) {
  UndoWay& way = found.way;
  way = UndoWay::Exchanged;
  if (auto stop = BackOffIfDisturbed(directory)) return stop;
  // Where names can never be exchanged, no note is made either (1).
  Outcome exchanged = directory.NoteBackupExchange();
  if (!exchanged) {
    exchanged = directory.ExchangeUserFileAndBackup();
    if (exchanged) directory.EndExchangeNote();
  }
  if (exchanged == DosInvalidFunction) {
    way = UndoWay::Renamed;
    return RenameBackupIntoPlace(directory, found);
  }
  if (exchanged) return FailedBeforeAnyChange(exchanged, "Exchange", directory.UserFileName());
  if (auto stop = ConfirmExchange(directory)) return stop;
  return FlushNames(directory);
}

std::string RecordsText(std::uint64_t records) {
  return std::to_string(records) + (records == 1 ? " record" : " records");
}

// How far USER.LST is from what a run makes of USER.BAK.
std::string DifferencesOf(const RunComparison& comparison) {
  const std::uint64_t beyond = comparison.differBeyondColours;
  std::string text = RecordsText(beyond) + " of USER.LST " + (beyond == 1 ? "differs" : "differ") +
                     " from USER.BAK's beyond the colours";
  if (comparison.differInColours != 0)
    text += ", " + std::to_string(comparison.differInColours) + " in the colours alone";
  if (comparison.userRecords != comparison.backupRecords) {
    const bool more = comparison.userRecords > comparison.backupRecords;
    const std::uint64_t apart = more ? comparison.userRecords - comparison.backupRecords
                                     : comparison.backupRecords - comparison.userRecords;
    text += "; USER.LST holds " + RecordsText(apart) + (more ? " more" : " fewer");
  }
  if (comparison.userFragment != 0)
    text += "; USER.LST ends in a fragment of " + std::to_string(comparison.userFragment) + " bytes";
  return text;
}

}  // namespace

std::optional<UndoStop> UndoInDirectory(UserDirectory& directory, std::uint8_t openMode, bool foreseeOnly,
                                        UndoFound& found) {
  found = {};
  if (auto stop = OpenForUndo(directory, openMode, found.held, found.holdWhy, found.directoryUnheldWhy)) return stop;
  if (auto stop = CompareUserFileWithBackup(directory, found.comparison)) return stop;
  found.compared = true;
  if (!found.comparison.Matches())
    return NothingChanged("USER.LST is not what a run makes of USER.BAK", DifferencesOf(found.comparison));
  if (auto stop = ForeseeUndo(directory)) return stop;
  if (foreseeOnly) return std::nullopt;
  return PutPreviousUserFileBack(directory, found);
}

}  // namespace usercolours
