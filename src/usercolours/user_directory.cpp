#include "usercolours/user_directory.h"

#include <string_view>

#include "control/status_file.h"
#include "host/files/file_service.h"

namespace usercolours {
namespace {

using console::PString;
using host::files::Files;

// The probe opens the file only to see that it opens; the record size
// does not matter then.
constexpr std::size_t ProbeRecordSize = 128;

constexpr std::string_view UserFile = "USER.LST";
constexpr std::string_view NewUserFile = "NEWUSER.LST";
constexpr std::string_view BackupFile = "USER.BAK";

std::string NameIn(const PString& directory, std::string_view file) {
  return (directory + PString(file)).Str();
}

}  // namespace

bool FileExists(PString name) {
  host::files::RecordFile probe(ProbeRecordSize);
  probe.Bind(name.View());
  if (probe.Reset(control::OpenMode) != host::files::DosOk) return false;
  return probe.Close() == host::files::DosOk && !name.Empty();
}

bool UserDirectory::NamesFit(const PString& directory) {
  return directory.Length() + NewUserFile.size() <= console::TextLimit;
}

UserDirectory::UserDirectory(const PString& directory)
    : userFile_(UserRecordSize), newUserFile_(UserRecordSize), backupName_(NameIn(directory, BackupFile)) {
  userFile_.Bind(NameIn(directory, UserFile));
  newUserFile_.Bind(NameIn(directory, NewUserFile));
}

UserDirectory::DosError UserDirectory::OpenUserFile(std::uint8_t openMode) { return userFile_.Reset(openMode); }

UserDirectory::DosError UserDirectory::ReadUserRecords(UserRecord* block, std::size_t count, std::size_t& read) {
  return userFile_.BlockRead(block, count, read);
}

UserDirectory::DosError UserDirectory::CloseUserFile() { return userFile_.Close(); }

UserDirectory::DosError UserDirectory::CreateNewUserFile() { return newUserFile_.Rewrite(); }

UserDirectory::DosError UserDirectory::WriteNewUserRecords(const UserRecord* block, std::size_t count,
                                                           std::size_t& written) {
  return newUserFile_.BlockWrite(block, count, written);
}

UserDirectory::DosError UserDirectory::CopyPermissionsToNewUserFile() {
  return Files().CopyPermissions(userFile_.Handle(), newUserFile_.Handle());
}

UserDirectory::DosError UserDirectory::FlushNewUserFile() { return newUserFile_.Flush(); }

UserDirectory::DosError UserDirectory::CloseNewUserFile() { return newUserFile_.Close(); }

void UserDirectory::RemoveNewUserFile() {
  newUserFile_.Close();
  newUserFile_.Erase();
}

bool UserDirectory::BackupExists() const { return FileExists(PString(backupName_)); }

UserDirectory::DosError UserDirectory::DeleteBackup() { return Files().Delete(backupName_); }

UserDirectory::DosError UserDirectory::LinkBackup() { return Files().Link(userFile_.Name(), backupName_); }

UserDirectory::DosError UserDirectory::CopyBackup() { return Files().Copy(userFile_.Name(), backupName_); }

UserDirectory::DosError UserDirectory::PutNewUserFileInPlace() {
  return Files().Rename(newUserFile_.Name(), userFile_.Name());
}

UserDirectory::DosError UserDirectory::FlushDirectory() { return Files().FlushDirectoryOf(userFile_.Name()); }

}  // namespace usercolours
