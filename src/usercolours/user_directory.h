#pragma once
// The user directory and its four names, at one level: USER.LST,
// NEWUSER.LST, USER.BAK, and the temporary names under which the file
// service makes a backup copy. Every operation the pass makes on them is
// one call here, its outcome (a DOS error and why) taken right after it.
// Each name is the directory text followed directly by the file's name
// (the text carries its own separator), and never cut.
//
// While a run works, it holds USER.LST: the file stays open with the open
// mode, whose sharing (a lock, on POSIX) keeps a second run out, and is
// held against every other opener besides (FileService::
// HoldAgainstOpeners), so that a host process that opens it without a
// lock is noticed.
//
// The directory is opened once, and every operation on the names is made
// in that open directory: a directory put in its place meanwhile is never
// touched. Nothing here follows a link or opens a file it only removes.

#include <cstddef>
#include <cstdint>
#include <string>

#include "console/pstring.h"
#include "hostconfig/status_file.h"
#include "host/files/content_digest.h"
#include "host/files/dos_errors.h"
#include "host/files/file_service.h"
#include "host/files/record_file.h"
#include "usercolours/user_record.h"

namespace usercolours {

// True if the file opens with the OpenMode in force, or if another
// process has it open (or its directory held) so that it cannot: a file
// in use is there. False for "" and for a file that cannot be opened for
// any other reason.
bool FileExists(console::PString name);

// Why the pass works in the directory it chose.
enum class DirectoryChoice {
  FirstOnly,           // the alternate-directory flag is 0
  FirstHoldsUserFile,  // the flag allows the alternate, but the first has a USER.LST
  Alternate,           // the flag allows it, and the first has no USER.LST
};

struct ChosenDirectory {
  console::PString directory;  // the directory text, with its separator
  DirectoryChoice choice;
};

// The directory of the user files, as every run and the check choose it:
// the first one, unless the flag allows the alternate and the first has
// no USER.LST (FileExists; a first directory too long for its names
// counts as having none).
ChosenDirectory ChooseUserDirectory(const hostconfig::StatusRecord& status);

class UserDirectory {
 public:
  using Outcome = host::files::Outcome;

  // Whether the directory's longest name fits a text whole: a cut name
  // can name some other file, which the rotation would then replace or
  // delete.
  static bool NamesFit(const console::PString& directory);
  // For the log, when they do not.
  static std::string WhyNamesDoNotFit(const console::PString& directory);
  // The directory's names must fit. Nothing is opened yet.
  explicit UserDirectory(const console::PString& directory);
  // Removes the NEWUSER.LST this run made where it is still provisional
  // (a stop on its way out, before it is in place), then closes what is
  // still open, the directory last.
  ~UserDirectory();
  UserDirectory(const UserDirectory&) = delete;
  UserDirectory& operator=(const UserDirectory&) = delete;

  // The DOS names, for the screen and the fatal stop's place.
  const std::string& UserFileName() const { return userFile_.Name(); }
  const std::string& NewUserFileName() const { return newUserFile_.Name(); }
  const std::string& BackupName() const { return backupName_; }
  // Where they are on this machine, for the operator's log: as the
  // directory holds them now, wherever it is now. The DOS name where the
  // directory is not open.
  std::string UserFilePath() const;
  std::string NewUserFilePath() const;
  std::string BackupPath() const;
  std::string DirectoryPath() const;
  // Where the open directory does not lie within `statusDirectory` (the
  // resolved directory of STATUS.DAT, hostconfig::LoadedStatusDirectory),
  // as a copy of a host whose STATUS.DAT still names the original's
  // directories finds it: "STATUS.DAT here names /srv/bbs/host/DATA,
  // outside /srv/copy". Empty where it lies within, or where either
  // directory is unknown.
  std::string OutsideOf(const std::string& statusDirectory) const;
  // The first steps of every run and of the check, in this order, so
  // that a run the check finds would go ahead is one the pass goes ahead
  // with. Opens the directory and holds it against other runs
  // (FileService::OpenDirectoryOf).
  Outcome OpenDirectory();
  // Confines this process beneath the open directory for the rest of its
  // life (FileService::ConfineBeneath): whatever it does wrong from here
  // on, it can reach nothing outside the user directory.
  Outcome ConfineToDirectory(host::files::Confinement& reached);
  // Opens USER.LST in it with the open mode, whose sharing stays in force
  // until it is closed, then holds it against every opener (`held` is
  // false where only the open mode's sharing protects it; the outcome then
  // says why).
  Outcome OpenAndHoldUserFile(std::uint8_t openMode, bool& held);
  // Whether another process has asked to open USER.LST since it was held
  // (its open waits until USER.LST is closed), or the run cannot even ask
  // (which counts as asked).
  bool AnotherOpensUserFile();
  // Up to `count` whole records; `torn` is what the file holds of one
  // more, where it ends in the middle of a record (its trailing
  // fragment), which is not counted.
  Outcome ReadUserRecords(UserRecord* block, std::size_t count, std::size_t& read, std::size_t& torn);
  // USER.LST's next bytes, up to `count`: as the records read them, the
  // trailing fragment too.
  Outcome ReadUserBytes(std::uint8_t* bytes, std::size_t count, std::size_t& read);
  // Whether the directory is held against other runs and can be flushed
  // (FileService::CheckDirectoryHeld): where it is not, FlushDirectory
  // does nothing, and the pass keeps the new file open until it ends.
  Outcome CheckDirectoryHeld();
  bool DirectoryHeld() const { return directoryHeld_; }
  // Before USER.LST is closed for the new file to take its place: which
  // file it is, its size, its last write time and a digest of its bytes,
  // to be compared with the old file afterwards. No other process can
  // have written it while the run held it: these are the bytes it read.
  Outcome NoteUserFileBeforeClosing();
  // Closes USER.LST (the file the run read) and, where the pass kept it
  // open, the new one that took its place. A USER.LST closed already, for
  // the replacement, is not a failure.
  Outcome CloseUserFile();
  // Removes what a stopped run left under the temporary names; only while
  // this run holds USER.LST, so that no other run is still using them.
  Outcome RemoveLeftovers();

  // What stands under NEWUSER.LST and USER.BAK, seen without opening.
  Outcome LookAtNewUserFile(host::files::EntryKind& kind);
  Outcome LookAtBackup(host::files::EntryKind& kind);
  // Whether anything stands under USER.BAK; a look that fails is taken to
  // have found something.
  bool BackupStands();

  // Foreseen without changing anything, by the check, and by the run
  // before it makes NEWUSER.LST or copies a record: whether the account
  // may make NEWUSER.LST (removing what stands under the name first) and
  // remove it again, what giving it USER.LST's
  // permissions would do (the reason says how), whether it may remove
  // USER.BAK, and whether it may put a new file in USER.LST's place. Each
  // fails as the operation would.
  Outcome ForeseeNewUserFile();
  Outcome ForeseeNewUserFilePermissions();
  // Whether NEWUSER.LST of `bytes` bytes fits on the directory's disk.
  Outcome ForeseeNewUserFileRoom(std::uint64_t bytes);
  Outcome ForeseeBackupRemoved();
  Outcome ForeseeUserFileReplaced();
  // Whether the run may write its note of the exchange and end it again
  // (FileService::NoteExchangeIn): a directory under the note's name, or
  // another account's note in a sticky directory, would stop the rotation
  // once USER.BAK had been replaced.
  Outcome ForeseeExchangeNote();

  // Whether what stands under NEWUSER.LST and USER.BAK may be removed:
  // not where a stopped run's exchange put another program's file under
  // NEWUSER.LST, or a stopped undo's under USER.BAK, nor beside a note of
  // an exchange that is not whole, which cannot tell (FileService::
  // PutAsideIn). That fails with 5 and says what is known and what to do;
  // `found` says which it was.
  Outcome CheckNothingPutAside();
  Outcome CheckNothingPutAside(host::files::Aside& found);
  // Makes NEWUSER.LST new, with compatibility-mode sharing until it is
  // closed. Whatever stands under
  // the name (an old NEWUSER.LST, a link) is removed first, by its name,
  // where CheckNothingPutAside allows it, and a stopped run's note of an
  // exchange goes with it. It is this run's provisional file
  // (FileService::CreateProvisionalIn) until it is moved or removed: the
  // run removes it when the UserDirectory is destroyed or a signal ends
  // the process.
  Outcome CreateNewUserFile();
  Outcome WriteNewUserRecords(const UserRecord* block, std::size_t count, std::size_t& written);
  // NEWUSER.LST gets USER.LST's owner, group, access list and permission
  // bits, or where the owner and group cannot be given, an access list
  // that gives every account its access (FileService::CopyPermissions);
  // both must be open.
  Outcome CopyPermissionsToNewUserFile();
  Outcome FlushNewUserFile();
  Outcome CloseNewUserFile();
  // Closes NEWUSER.LST if it is open and deletes it; what fails is left,
  // and the log says so.
  void RemoveNewUserFile();

  // USER.BAK removed by its name, if there is one.
  Outcome DeleteBackup();
  // Gives the USER.LST the run has open (the file it read, whatever file
  // has the name now) the second name USER.BAK. Fails where the file system has no
  // links, or an entry is in the way.
  Outcome LinkBackup();
  // Makes USER.BAK a complete copy of the USER.LST the run has open; the
  // copy takes the name only once it is whole on the disk.
  Outcome CopyBackup();
  // Whether USER.LST is still the file the run has open, not one that
  // another program saved under its name meanwhile.
  Outcome CheckUserFileName(bool& same);
  // Right after the exchange: whether the file that went aside under
  // NEWUSER.LST was the one the run has open, so that no other program's
  // file was put aside in its place.
  Outcome CheckOldUserFileName(bool& same);
  // How the new file took USER.LST's place, or was to.
  enum class Replacement {
    Exchanged,              // the two names swapped: the old file is then NEWUSER.LST
    Renamed,                // NEWUSER.LST renamed over USER.LST, which stays open throughout
    RenamedAfterLettingGo,  // the same, with USER.LST closed first
  };
  // NEWUSER.LST, closed, in USER.LST's place in one step: the two names
  // exchanged, or where the file system cannot, NEWUSER.LST renamed over
  // the USER.LST the run has open. Fails with 1, nothing changed, where
  // the system cannot replace an open file (Windows without renames of
  // POSIX semantics), which refuses even where only this run has it
  // open. Before an exchange, a note on the disk names the two files it
  // moves (FileService::NoteExchangeIn); where the exchange fails, the
  // note is removed again, and where names can never be exchanged (Windows)
  // none is made.
  Outcome PutNewUserFileInPlace(Replacement& how);
  // The note of the exchange ended, once NEWUSER.LST holds no file that
  // another program could lose: the old file, or the new one again.
  Outcome EndExchangeNote();
  // Where a save that an exchange put under NEWUSER.LST stays, and what to
  // do with it, for the run's report and the next run's.
  std::string WherePutAsideFileStays() const;
  // There, once USER.LST is closed: NEWUSER.LST renamed over it, which
  // fails, changing nothing, where another program opened it meanwhile.
  Outcome RenameNewUserFileOverUserFile();
  // What the old file holds, looked at once the new file has taken its
  // place after USER.LST was closed for it. The backup is then the old
  // file itself, a second name of it, unless the backup had to be a copy.
  enum class OldUserFile {
    AsRead,     // what the run read, byte for byte
    Changed,    // another process wrote it in the moment it was closed
    NotAtHand,  // USER.BAK is another file (a copy): the old one is gone
  };
  Outcome LookAtOldUserFile(OldUserFile& found);
  // The same for the USER.LST an undo closed for USER.BAK to take its
  // place, which NEWUSER.LST names then (NotAtHand where it is a copy).
  Outcome LookAtUserFileAsNewUserFile(OldUserFile& found);
  // The old file, changed, back under USER.LST in one rename, replacing
  // the new one.
  Outcome PutChangedUserFileBack();
  // After an exchange: the old file's name NEWUSER.LST removed.
  Outcome RemoveOldUserFileName();
  // Undoes an exchange: the old file is USER.LST again, the new one
  // NEWUSER.LST.
  Outcome ExchangeBack();
  // Undoes a rename: NEWUSER.LST as a second name of the new file, then
  // the USER.LST the run has open given its name again.
  Outcome KeepNewUserFile();
  Outcome RelinkUserFile();
  // The directory's entries, as the rotation left them, on the disk, where
  // the directory can be flushed.
  Outcome FlushDirectory();

  // An undo's own steps, which give USER.BAK back its place as USER.LST
  // and keep the file the run made as USER.BAK.
  //
  // Whether USER.BAK names the USER.LST the undo has open, seen without opening
  // USER.BAK: before the undo, a second name of it (as a run stopped
  // between its backup and its replacement leaves it); right after the
  // exchange, the file put aside by it, and no other program's.
  Outcome CheckBackupIsUserFile(bool& same);
  // USER.BAK opened with the open mode, its sharing in force until it is
  // closed, and read as USER.LST is.
  Outcome OpenBackup(std::uint8_t openMode);
  Outcome ReadBackupBytes(std::uint8_t* bytes, std::size_t count, std::size_t& read);
  // A USER.BAK that is not open is not a failure.
  Outcome CloseBackup();
  // Whether USER.BAK is still the backup the undo has open.
  Outcome CheckBackupName(bool& same);
  // The files of USER.LST and USER.BAK swapped in one step; the same call
  // swaps them back. Fails with 1, nothing changed, where the file system
  // cannot. Noted beforehand (FileService::NoteExchangeIn, the note ended
  // by EndExchangeNote), so that a file another program saves as USER.LST
  // in the instant before, which the exchange puts under USER.BAK, is
  // never removed should the undo be stopped before it can tell; and
  // where it is put back it is said where that file stays.
  Outcome NoteBackupExchange();
  Outcome ExchangeUserFileAndBackup();
  std::string WhereBackupPutAsideStays() const;
  // Where names cannot be exchanged: the USER.LST the undo has open given the
  // second name NEWUSER.LST (a link, or where the file system has none, a
  // complete copy), so that it keeps a name while USER.BAK takes its
  // place; whatever stands under NEWUSER.LST is removed first, by its
  // name.
  Outcome ClearNewUserFileName();
  Outcome LinkUserFileAsNewUserFile();
  Outcome CopyUserFileAsNewUserFile();
  // USER.BAK, closed or not, in USER.LST's place in one step, as
  // PutNewUserFileInPlace puts NEWUSER.LST there (never Exchanged).
  Outcome PutBackupInPlace(Replacement& how);
  Outcome RenameBackupOverUserFile();
  // Then the file the run made, under NEWUSER.LST, takes the name
  // USER.BAK.
  Outcome RenameNewUserFileToBackup();
  // The first half of undoing PutBackupInPlace: the backup the undo has open
  // given the name USER.BAK again (a link, else a complete copy); then
  // RenameNewUserFileOverUserFile.
  Outcome RelinkBackup();

 private:
  // What the file under the entry holds, against USER.LST as it was read
  // and closed.
  Outcome LookAtUserFileUnder(const std::string& entry, const std::string& dosName, OldUserFile& found);
  // The entry's host path in the open directory ("" for the directory).
  std::string PathIn(const std::string& entry, const std::string& dosName) const;

  host::files::DirectoryHandle directory_ = host::files::NoDirectory;
  bool directoryHeld_ = true;
  host::files::RecordFile userFile_;
  // USER.LST as it was when it was closed for the rename.
  host::files::FileStamp userFileStamp_;
  host::files::ContentDigest userFileDigest_;
  host::files::RecordFile newUserFile_;
  host::files::RecordFile backupFile_;  // an undo's
  std::string backupName_;
  std::string userEntry_, newUserEntry_, backupEntry_;
};

}  // namespace usercolours
