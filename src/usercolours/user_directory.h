#pragma once
// The user directory and its four names, at one level: USER.LST,
// NEWUSER.LST, USER.BAK, and the temporary names under which the file
// service makes a backup copy. Every operation the pass makes on them is
// one call here, its outcome a DOS error taken right after it. Each name
// is the directory text followed directly by the file's name (the text
// carries its own separator), and never cut.
//
// The directory is opened once, and every operation on the names is made
// in that open directory: a directory put in its place meanwhile is never
// touched. Nothing here follows a link or opens a file it only removes.

#include <cstddef>
#include <cstdint>
#include <string>

#include "console/pstring.h"
#include "host/files/dos_errors.h"
#include "host/files/file_service.h"
#include "host/files/record_file.h"
#include "usercolours/user_record.h"

namespace usercolours {

// True if the file opens with the OpenMode in force, or if another
// process holds it (or its directory) so that it cannot: a file in use is
// there. False for "" and for a file that cannot be opened for any other
// reason.
bool FileExists(console::PString name);

class UserDirectory {
 public:
  using DosError = host::files::DosError;

  // Whether the directory's longest name fits a text whole: a cut name
  // can name some other file, which the rotation would then replace or
  // delete.
  static bool NamesFit(const console::PString& directory);
  // The directory's names must fit. Nothing is opened yet.
  explicit UserDirectory(const console::PString& directory);
  // Closes what is still open, the directory last.
  ~UserDirectory();
  UserDirectory(const UserDirectory&) = delete;
  UserDirectory& operator=(const UserDirectory&) = delete;

  // The names, for messages and the fatal stop's place.
  const std::string& UserFileName() const { return userFile_.Name(); }
  const std::string& NewUserFileName() const { return newUserFile_.Name(); }
  const std::string& BackupName() const { return backupName_; }
  // Why the last operation that failed did, for the operator's log.
  static std::string LastFailureReason();

  // The directory, held against other runs until it is closed.
  DosError OpenDirectory();

  // USER.LST, held with the open mode's sharing until it is closed.
  DosError OpenUserFile(std::uint8_t openMode);
  // USER.LST held against every opener, until it is closed; `held` is
  // false where only its open mode can hold it.
  DosError HoldUserFile(bool& held);
  // Whether another process has asked to open USER.LST since it was
  // held; such an open waits until USER.LST is closed.
  DosError UserFileHoldBroken(bool& broken);
  DosError ReadUserRecords(UserRecord* block, std::size_t count, std::size_t& read);
  DosError CloseUserFile();
  // What a stopped run left under the temporary names; only while
  // USER.LST is held.
  void RemoveLeftovers();

  // NEWUSER.LST made new, held until it is closed. Whatever stands under
  // the name (an old NEWUSER.LST, a link) is removed first, by its name.
  DosError CreateNewUserFile();
  DosError WriteNewUserRecords(const UserRecord* block, std::size_t count, std::size_t& written);
  // NEWUSER.LST gets USER.LST's owner, group, access list and permission
  // bits (FileService::CopyPermissions); both must be open.
  DosError CopyPermissionsToNewUserFile();
  DosError FlushNewUserFile();
  DosError CloseNewUserFile();
  // Closes NEWUSER.LST if it is open and deletes it; what fails is left.
  void RemoveNewUserFile();

  // USER.BAK removed by its name, if there is one.
  DosError DeleteBackup();
  // USER.BAK as a second name of USER.LST's file. Fails where the file
  // system has no links, or an entry is in the way.
  DosError LinkBackup();
  // USER.BAK as a complete copy of the USER.LST held open, which takes
  // the name only once it is whole on the disk.
  DosError CopyBackup();
  // NEWUSER.LST, closed, in USER.LST's place in one step: the two names
  // exchanged, so that the old file is then NEWUSER.LST (`exchanged`), or
  // where the file system cannot, NEWUSER.LST renamed over USER.LST.
  DosError PutNewUserFileInPlace(bool& exchanged);
  // After an exchange: the old file's name NEWUSER.LST removed.
  DosError RemoveOldUserFileName();
  // Undoes an exchange: the old file is USER.LST again, the new one
  // NEWUSER.LST.
  DosError ExchangeBack();
  // Undoes a rename: NEWUSER.LST as a second name of the new file, then
  // the USER.LST held open given its name again.
  DosError KeepNewUserFile();
  DosError RelinkUserFile();
  // The directory's entries, as the rotation left them, on the disk.
  DosError FlushDirectory();

 private:
  host::files::DirectoryHandle directory_ = host::files::NoDirectory;
  host::files::RecordFile userFile_;
  host::files::RecordFile newUserFile_;
  std::string backupName_;
  std::string userEntry_, newUserEntry_, backupEntry_;
};

}  // namespace usercolours
