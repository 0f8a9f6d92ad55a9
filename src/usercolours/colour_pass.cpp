#include "usercolours/colour_pass.h"

#include <cstdint>
#include <memory>
#include <new>

#include "console/console.h"
#include "control/error_exit.h"
#include "host/files/record_file.h"
#include "host/runtime/stops.h"
#include "screenkit/cursor.h"
#include "screenkit/text_layout.h"
#include "usercolours/user_record.h"

namespace usercolours {
namespace {

using console::PString;

// One read and one write move this many records; the block lives on the
// heap for the whole pass.
constexpr std::size_t RecordsPerBlock = 51;
// The probe opens the file only to see that it opens; the record size
// does not matter then.
constexpr std::size_t ProbeRecordSize = 128;
constexpr AttributeByte WhiteOnBlack = 0x0F;

constexpr std::string_view UserFileName = "USER.LST";
constexpr std::string_view NewUserFileName = "NEWUSER.LST";
constexpr std::string_view BackupFileName = "USER.BAK";

// The names of the user files of one directory. The longest name must
// fit whole: a cut name can name some other file, which the rotation
// would then replace or delete.
struct UserFileNames {
  PString user;
  PString newUser;
  PString backup;
};

bool NamesFit(const PString& directory) {
  return directory.Length() + NewUserFileName.size() <= console::TextLimit;
}

UserFileNames NamesIn(const PString& directory) {
  return {directory + PString(UserFileName), directory + PString(NewUserFileName),
          directory + PString(BackupFileName)};
}

struct NewColourSets {
  ColourSet monochrome{};
  ColourSet ansi{};
};

[[noreturn]] void ReportAndLeave(PString message) {
  control::ReportFailure(message);
  control::ErrorExit();
}

// The fatal stop names the operation and the file it failed on.
[[noreturn]] void StopOn(host::files::DosError error, std::string_view operation,
                         const std::string& name) {
  std::string place(operation);
  place += ' ';
  place += name;
  host::runtime::FatalStop(error, place);
}

void ApplyWhiteOnBlack() {
  CurrentAttribute = WhiteOnBlack;
  ApplyAttribute();
}

PString ChooseUserDirectory(const control::StatusRecord& status) {
  const PString primary = control::UserFileDirectory(status);
  if (control::AlternateDirectoryFlag(status) == 0) return primary;
  if (NamesFit(primary) && FileExists(primary + PString(UserFileName))) return primary;
  return control::AlternateUserFileDirectory(status);
}

NewColourSets ShowNewColours(const UserRecord& first) {
  ApplyWhiteOnBlack();
  console::SetWindow(1, 16, 80, 24);
  console::WriteLine("New Colors: ");
  console::WriteLine();
  const NewColourSets colours{MonochromeColours(first), AnsiColours(first)};
  ShowColourDisplay(colours.monochrome, colours.ansi);
  return colours;
}

// The record's old colours are on the screen before the new ones take
// their place.
void ChangeRecord(UserRecord& record, std::uint32_t recordsDone, const NewColourSets& colours) {
  ApplyWhiteOnBlack();
  console::SetWindow(1, 8, 80, 15);
  const auto number = screenkit::NumberText(static_cast<std::int32_t>(recordsDone));
  console::WriteLine("Changing Record: " + number);
  console::WriteLine();
  console::WriteLine("Old Colors: ");
  console::WriteLine();
  ShowColourDisplay(MonochromeColours(record), AnsiColours(record));
  SetMonochromeColours(record, colours.monochrome);
  SetAnsiColours(record, colours.ansi);
}

// Copies every whole record into NEWUSER.LST with the first record's
// colours. True when every record read was written; false after a short
// write, as on a full disk.
bool CopyRecords(host::files::RecordFile& userFile, host::files::RecordFile& newUserFile) {
  std::unique_ptr<UserRecord[]> block(new (std::nothrow) UserRecord[RecordsPerBlock]);
  if (!block) host::runtime::FatalStop(host::runtime::ErrorOutOfMemory, "ChangeAllUserColours");
  NewColourSets colours;
  // Counted in 32 bits: a 16-bit count would show wrong numbers past
  // 65535 records and, wrapping to 0 at the start of a block, would take
  // that block's first record as the new colours.
  std::uint32_t recordsDone = 0;
  std::size_t read = 0;
  std::size_t written = 0;
  do {
    if (const auto error = userFile.BlockRead(block.get(), RecordsPerBlock, read))
      StopOn(error, "BlockRead", userFile.Name());
    // A file with no whole record still shows the display, from a block
    // that holds nothing: not from the torn record a read may leave in it.
    if (recordsDone == 0) colours = ShowNewColours(read > 0 ? block[0] : UserRecord{});
    for (std::size_t i = 0; i < read; ++i) ChangeRecord(block[i], recordsDone++, colours);
    written = 0;
    if (read > 0) {
      if (const auto error = newUserFile.BlockWrite(block.get(), read, written))
        StopOn(error, "BlockWrite", newUserFile.Name());
    }
  } while (read != 0 && written == read);
  return written == read;
}

// NEWUSER.LST does not stay behind incomplete: the next run would empty
// it anyway, but a person looking at the directory might take it for a
// user file.
[[noreturn]] void AbandonNewUserFile(host::files::RecordFile& newUserFile) {
  newUserFile.Close();
  newUserFile.Erase();
  ReportAndLeave("Unable to write NEWUSER.LST!");
}

// NEWUSER.LST is complete on the disk and closed before any name changes,
// so that nothing is rotated after a failure the pass can report.
void FinishNewUserFile(host::files::RecordFile& userFile, host::files::RecordFile& newUserFile) {
  if (const auto error = host::files::Files().CopyPermissions(userFile.Handle(), newUserFile.Handle()))
    StopOn(error, "CopyPermissions", newUserFile.Name());
  if (newUserFile.Flush() != host::files::DosOk) AbandonNewUserFile(newUserFile);
  if (newUserFile.Close() != host::files::DosOk) ReportAndLeave("Unable to close NEWUSER.LST!");
}

// USER.LST exists at every instant: the backup is a second name of the
// old file, and the new file replaces USER.LST in one rename. Where the
// link is refused (a file system without links, or an old USER.BAK the
// probe could not open and so left standing) the backup is a copy, which
// takes the name only once it is complete.
void RotateUserFiles(const UserFileNames& names) {
  host::files::FileService& files = host::files::Files();
  if (FileExists(names.backup)) {
    if (const auto error = files.Delete(names.backup.View()))
      StopOn(error, "Erase", names.backup.Str());
  }
  if (files.Link(names.user.View(), names.backup.View()) != host::files::DosOk) {
    if (const auto error = files.Copy(names.user.View(), names.backup.View()))
      StopOn(error, "Copy", names.backup.Str());
  }
  if (const auto error = files.Rename(names.newUser.View(), names.user.View()))
    StopOn(error, "Rename", names.newUser.Str());
  if (const auto error = files.FlushDirectoryOf(names.user.View()))
    StopOn(error, "FlushDirectory", names.user.Str());
}

}  // namespace

bool FileExists(PString name) {
  host::files::RecordFile probe(ProbeRecordSize);
  probe.Bind(name.View());
  if (probe.Reset(control::OpenMode) != host::files::DosOk) return false;
  return probe.Close() == host::files::DosOk && !name.Empty();
}

void ChangeAllUserColours(control::StatusRecord status) {
  screenkit::HideCursor();
  console::SetWindow(1, 8, 80, 24);
  const PString userDirectory = ChooseUserDirectory(status);
  if (!NamesFit(userDirectory)) ReportAndLeave("Unable to access USER.LST!");
  const UserFileNames names = NamesIn(userDirectory);

  // USER.LST stays open, with the hold its open mode gives, until the new
  // file is in its place: a second run cannot start on it meanwhile.
  host::files::RecordFile userFile(UserRecordSize);
  userFile.Bind(names.user.View());
  if (userFile.Reset(control::OpenMode) != host::files::DosOk) ReportAndLeave("Unable to access USER.LST!");
  host::files::RecordFile newUserFile(UserRecordSize);
  newUserFile.Bind(names.newUser.View());
  if (newUserFile.Rewrite() != host::files::DosOk) ReportAndLeave("Unable to create NEWUSER.LST!");

  const bool complete = CopyRecords(userFile, newUserFile);
  ApplyWhiteOnBlack();
  if (!complete) AbandonNewUserFile(newUserFile);
  FinishNewUserFile(userFile, newUserFile);
  RotateUserFiles(names);
  if (userFile.Close() != host::files::DosOk) ReportAndLeave("Unable to close USER.LST!");

  console::PauseMs(2000);
  console::SetWindow(1, 1, 80, 24);
  screenkit::ShowCursor();
}

}  // namespace usercolours
