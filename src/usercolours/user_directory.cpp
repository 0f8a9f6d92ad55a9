#include "usercolours/user_directory.h"

#include <string_view>

#include "hostconfig/status_file.h"
#include "host/files/dos_names.h"
#include "host/runtime/stops.h"

namespace usercolours {
namespace {

using console::PString;
using host::files::DosFileNotFound;
using host::files::DosInvalidFunction;
using host::files::DosOk;
using host::files::DosSharingViolation;
using host::files::Files;

// The probe opens the file only to see that it opens; the record size
// does not matter then.
constexpr std::size_t ProbeRecordSize = 128;
// Read access, sharing everything: a look that refuses no other opener.
constexpr std::uint8_t ReadSharingEverything = 0x40;

constexpr std::string_view UserFile = "USER.LST";
constexpr std::string_view NewUserFile = "NEWUSER.LST";
constexpr std::string_view BackupFile = "USER.BAK";

std::string NameIn(const PString& directory, std::string_view file) {
  return (directory + PString(file)).Str();
}

// Opens the file in its directory and closes both again.
bool ProbeOpens(host::files::DirectoryHandle directory, std::string_view entry) {
  host::files::RecordFile probe(ProbeRecordSize);
  const UserDirectory::Outcome opened = probe.ResetIn(directory, entry, hostconfig::OpenMode);
  return opened == DosOk ? probe.Close() == DosOk : opened == DosSharingViolation;
}

bool IsPathSeparator(char c) { return c == '/' || c == '\\'; }

// Resolved paths, so that a directory is within another exactly when its
// path begins with the other's and a separator (or the other's is a root,
// which ends in one).
bool LiesWithin(const std::string& inner, const std::string& outer) {
  if (inner.compare(0, outer.size(), outer) != 0) return false;
  return inner.size() == outer.size() || IsPathSeparator(outer.back()) || IsPathSeparator(inner[outer.size()]);
}

// What is known of a file put aside at `path`, and what the sysop is to
// do. A whole note says whose the file is; one that is not whole cannot,
// and keeps every file it might be about until it is removed.
UserDirectory::Outcome PutAsideFailure(const std::string& path, const host::files::FoundAside& aside,
                                       std::string_view instant) {
  if (aside.aside == host::files::Aside::AsNoted)
    return {host::files::DosAccessDenied, path,
            "another program's file, saved as USER.LST in the instant " + std::string(instant) +
                ", which a run never removes: see whether it is to be USER.LST again, then move it away"};
  return {host::files::DosAccessDenied, path,
          "perhaps another program's file: the note of a stopped exchange, " + aside.notePath +
              ", is not whole and cannot tell; see whether it is to be USER.LST again, then remove the note"};
}

// A name that holds nothing already is as good as one whose file was
// removed.
host::files::Outcome RemovedOrNone(const host::files::Outcome& removed) {
  return removed == DosFileNotFound ? host::files::Outcome{} : removed;
}

}  // namespace

bool FileExists(PString name) {
  const std::string entry = host::files::EntryOf(name.View());
  if (entry.empty()) return false;
  host::files::DirectoryHandle directory = host::files::NoDirectory;
  const UserDirectory::Outcome opened = Files().OpenDirectoryOf(name.View(), directory);
  if (opened != DosOk) return opened == DosSharingViolation;
  const bool exists = ProbeOpens(directory, entry);
  Files().CloseDirectory(directory);
  return exists;
}

ChosenDirectory ChooseUserDirectory(const hostconfig::StatusRecord& status) {
  const PString first = hostconfig::UserFileDirectory(status);
  if (hostconfig::AlternateDirectoryFlag(status) == 0) return {first, DirectoryChoice::FirstOnly};
  if (UserDirectory::NamesFit(first) && FileExists(first + PString(UserFile)))
    return {first, DirectoryChoice::FirstHoldsUserFile};
  return {hostconfig::AlternateUserFileDirectory(status), DirectoryChoice::Alternate};
}

bool UserDirectory::NamesFit(const PString& directory) {
  return directory.Length() + NewUserFile.size() <= console::TextLimit;
}

std::string UserDirectory::WhyNamesDoNotFit(const PString& directory) {
  return host::files::UpToNul(directory.Str() + std::string(UserFile)) + ": the directory is too long for the name " +
         std::string(NewUserFile) + " within " + std::to_string(console::TextLimit) + " characters";
}

UserDirectory::UserDirectory(const PString& directory)
    : userFile_(UserRecordSize),
      newUserFile_(UserRecordSize),
      backupFile_(UserRecordSize),
      backupName_(NameIn(directory, BackupFile)) {
  userFile_.Bind(NameIn(directory, UserFile));
  newUserFile_.Bind(NameIn(directory, NewUserFile));
  backupFile_.Bind(backupName_);
  userEntry_ = host::files::EntryOf(userFile_.Name());
  newUserEntry_ = host::files::EntryOf(newUserFile_.Name());
  backupEntry_ = host::files::EntryOf(backupName_);
}

UserDirectory::~UserDirectory() {
  if (Files().IsProvisionalIn(directory_, newUserEntry_)) RemoveNewUserFile();
  if (userFile_.IsOpen()) userFile_.Close();
  if (newUserFile_.IsOpen()) newUserFile_.Close();
  if (backupFile_.IsOpen()) backupFile_.Close();
  if (directory_ != host::files::NoDirectory) Files().CloseDirectory(directory_);
}

std::string UserDirectory::UserFilePath() const { return PathIn(userEntry_, userFile_.Name()); }

std::string UserDirectory::NewUserFilePath() const { return PathIn(newUserEntry_, newUserFile_.Name()); }

std::string UserDirectory::BackupPath() const { return PathIn(backupEntry_, backupName_); }

std::string UserDirectory::DirectoryPath() const {
  const std::string& name = userFile_.Name();
  return PathIn("", name.substr(0, name.size() - UserFile.size()));
}

std::string UserDirectory::OutsideOf(const std::string& statusDirectory) const {
  if (statusDirectory.empty() || directory_ == host::files::NoDirectory) return "";
  const std::string user = Files().ResolvedHostPath(DirectoryPath());
  if (user.empty() || LiesWithin(user, statusDirectory)) return "";
  return "STATUS.DAT here names " + user + ", outside " + statusDirectory;
}

std::string UserDirectory::PathIn(const std::string& entry, const std::string& dosName) const {
  if (directory_ == host::files::NoDirectory) return host::files::UpToNul(dosName);
  return Files().HostPathIn(directory_, entry);
}

UserDirectory::Outcome UserDirectory::OpenDirectory() { return Files().OpenDirectoryOf(userFile_.Name(), directory_); }

UserDirectory::Outcome UserDirectory::ConfineToDirectory(host::files::Confinement& reached) {
  return Files().ConfineBeneath(directory_, reached);
}

UserDirectory::Outcome UserDirectory::OpenAndHoldUserFile(std::uint8_t openMode, bool& held) {
  held = false;
  if (const auto error = userFile_.ResetIn(directory_, userEntry_, openMode)) return error;
  return Files().HoldAgainstOpeners(userFile_.Handle(), held);
}

bool UserDirectory::AnotherOpensUserFile() {
  bool broken = false;
  return Files().HoldBroken(userFile_.Handle(), broken) != DosOk || broken;
}

// Read as bytes, so that a trailing fragment is seen: only the read that
// meets the end of the file can stop short of whole records.
UserDirectory::Outcome UserDirectory::ReadUserRecords(UserRecord* block, std::size_t count, std::size_t& read,
                                                       std::size_t& torn) {
  std::size_t bytes = 0;
  const Outcome outcome = ReadUserBytes(reinterpret_cast<std::uint8_t*>(block), count * UserRecordSize, bytes);
  read = bytes / UserRecordSize;
  torn = bytes % UserRecordSize;
  return outcome;
}

UserDirectory::Outcome UserDirectory::ReadUserBytes(std::uint8_t* bytes, std::size_t count, std::size_t& read) {
  read = 0;
  if (!userFile_.IsOpen()) return {host::files::DosFileNotOpen, userFile_.Name(), "not open"};
  return Files().Read(userFile_.Handle(), bytes, 1, count, read);
}

UserDirectory::Outcome UserDirectory::NoteUserFileBeforeClosing() {
  if (const auto error = Files().StampOf(userFile_.Handle(), userFileStamp_)) return error;
  return Files().DigestOf(userFile_.Handle(), userFileDigest_);
}

UserDirectory::Outcome UserDirectory::CheckDirectoryHeld() {
  const Outcome held = Files().CheckDirectoryHeld(directory_);
  directoryHeld_ = !held;
  return held;
}

UserDirectory::Outcome UserDirectory::CloseUserFile() {
  const Outcome closed = userFile_.IsOpen() ? userFile_.Close() : Outcome{};
  const Outcome closedNew = newUserFile_.IsOpen() ? newUserFile_.Close() : Outcome{};
  return closed ? closed : closedNew;
}

host::files::Outcome UserDirectory::RemoveLeftovers() { return Files().RemoveLeftoversIn(directory_); }

UserDirectory::Outcome UserDirectory::LookAtNewUserFile(host::files::EntryKind& kind) {
  return Files().LookIn(directory_, newUserEntry_, kind);
}

UserDirectory::Outcome UserDirectory::LookAtBackup(host::files::EntryKind& kind) {
  return Files().LookIn(directory_, backupEntry_, kind);
}

bool UserDirectory::BackupStands() {
  host::files::EntryKind kind = host::files::EntryKind::Missing;
  return LookAtBackup(kind) || kind != host::files::EntryKind::Missing;
}

UserDirectory::Outcome UserDirectory::ForeseeNewUserFile() { return Files().ForeseeChangeIn(directory_, newUserEntry_); }

UserDirectory::Outcome UserDirectory::ForeseeNewUserFilePermissions() {
  return Files().ForeseePermissions(userFile_.Handle(), directory_, newUserEntry_);
}

UserDirectory::Outcome UserDirectory::ForeseeNewUserFileRoom(std::uint64_t bytes) {
  return Files().ForeseeRoomIn(directory_, newUserEntry_, bytes);
}

UserDirectory::Outcome UserDirectory::ForeseeBackupRemoved() { return Files().ForeseeChangeIn(directory_, backupEntry_); }

UserDirectory::Outcome UserDirectory::ForeseeUserFileReplaced() {
  return Files().ForeseeChangeIn(directory_, userEntry_);
}

UserDirectory::Outcome UserDirectory::ForeseeExchangeNote() { return Files().ForeseeExchangeNoteIn(directory_); }

// A name that cannot be removed is reported by the removal, which knows
// why (a directory in the way); the creation would only find it there.
// An undo's exchange moves what stands under USER.LST to USER.BAK, as a
// run's moves it to NEWUSER.LST.
UserDirectory::Outcome UserDirectory::CheckNothingPutAside() {
  host::files::Aside found = host::files::Aside::No;
  return CheckNothingPutAside(found);
}

UserDirectory::Outcome UserDirectory::CheckNothingPutAside(host::files::Aside& found) {
  host::files::FoundAside aside;
  if (const auto error = Files().PutAsideIn(directory_, newUserEntry_, aside)) return error;
  found = aside.aside;
  if (aside.aside != host::files::Aside::No)
    return PutAsideFailure(NewUserFilePath(), aside, "a stopped run put its new file in USER.LST's place");
  if (const auto error = Files().PutAsideIn(directory_, backupEntry_, aside)) return error;
  found = aside.aside;
  if (aside.aside != host::files::Aside::No)
    return PutAsideFailure(BackupPath(), aside, "a stopped undo put USER.BAK in its place");
  return {};
}

std::string UserDirectory::WherePutAsideFileStays() const {
  return "the file another program saved as USER.LST as the new file took its place is " + NewUserFilePath() +
         ", which a run never removes: see whether it is to be USER.LST again, then move it away";
}

// A stopped run's note of an exchange is about what stood under the name
// before, and is removed once that is gone; one that stays is replaced by
// the next exchange's note, which the run foresees before its rotation.
UserDirectory::Outcome UserDirectory::CreateNewUserFile() {
  if (const auto error = CheckNothingPutAside()) return error;
  const Outcome removed = Files().DeleteIn(directory_, newUserEntry_);
  if (removed && removed != DosFileNotFound) return removed;
  Files().EndExchangeNoteIn(directory_);
  return newUserFile_.RewriteProvisionalIn(directory_, newUserEntry_);
}

UserDirectory::Outcome UserDirectory::WriteNewUserRecords(const UserRecord* block, std::size_t count,
                                                           std::size_t& written) {
  return newUserFile_.BlockWrite(block, count, written);
}

UserDirectory::Outcome UserDirectory::CopyPermissionsToNewUserFile() {
  return Files().CopyPermissions(userFile_.Handle(), newUserFile_.Handle());
}

UserDirectory::Outcome UserDirectory::FlushNewUserFile() { return newUserFile_.Flush(); }

UserDirectory::Outcome UserDirectory::CloseNewUserFile() { return newUserFile_.Close(); }

// Nobody is to take a NEWUSER.LST left behind for a user file: the log
// says where it is.
void UserDirectory::RemoveNewUserFile() {
  if (newUserFile_.IsOpen()) newUserFile_.Close();
  const Outcome removed = Files().DeleteIn(directory_, newUserEntry_);
  if (removed && removed != DosFileNotFound)
    host::runtime::LogForOperator("NEWUSER.LST is left behind, as it could not be removed: " +
                                  host::files::Explained(removed));
}

UserDirectory::Outcome UserDirectory::DeleteBackup() {
  return RemovedOrNone(Files().DeleteIn(directory_, backupEntry_));
}

UserDirectory::Outcome UserDirectory::LinkBackup() {
  return Files().LinkFileIn(directory_, userFile_.Handle(), backupEntry_);
}

UserDirectory::Outcome UserDirectory::CopyBackup() {
  return Files().CopyIn(directory_, userFile_.Handle(), backupEntry_);
}

UserDirectory::Outcome UserDirectory::CheckUserFileName(bool& same) {
  return Files().NamesFileIn(directory_, userEntry_, userFile_.Handle(), same);
}

UserDirectory::Outcome UserDirectory::CheckOldUserFileName(bool& same) {
  return Files().NamesFileIn(directory_, newUserEntry_, userFile_.Handle(), same);
}

UserDirectory::Outcome UserDirectory::PutNewUserFileInPlace(Replacement& how) {
  how = Replacement::Exchanged;
  // Where names can never be exchanged, no note is made either (1).
  Outcome placed = Files().NoteExchangeIn(directory_, newUserEntry_, userFile_.Handle());
  if (!placed) {
    placed = Files().ExchangeIn(directory_, newUserEntry_, userEntry_);
    if (placed) Files().EndExchangeNoteIn(directory_);
  }
  if (placed == DosInvalidFunction) {
    how = Replacement::Renamed;
    placed = Files().ReplaceHeldIn(directory_, newUserEntry_, userEntry_);
  }
  return placed;
}

UserDirectory::Outcome UserDirectory::EndExchangeNote() { return Files().EndExchangeNoteIn(directory_); }

UserDirectory::Outcome UserDirectory::RenameNewUserFileOverUserFile() {
  return Files().RenameIn(directory_, newUserEntry_, userEntry_);
}

// Only a file of the same size and time, and of the same file system
// and number, is read at all; the digest then catches a write that kept
// both (a program may set a file's time back).
UserDirectory::Outcome UserDirectory::LookAtOldUserFile(OldUserFile& found) {
  return LookAtUserFileUnder(backupEntry_, backupName_, found);
}

UserDirectory::Outcome UserDirectory::LookAtUserFileAsNewUserFile(OldUserFile& found) {
  return LookAtUserFileUnder(newUserEntry_, newUserFile_.Name(), found);
}

UserDirectory::Outcome UserDirectory::LookAtUserFileUnder(const std::string& entry, const std::string& dosName,
                                                           OldUserFile& found) {
  found = OldUserFile::NotAtHand;
  host::files::RecordFile old(1);
  old.Bind(dosName);
  if (const auto error = old.ResetIn(directory_, entry, ReadSharingEverything)) return error;
  host::files::FileStamp stamp;
  if (const auto error = Files().StampOf(old.Handle(), stamp)) return error;
  if (stamp.volume != userFileStamp_.volume || stamp.file != userFileStamp_.file) return old.Close();
  found = OldUserFile::Changed;
  if (stamp == userFileStamp_) {
    host::files::ContentDigest now;
    if (const auto error = Files().DigestOf(old.Handle(), now)) return error;
    if (now == userFileDigest_) found = OldUserFile::AsRead;
  }
  return old.Close();
}

UserDirectory::Outcome UserDirectory::PutChangedUserFileBack() {
  return Files().RenameIn(directory_, backupEntry_, userEntry_);
}

UserDirectory::Outcome UserDirectory::RemoveOldUserFileName() { return Files().DeleteIn(directory_, newUserEntry_); }

// The same exchange as the one it undoes, named from USER.LST's side as
// the fatal stop's place names it.
UserDirectory::Outcome UserDirectory::ExchangeBack() {
  return Files().ExchangeIn(directory_, userEntry_, newUserEntry_);
}

UserDirectory::Outcome UserDirectory::KeepNewUserFile() {
  return Files().LinkIn(directory_, userEntry_, newUserEntry_);
}

UserDirectory::Outcome UserDirectory::RelinkUserFile() {
  return Files().RelinkIn(directory_, userFile_.Handle(), userEntry_);
}

UserDirectory::Outcome UserDirectory::FlushDirectory() {
  return directoryHeld_ ? Files().FlushDirectory(directory_) : Outcome{};
}

UserDirectory::Outcome UserDirectory::CheckBackupIsUserFile(bool& same) {
  return Files().NamesFileIn(directory_, backupEntry_, userFile_.Handle(), same);
}

UserDirectory::Outcome UserDirectory::OpenBackup(std::uint8_t openMode) {
  return backupFile_.ResetIn(directory_, backupEntry_, openMode);
}

UserDirectory::Outcome UserDirectory::ReadBackupBytes(std::uint8_t* bytes, std::size_t count, std::size_t& read) {
  read = 0;
  if (!backupFile_.IsOpen()) return {host::files::DosFileNotOpen, backupName_, "not open"};
  return Files().Read(backupFile_.Handle(), bytes, 1, count, read);
}

UserDirectory::Outcome UserDirectory::CloseBackup() { return backupFile_.IsOpen() ? backupFile_.Close() : Outcome{}; }

UserDirectory::Outcome UserDirectory::CheckBackupName(bool& same) {
  return Files().NamesFileIn(directory_, backupEntry_, backupFile_.Handle(), same);
}

UserDirectory::Outcome UserDirectory::ExchangeUserFileAndBackup() {
  return Files().ExchangeIn(directory_, userEntry_, backupEntry_);
}

UserDirectory::Outcome UserDirectory::NoteBackupExchange() {
  return Files().NoteExchangeIn(directory_, backupEntry_, userFile_.Handle());
}

std::string UserDirectory::WhereBackupPutAsideStays() const {
  return "the file another program saved as USER.LST in the moment before the exchange is " + BackupPath() +
         ", which a run never removes: see whether it is to be USER.LST again, then move it away";
}

UserDirectory::Outcome UserDirectory::ClearNewUserFileName() {
  return RemovedOrNone(Files().DeleteIn(directory_, newUserEntry_));
}

UserDirectory::Outcome UserDirectory::LinkUserFileAsNewUserFile() {
  return Files().LinkFileIn(directory_, userFile_.Handle(), newUserEntry_);
}

UserDirectory::Outcome UserDirectory::CopyUserFileAsNewUserFile() {
  return Files().CopyIn(directory_, userFile_.Handle(), newUserEntry_);
}

UserDirectory::Outcome UserDirectory::PutBackupInPlace(Replacement& how) {
  how = Replacement::Renamed;
  return Files().ReplaceHeldIn(directory_, backupEntry_, userEntry_);
}

UserDirectory::Outcome UserDirectory::RenameBackupOverUserFile() {
  return Files().RenameIn(directory_, backupEntry_, userEntry_);
}

UserDirectory::Outcome UserDirectory::RenameNewUserFileToBackup() {
  return Files().RenameIn(directory_, newUserEntry_, backupEntry_);
}

UserDirectory::Outcome UserDirectory::RelinkBackup() {
  if (Files().LinkFileIn(directory_, backupFile_.Handle(), backupEntry_) == DosOk) return {};
  return Files().CopyIn(directory_, backupFile_.Handle(), backupEntry_);
}

}  // namespace usercolours
