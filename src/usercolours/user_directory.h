#pragma once
// The user directory and its four names, at one level: USER.LST,
// NEWUSER.LST, USER.BAK, and the temporary name under which a backup copy
// is made. Every operation the pass makes on them is one call here, its
// outcome a DOS error taken right after it. Each name is the directory
// text followed directly by the file's name (the text carries its own
// separator), and never cut.

#include <cstddef>
#include <cstdint>
#include <string>

#include "console/pstring.h"
#include "host/files/dos_errors.h"
#include "host/files/record_file.h"
#include "usercolours/user_record.h"

namespace usercolours {

// True if the file opens with the OpenMode in force; false for "".
bool FileExists(console::PString name);

class UserDirectory {
 public:
  using DosError = host::files::DosError;

  // Whether the directory's longest name fits a text whole: a cut name
  // can name some other file, which the rotation would then replace or
  // delete.
  static bool NamesFit(const console::PString& directory);
  // The directory's names must fit.
  explicit UserDirectory(const console::PString& directory);

  // The names, for the fatal stop's place.
  const std::string& UserFileName() const { return userFile_.Name(); }
  const std::string& NewUserFileName() const { return newUserFile_.Name(); }
  const std::string& BackupName() const { return backupName_; }

  // USER.LST, held with the open mode's sharing until it is closed.
  DosError OpenUserFile(std::uint8_t openMode);
  DosError ReadUserRecords(UserRecord* block, std::size_t count, std::size_t& read);
  DosError CloseUserFile();

  // NEWUSER.LST, made empty, held until it is closed.
  DosError CreateNewUserFile();
  DosError WriteNewUserRecords(const UserRecord* block, std::size_t count, std::size_t& written);
  // NEWUSER.LST gets USER.LST's permission bits, and its owner and group
  // where the process may set them; both must be open.
  DosError CopyPermissionsToNewUserFile();
  DosError FlushNewUserFile();
  DosError CloseNewUserFile();
  // Closes NEWUSER.LST if it is open and deletes it; what fails is left.
  void RemoveNewUserFile();

  // FileExists of USER.BAK.
  bool BackupExists() const;
  DosError DeleteBackup();
  // USER.BAK as a second name of USER.LST's file. Fails where the file
  // system has no links, or an entry is in the way.
  DosError LinkBackup();
  // USER.BAK as a complete copy of USER.LST, which takes the name only
  // once it is whole on the disk.
  DosError CopyBackup();
  // NEWUSER.LST, closed, renamed over USER.LST in one step.
  DosError PutNewUserFileInPlace();
  // The directory's entries, as the rotation left them, on the disk.
  DosError FlushDirectory();

 private:
  host::files::RecordFile userFile_;
  host::files::RecordFile newUserFile_;
  std::string backupName_;
};

}  // namespace usercolours
