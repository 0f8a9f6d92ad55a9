#include "usercolours/colour_pass.h"

#include <cstdint>
#include <memory>
#include <new>

#include "console/console.h"
#include "control/error_exit.h"
#include "host/runtime/stops.h"
#include "screenkit/cursor.h"
#include "screenkit/screen_layout.h"
#include "screenkit/text_layout.h"
#include "usercolours/user_directory.h"
#include "usercolours/user_record.h"

namespace usercolours {
namespace {

using console::PString;

// One read and one write move this many records; the block lives on the
// heap for the whole pass.
constexpr std::size_t RecordsPerBlock = 51;
constexpr AttributeByte WhiteOnBlack = 0x0F;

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
  if (UserDirectory::NamesFit(primary) && FileExists(primary + "USER.LST")) return primary;
  return control::AlternateUserFileDirectory(status);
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

// The record's old colours are on the screen before the new ones take
// their place.
void ChangeRecord(UserRecord& record, std::uint32_t recordsDone, const NewColourSets& colours) {
  ApplyWhiteOnBlack();
  screenkit::SetWindowTo(screenkit::RecordDisplayRows);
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
bool CopyRecords(UserDirectory& directory) {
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
    if (const auto error = directory.ReadUserRecords(block.get(), RecordsPerBlock, read))
      StopOn(error, "BlockRead", directory.UserFileName());
    // A file with no whole record still shows the display, from a block
    // that holds nothing: not from the torn record a read may leave in it.
    if (recordsDone == 0) colours = ShowNewColours(read > 0 ? block[0] : UserRecord{});
    for (std::size_t i = 0; i < read; ++i) ChangeRecord(block[i], recordsDone++, colours);
    written = 0;
    if (read > 0) {
      if (const auto error = directory.WriteNewUserRecords(block.get(), read, written))
        StopOn(error, "BlockWrite", directory.NewUserFileName());
    }
  } while (read != 0 && written == read);
  return written == read;
}

// NEWUSER.LST does not stay behind incomplete: the next run would empty
// it anyway, but a person looking at the directory might take it for a
// user file.
[[noreturn]] void AbandonNewUserFile(UserDirectory& directory) {
  directory.RemoveNewUserFile();
  ReportAndLeave("Unable to write NEWUSER.LST!");
}

// NEWUSER.LST is complete on the disk and closed before any name changes,
// so that nothing is rotated after a failure the pass can report.
void FinishNewUserFile(UserDirectory& directory) {
  if (const auto error = directory.CopyPermissionsToNewUserFile())
    StopOn(error, "CopyPermissions", directory.NewUserFileName());
  if (directory.FlushNewUserFile() != host::files::DosOk) AbandonNewUserFile(directory);
  if (directory.CloseNewUserFile() != host::files::DosOk) ReportAndLeave("Unable to close NEWUSER.LST!");
}

// USER.LST exists at every instant: the backup is a second name of the
// old file, and the new file replaces USER.LST in one rename. Where the
// link is refused (a file system without links, or an old USER.BAK the
// probe could not open and so left standing) the backup is a copy, which
// takes the name only once it is complete.
void RotateUserFiles(UserDirectory& directory) {
  if (directory.BackupExists()) {
    if (const auto error = directory.DeleteBackup()) StopOn(error, "Erase", directory.BackupName());
  }
  if (directory.LinkBackup() != host::files::DosOk) {
    if (const auto error = directory.CopyBackup()) StopOn(error, "Copy", directory.BackupName());
  }
  if (const auto error = directory.PutNewUserFileInPlace())
    StopOn(error, "Rename", directory.NewUserFileName());
  if (const auto error = directory.FlushDirectory())
    StopOn(error, "FlushDirectory", directory.UserFileName());
}

}  // namespace

void ChangeAllUserColours(control::StatusRecord status) {
  screenkit::HideCursor();
  screenkit::SetWindowTo(screenkit::PassRows);
  const PString userDirectory = ChooseUserDirectory(status);
  if (!UserDirectory::NamesFit(userDirectory)) ReportAndLeave("Unable to access USER.LST!");
  UserDirectory directory(userDirectory);

  // USER.LST stays open, with the hold its open mode gives, until the new
  // file is in its place: a second run cannot start on it meanwhile.
  if (directory.OpenUserFile(control::OpenMode) != host::files::DosOk) ReportAndLeave("Unable to access USER.LST!");
  if (directory.CreateNewUserFile() != host::files::DosOk) ReportAndLeave("Unable to create NEWUSER.LST!");

  const bool complete = CopyRecords(directory);
  ApplyWhiteOnBlack();
  if (!complete) AbandonNewUserFile(directory);
  FinishNewUserFile(directory);
  RotateUserFiles(directory);
  if (directory.CloseUserFile() != host::files::DosOk) ReportAndLeave("Unable to close USER.LST!");

  console::PauseMs(screenkit::MessageHoldMs);
  screenkit::SetWindowTo(screenkit::UpperRows);
  screenkit::ShowCursor();
}

}  // namespace usercolours
