#include "usercolours/colour_pass.h"

#include <cstdint>
#include <memory>
#include <new>
#include <string>

#include "console/console.h"
#include "hostconfig/error_exit.h"
#include "host/runtime/stops.h"
#include "screenkit/cursor.h"
#include "screenkit/screen_layout.h"
#include "usercolours/record_display.h"
#include "usercolours/user_directory.h"
#include "usercolours/user_record.h"

namespace usercolours {
namespace {

using console::PString;

constexpr AttributeByte WhiteOnBlack = 0x0F;

struct NewColourSets {
  ColourSet monochrome{};
  ColourSet ansi{};
};

// The screen shows the message; the operator's log also says why.
[[noreturn]] void ReportAndLeave(PString message, std::string_view why) {
  hostconfig::ReportFailure(message, why);
  hostconfig::ErrorExit();
}

using host::files::Outcome;

[[noreturn]] void ReportFailedOperation(PString message, const Outcome& failed) {
  ReportAndLeave(message, host::files::Explained(failed));
}

// The fatal stop names the operation and the file it failed on, by its
// DOS name; the log says why, on the file as this machine names it.
[[noreturn]] void StopOn(const Outcome& failed, std::string_view operation, const std::string& name) {
  std::string place(operation);
  place += ' ';
  place += name;
  host::runtime::FatalStop(failed.error, place, host::files::Explained(failed));
}

void ApplyWhiteOnBlack() {
  CurrentAttribute = WhiteOnBlack;
  ApplyAttribute();
}

NewColourSets ShowNewColours(const UserRecord& first) {
  ApplyWhiteOnBlack();
  screenkit::SetWindowTo(screenkit::NewColoursRows);
  console::WriteLine("New Colors: ");
  console::WriteLine();
  const NewColourSets colours{MonochromeColours(first), AnsiColours(first)};
  ShowColourDisplay(colours.monochrome, colours.ansi);
  return colours;
}

// Shows the record with its old colours, as a whole picture, then gives
// it the new ones. Returns true when they were not the new ones already.
bool ChangeRecord(UserRecord& record, std::uint32_t recordsDone, const NewColourSets& colours,
                  ShownRecordDisplay& shown) {
  ShowRecordDisplay(shown, recordsDone, MonochromeColours(record), AnsiColours(record));
  console::EndFrame();
  const bool changed = !HasColours(record, colours.monochrome, colours.ansi);
  SetMonochromeColours(record, colours.monochrome);
  SetAnsiColours(record, colours.ansi);
  return changed;
}

// The result of the copy.
struct CopiedRecords {
  bool complete = false;  // every record read was written; else shortWrite says why not
  Outcome shortWrite;
  // Counted in 32 bits: a 16-bit count would show wrong numbers past
  // 65535 records and, wrapping to 0 at the start of a block, would take
  // that block's first record as the new colours.
  std::uint32_t records = 0;
  std::size_t fragment = 0;  // the bytes of a trailing fragment, which are not copied
  bool coloursChanged = false;
};

// Whether the new file would be the old one byte for byte.
bool NothingToChange(const CopiedRecords& copied) { return !copied.coloursChanged && copied.fragment == 0; }

// Stops the run with USER.LST unchanged, because another process wants
// it: closes USER.LST, reports the failure and takes the error exit. That
// process has asked to open USER.LST, perhaps taking no lock (as a host
// under a DOS emulator does); its open waits until the run closes the file,
// and must then find USER.LST as it was. Where the run cannot even ask
// whether its hold is broken (HoldAgainstOpeners), it takes it as broken.
[[noreturn]] void GiveWay(UserDirectory& directory, const std::string& reason) {
  const std::string why = directory.UserFilePath() + ": " + reason;
  directory.CloseUserFile();
  ApplyWhiteOnBlack();
  ReportAndLeave("Unable to access USER.LST!", why);
}

// The last record's display stands while the new file is removed.
// Removes the NEWUSER.LST this run made, then gives way as above.
[[noreturn]] void BackOff(UserDirectory& directory, const std::string& reason) {
  console::ShowScreen();
  directory.RemoveNewUserFile();
  GiveWay(directory, reason);
}

void BackOffIfAnotherOpens(UserDirectory& directory) {
  if (directory.AnotherOpensUserFile()) BackOff(directory, "opened by another process during the run");
}

// A program that saves USER.LST the way editors do, by renaming a new file
// over it, never opens the run's file, so the hold does not notice it; the
// run would then put its own new file, made from the data before the save,
// in that file's place. So the run also stops, leaving USER.LST as it is,
// where USER.LST is no longer the file it has open.
void BackOffIfDisturbed(UserDirectory& directory) {
  BackOffIfAnotherOpens(directory);
  bool same = false;
  if (const auto error = directory.CheckUserFileName(same)) BackOff(directory, error.why.reason);
  if (!same) BackOff(directory, "replaced by another process during the run");
}

// Copies every whole record into NEWUSER.LST with the first record's
// colours, until the end of USER.LST or a short write, as on a full disk.
CopiedRecords CopyRecords(UserDirectory& directory) {
  std::unique_ptr<UserRecord[]> block(new (std::nothrow) UserRecord[RecordsPerBlock]);
  if (!block)
    host::runtime::FatalStop(host::runtime::ErrorOutOfMemory, "ChangeAllUserColours",
                             "no memory for a block of " + std::to_string(RecordsPerBlock) + " records");
  CopiedRecords copied;
  NewColourSets colours;
  ShownRecordDisplay shown;
  std::size_t read = 0, torn = 0, written = 0;
  do {
    // Whenever the disk is asked for a block or given one, the screen
    // holds a whole picture: on a slow disk the last record drawn stands
    // while it works.
    console::EndFrameBeforeWait();
    if (const auto error = directory.ReadUserRecords(block.get(), RecordsPerBlock, read, torn))
      StopOn(error, "BlockRead", directory.UserFileName());
    copied.fragment += torn;
    // A file with no whole record still shows the display, from a block
    // that holds nothing: not from the torn record a read may leave in it.
    if (copied.records == 0) colours = ShowNewColours(read > 0 ? block[0] : UserRecord{});
    for (std::size_t i = 0; i < read; ++i)
      copied.coloursChanged |= ChangeRecord(block[i], copied.records++, colours, shown);
    written = 0;
    if (read > 0) {
      console::EndFrameBeforeWait();
      copied.shortWrite = directory.WriteNewUserRecords(block.get(), read, written);
      if (copied.shortWrite) StopOn(copied.shortWrite, "BlockWrite", directory.NewUserFileName());
    }
    BackOffIfAnotherOpens(directory);
  } while (read != 0 && written == read);
  copied.complete = written == read;
  // And through the flush and the renames that follow, or the report.
  console::ShowScreen();
  return copied;
}

// NEWUSER.LST does not stay behind incomplete: the next run would remove
// it anyway, but a person looking at the directory might take it for a
// user file. The outcome says why the write stopped short, or the flush
// failed.
[[noreturn]] void AbandonNewUserFile(UserDirectory& directory, const Outcome& failed) {
  directory.RemoveNewUserFile();
  ReportAndLeave("Unable to write NEWUSER.LST!", host::files::Explained(failed));
}

// NEWUSER.LST is complete on the disk and closed before any name changes,
// so that nothing is rotated after a failure the pass can report. Where
// the directory cannot be locked against a second run, the new file stays
// open instead until the pass ends: once it is USER.LST, its lock keeps a
// second run out, as the old file's lock does until then.
void FinishNewUserFile(UserDirectory& directory) {
  if (const auto error = directory.FlushNewUserFile()) AbandonNewUserFile(directory, error);
  if (!directory.DirectoryHeld()) return;
  if (const auto error = directory.CloseNewUserFile()) ReportFailedOperation("Unable to close NEWUSER.LST!", error);
}

// For a failure once the new file is in place: the stop still ends with
// the job done.
[[noreturn]] void StopInPlace(const Outcome& failed, std::string_view operation, const std::string& name) {
  host::runtime::NoteJobInPlace(true);
  StopOn(failed, operation, name);
}

using Replacement = UserDirectory::Replacement;

// The old file goes back under USER.LST, so that the process waiting to
// open it finds it there, and the new one stays as NEWUSER.LST.
void PutOldUserFileBack(UserDirectory& directory, Replacement how) {
  if (how == Replacement::Exchanged) {
    if (const auto error = directory.ExchangeBack()) StopInPlace(error, "Exchange", directory.UserFileName());
  } else {
    if (const auto error = directory.KeepNewUserFile())
      host::runtime::LogForOperator("The new user file is not kept as NEWUSER.LST (" + host::files::Explained(error) +
                                    ")");
    if (const auto error = directory.RelinkUserFile()) StopInPlace(error, "Relink", directory.UserFileName());
  }
  if (const auto error = directory.FlushDirectory()) StopOn(error, "FlushDirectory", directory.UserFileName());
}

// A note of the exchange left behind does no harm: the next run removes it.
void EndExchangeNote(UserDirectory& directory) {
  if (const auto error = directory.EndExchangeNote())
    host::runtime::LogForOperator("The note of the exchange is left behind, as it could not be removed: " +
                                  host::files::Explained(error));
}

// Where the other program's file cannot go back, it stays where the
// exchange put it, and the note stays with it, so that no run removes it.
// USER.LST is then the new file made from the data before the save: the
// job is not done, and the stop says where the saved file is.
[[noreturn]] void StopWithSaveAside(UserDirectory& directory, const Outcome& failed) {
  host::runtime::FatalStop(failed.error, "Exchange " + directory.UserFileName(),
                           host::files::Explained(failed) + "; " + directory.WherePutAsideFileStays());
}

// A save by rename in the moment before the exchange put the other
// program's file aside under NEWUSER.LST: it goes back under USER.LST,
// and the new file, back under NEWUSER.LST, is removed.
[[noreturn]] void UndoExchangeWithSave(UserDirectory& directory, const std::string& reason) {
  if (const auto error = directory.ExchangeBack()) StopWithSaveAside(directory, error);
  EndExchangeNote(directory);
  directory.RemoveNewUserFile();
  if (const auto error = directory.FlushDirectory()) StopOn(error, "FlushDirectory", directory.UserFileName());
  GiveWay(directory, reason);
}

// The file that went aside under NEWUSER.LST is the one the run read, or
// the exchange is undone; either way the names then hold no file that
// another program could lose.
void ConfirmOwnFileExchanged(UserDirectory& directory) {
  bool same = false;
  if (const auto error = directory.CheckOldUserFileName(same)) UndoExchangeWithSave(directory, error.why.reason);
  if (!same) UndoExchangeWithSave(directory, "replaced by another process as the new file took its place");
  EndExchangeNote(directory);
}

using OldUserFile = UserDirectory::OldUserFile;

// In the moment USER.LST was closed for the rename, another process may
// have opened, written and closed it: its write went into the old file,
// which the backup, a second name of it, still shows. The run then puts
// that file back as USER.LST, in one rename, and reports it as it reports
// a process that opens USER.LST during the run. What is left is the
// instant between the two renames, in which a second write, to the new
// USER.LST, would be replaced. A backup that is a copy shows nothing of
// the old file, which the rename took away with any such write.
void PutBackAFileWrittenWhileClosed(UserDirectory& directory) {
  OldUserFile found = OldUserFile::AsRead;
  if (const auto error = directory.LookAtOldUserFile(found)) StopOn(error, "Compare", directory.BackupName());
  if (found == OldUserFile::AsRead) return;
  if (found == OldUserFile::NotAtHand) {
    host::runtime::LogForOperator(directory.BackupPath() + " is a copy, not the old user file itself: a process "
                                  "that wrote USER.LST in the moment it was closed for the new file to take its "
                                  "place would go unnoticed");
    return;
  }
  const std::string written = directory.UserFilePath() + ": written by another process in the moment it was "
                              "closed for the new file to take its place";
  // The new file keeps the name NEWUSER.LST, so that the rename does not
  // also free its blocks, which takes milliseconds for a large file: the
  // instant stays short. Where that name cannot be given, the rename frees
  // it all the same.
  directory.KeepNewUserFile();
  const Outcome putBack = directory.PutChangedUserFileBack();
  directory.RemoveNewUserFile();
  if (putBack)
    ReportAndLeave("Unable to access USER.LST!", written + "; that file could not be put back, and is " +
                                                     directory.BackupPath() + " (" +
                                                     host::files::Explained(putBack) + ")");
  if (const auto error = directory.FlushDirectory()) StopOn(error, "FlushDirectory", directory.UserFileName());
  ReportAndLeave("Unable to access USER.LST!", written + "; that file is USER.LST again");
}

// A process whose open found the old USER.LST just before the new file
// took its place waits on the old file, and would write into a file that
// is no longer USER.LST: the run puts the old file back first. Where the
// run closed USER.LST for the rename, an open in that moment made the
// rename fail, and no open can wait on the old file; a write in that
// moment is looked for in the old file.
void ConfirmNewUserFileInPlace(UserDirectory& directory, Replacement how) {
  if (how == Replacement::Exchanged) ConfirmOwnFileExchanged(directory);
  if (how == Replacement::RenamedAfterLettingGo) PutBackAFileWrittenWhileClosed(directory);
  if (how == Replacement::RenamedAfterLettingGo || !directory.AnotherOpensUserFile()) {
    host::runtime::NoteJobInPlace(true);
    return;
  }
  PutOldUserFileBack(directory, how);
  GiveWay(directory, "opened by another process as the new file took its place");
}

// Where the system cannot replace an open file, the run closes USER.LST
// for the rename alone: a rename that then fails met another program's
// open of it in that moment, and the run stops with USER.LST unchanged.
void PutNewUserFileInPlace(UserDirectory& directory, Replacement& how) {
  Outcome placed = directory.PutNewUserFileInPlace(how);
  if (placed == host::files::DosInvalidFunction && how == Replacement::Renamed) {
    if (const auto error = directory.NoteUserFileBeforeClosing()) StopOn(error, "Stamp", directory.UserFileName());
    if (const auto error = directory.CloseUserFile()) ReportFailedOperation("Unable to close USER.LST!", error);
    how = Replacement::RenamedAfterLettingGo;
    placed = directory.RenameNewUserFileOverUserFile();
    if (placed)
      BackOff(directory, "held by another process as the new file was to take its place (" + placed.why.reason + ")");
  }
  if (placed) StopOn(placed, "Rename", directory.NewUserFileName());
}

// USER.LST exists at every instant: the backup is a second name of the
// old file, the one the run has open, and the new file replaces USER.LST
// in one step. Where the link is refused (a file system without links)
// the backup is a copy, which takes the name only once it is complete. An
// old USER.BAK is removed by its name, never followed or opened.
void MakeBackup(UserDirectory& directory) {
  BackOffIfDisturbed(directory);
  if (const auto error = directory.DeleteBackup()) StopOn(error, "Erase", directory.BackupName());
  if (directory.LinkBackup() != host::files::DosOk) {
    if (const auto error = directory.CopyBackup()) StopOn(error, "Copy", directory.BackupName());
  }
  BackOffIfDisturbed(directory);
}

void ReplaceUserFile(UserDirectory& directory) {
  Replacement how = Replacement::Exchanged;
  PutNewUserFileInPlace(directory, how);
  ConfirmNewUserFileInPlace(directory, how);
  if (how == Replacement::Exchanged) {
    if (const auto error = directory.RemoveOldUserFileName()) StopOn(error, "Erase", directory.NewUserFileName());
  }
  if (const auto error = directory.FlushDirectory())
    StopOn(error, "FlushDirectory", directory.UserFileName());
}

// From here on a fault of the run's own can reach nothing outside the
// user directory. Where the system cannot confine the run, it goes on as
// it would have; where it could and refused, the log says why.
void ConfineToUserDirectory(UserDirectory& directory) {
  host::files::Confinement reached;
  const auto error = directory.ConfineToDirectory(reached);
  if (!error) return;
  host::runtime::LogForOperator(std::string(reached.confined ? "The run goes on without its system-call filter: "
                                                             : "The run goes on unconfined: ") +
                                host::files::Explained(error));
}

// NEWUSER.LST is made only where the run may remove it again, or put it
// in USER.LST's place: an append-only directory, say, would keep it
// there whatever the run does.
void MakeNewUserFile(UserDirectory& directory) {
  if (const auto error = directory.ForeseeNewUserFile()) ReportFailedOperation("Unable to create NEWUSER.LST!", error);
  if (const auto error = directory.CreateNewUserFile()) ReportFailedOperation("Unable to create NEWUSER.LST!", error);
}

// Before the first record: NEWUSER.LST is never more open than USER.LST,
// and no account can do less with it. A new file that cannot be given
// that is not made at all: the stop removes it on its way out.
void GiveNewUserFilePermissions(UserDirectory& directory) {
  const Outcome copied = directory.CopyPermissionsToNewUserFile();
  if (copied) ReportFailedOperation("Unable to create NEWUSER.LST!", copied);
  if (!copied.why.reason.empty())
    host::runtime::LogForOperator("The new USER.LST keeps every account's access by an access list (" +
                                  host::files::Explained(copied) + ")");
}

// A rotation that the account may not make (USER.BAK or USER.LST of
// another account in a sticky directory, a directory under USER.BAK or
// under the name of the exchange's note) would stop halfway, USER.BAK
// replaced already: the run stops as it would, with the same report,
// before any name changes. The note is written as the new file is put in
// USER.LST's place, and its failure reported as that rename's.
void StopBeforeARotationRefused(UserDirectory& directory) {
  if (const auto error = directory.ForeseeBackupRemoved()) StopOn(error, "Erase", directory.BackupName());
  if (const auto error = directory.ForeseeUserFileReplaced()) StopOn(error, "Rename", directory.NewUserFileName());
  if (const auto error = directory.ForeseeExchangeNote()) StopOn(error, "Rename", directory.NewUserFileName());
}

// USER.LST stays open until the new file is in its place, and the lock of
// its open mode keeps a second run from starting on it meanwhile. Held
// against every opener besides (FileService::HoldAgainstOpeners), it lets
// the run notice a process that opens it without a lock. Returns what to
// say where the directory lies outside the one STATUS.DAT was found in
// (UserDirectory::OutsideOf), looked at before the run is confined.
std::string OpenAndHoldUserFile(UserDirectory& directory, const std::string& statusDirectory) {
  if (const auto error = directory.OpenDirectory()) ReportFailedOperation("Unable to access USER.LST!", error);
  const std::string outside = directory.OutsideOf(statusDirectory);
  ConfineToUserDirectory(directory);
  bool held = false;
  const Outcome opened = directory.OpenAndHoldUserFile(hostconfig::OpenMode, held);
  if (opened) ReportFailedOperation("Unable to access USER.LST!", opened);
  if (!held)
    host::runtime::LogForOperator("USER.LST is held by its lock alone: a process that opens it without a lock "
                                  "goes unnoticed (" + host::files::Explained(opened) + ")");
  if (const auto error = directory.CheckDirectoryHeld())
    host::runtime::LogForOperator("The user directory is not held against a second run, which USER.LST's lock "
                                  "alone keeps out, and its new names are not flushed to the disk (" +
                                  host::files::Explained(error) + ")");
  // What cannot be removed stays in the directory, out of the job's way:
  // it has none of the names the job uses.
  if (const Outcome left = directory.RemoveLeftovers())
    host::runtime::LogForOperator("What a stopped run may have left in the user file's directory was not looked "
                                  "through (" + host::files::Explained(left) + ")");
  return outside;
}

// The line that says what the run did also says where, when that lies
// outside the directory given: a sysop trying the program on a copy of a
// host learns that the original's USER.LST was the one.
std::string WhereItWas(const std::string& outside, const char* what) {
  return outside.empty() ? "" : ". " + outside + ": " + what;
}

std::string RecordsText(std::uint32_t records) {
  return std::to_string(records) + (records == 1 ? " record" : " records");
}

std::string FragmentText(std::size_t bytes) {
  return "fragment of " + std::to_string(bytes) + (bytes == 1 ? " byte" : " bytes");
}

// A log sees nothing of the screen, which ends blank either way: this line
// says what was done. A file that is only a fragment has no record to
// rewrite: the new one is empty.
void LogJobDone(const UserDirectory& directory, const CopiedRecords& copied, const std::string& outside) {
  const std::string path = directory.UserFilePath();
  std::string line = copied.records == 0
                         ? "Done: " + path + " is now empty: it held no whole record, only a " +
                               FragmentText(copied.fragment) + ", which was not copied"
                         : "Done: " + RecordsText(copied.records) + " rewritten with the first record's colours in " + path;
  line += "; the previous user file is " + directory.BackupPath();
  if (copied.records != 0 && copied.fragment != 0)
    line += ", with the trailing " + FragmentText(copied.fragment) + " that was not copied";
  host::runtime::LogForOperator(line + WhereItWas(outside, "this run changed that directory's USER.LST"));
}

void LogNothingToChange(UserDirectory& directory, const CopiedRecords& copied, const std::string& outside) {
  const std::string path = directory.UserFilePath();
  const std::string held = copied.records == 0   ? path + " holds no record"
                           : copied.records == 1 ? path + " holds the first record alone"
                                                 : "the " + RecordsText(copied.records) + " of " + path +
                                                       " have the first record's colours";
  const std::string kept = directory.BackupStands() ? "it and " + directory.BackupPath() + " are kept as they were"
                                                    : "it is kept as it was, and no USER.BAK is made";
  host::runtime::LogForOperator("Nothing to change: " + held + ", so " + kept +
                                WhereItWas(outside, "this run read that directory's USER.LST"));
}

// Where nothing changes, USER.LST and USER.BAK stay as they are: a second
// run on its own result would otherwise make USER.BAK the file changed
// once, and the original colours would be gone with the backup that had
// them.
void KeepUserFiles(UserDirectory& directory, const CopiedRecords& copied, const std::string& outside) {
  const host::runtime::DeferredStopSignals untilSaid;
  directory.RemoveNewUserFile();
  host::runtime::NoteJobInPlace(true);
  LogNothingToChange(directory, copied, outside);
}

// The new file takes USER.LST's place, unless it would be the old one byte
// for byte.
void ReplaceOrKeepUserFile(UserDirectory& directory, const CopiedRecords& copied, const std::string& outside) {
  if (!copied.complete) AbandonNewUserFile(directory, copied.shortWrite);
  if (NothingToChange(copied)) {
    KeepUserFiles(directory, copied, outside);
    return;
  }
  StopBeforeARotationRefused(directory);
  FinishNewUserFile(directory);
  MakeBackup(directory);
  // A signal that asks the run to end waits until the new file is in place
  // and the log says so, or the old one is USER.LST again: the run then
  // ends as done, or with the job not done, never in between.
  const host::runtime::DeferredStopSignals untilSaid;
  ReplaceUserFile(directory);
  LogJobDone(directory, copied, outside);
}

}  // namespace

void ChangeAllUserColours(hostconfig::StatusRecord status, const std::string& statusDirectory) {
  host::runtime::NoteJobInPlace(false);
  screenkit::HideCursor();
  screenkit::SetWindowTo(screenkit::PassRows);
  const PString userDirectory = ChooseUserDirectory(status).directory;
  if (!UserDirectory::NamesFit(userDirectory))
    ReportAndLeave("Unable to access USER.LST!", UserDirectory::WhyNamesDoNotFit(userDirectory));
  UserDirectory directory(userDirectory);

  const std::string outside = OpenAndHoldUserFile(directory, statusDirectory);
  MakeNewUserFile(directory);
  GiveNewUserFilePermissions(directory);

  const CopiedRecords copied = CopyRecords(directory);
  ApplyWhiteOnBlack();
  ReplaceOrKeepUserFile(directory, copied, outside);
  if (const auto error = directory.CloseUserFile()) ReportFailedOperation("Unable to close USER.LST!", error);

  console::PauseMs(screenkit::MessageHoldMs);
  screenkit::SetWindowTo(screenkit::UpperRows);
  screenkit::ShowCursor();
}

}  // namespace usercolours
