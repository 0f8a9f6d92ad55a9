#include "control/check.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

#include "control/driver.h"
#include "control/first_steps.h"
#include "hostconfig/status_file.h"
#include "host/files/file_service.h"
#include "host/runtime/stops.h"
#include "host/terminal/standard_output.h"
#include "usercolours/colour_pass.h"
#include "usercolours/user_directory.h"
#include "usercolours/user_record.h"

namespace control {
namespace {

using host::files::DosOk;
using host::files::EntryKind;
using host::runtime::ExitJobDone;
using host::runtime::ExitReportedFailure;
using usercolours::DirectoryChoice;
using usercolours::UserDirectory;
using usercolours::UserRecordSize;

// What the check found in USER.LST by reading it to the end.
struct UserFileContents {
  std::uint64_t bytes = 0;
  usercolours::UserRecord first{};
  bool coloursDiffer = false;  // some record's colours are not the first record's

  // Whether a run's new file would be the old one byte for byte.
  bool NothingToChange() const { return !coloursDiffer && bytes % UserRecordSize == 0; }
};

constexpr std::string_view RunWouldStop = "A run would stop: ";

// The last line when a run would stop: the message it would show, and why.
int WouldStop(std::string_view message, std::string_view why) { return SayStop(RunWouldStop, message, why); }

std::string Numbers(const usercolours::ColourSet& colours) {
  std::string text;
  for (const usercolours::AttributeByte attribute : colours) text += " " + std::to_string(attribute);
  return text;
}

// Whether the block's whole records all have the first record's colours.
// Every block but the last is whole records, as the pass reads them.
bool HaveFirstRecordsColours(const std::vector<std::uint8_t>& block, std::size_t read,
                             const usercolours::UserRecord& first) {
  const usercolours::ColourSet monochrome = usercolours::MonochromeColours(first);
  const usercolours::ColourSet ansi = usercolours::AnsiColours(first);
  usercolours::UserRecord record;
  for (std::size_t at = 0; at + UserRecordSize <= read; at += UserRecordSize) {
    std::copy_n(block.begin() + static_cast<std::ptrdiff_t>(at), UserRecordSize, record.bytes.begin());
    if (!usercolours::HasColours(record, monochrome, ansi)) return false;
  }
  return true;
}

// Reads USER.LST to the end in the pass's blocks, and closes it at once, as
// the pass does, when another process asks to open it meanwhile: that
// process's open waits until USER.LST is closed.
int ReadThrough(UserDirectory& directory, UserFileContents& contents) {
  std::vector<std::uint8_t> block(usercolours::RecordsPerBlock * UserRecordSize);
  std::size_t read = 0;
  do {
    if (const auto error = directory.ReadUserBytes(block.data(), block.size(), read))
      return WouldStop(host::runtime::FatalLine(error.error, "BlockRead " + directory.UserFileName()),
                       host::files::Explained(error));
    if (contents.bytes == 0 && read >= UserRecordSize)
      std::copy_n(block.begin(), UserRecordSize, contents.first.bytes.begin());
    contents.bytes += read;
    if (!HaveFirstRecordsColours(block, read, contents.first)) contents.coloursDiffer = true;
    if (directory.AnotherOpensUserFile()) {
      const std::string path = directory.UserFilePath();
      directory.CloseUserFile();
      return WouldStop("Unable to access USER.LST!", path + ": opened by another process during the check");
    }
  } while (read != 0);
  return ExitJobDone;
}

void SayRecords(const UserDirectory& directory, const UserFileContents& contents) {
  const std::uint64_t records = contents.bytes / UserRecordSize;
  const std::uint64_t fragment = contents.bytes % UserRecordSize;
  std::string line = "USER.LST: " + directory.UserFilePath() + ", " + std::to_string(records) +
                     (records == 1 ? " record" : " records");
  line += fragment == 0 ? ", no trailing fragment"
                        : " and a trailing fragment of " + std::to_string(fragment) +
                              (fragment == 1 ? " byte" : " bytes") + ", which a run does not copy (it stays in USER.BAK)";
  Say(line);
}

// Says the twenty colours every record would get, and shows the swatch row
// as the pass draws it where standard output is a terminal.
void SayNewColours(const UserFileContents& contents) {
  if (contents.bytes < UserRecordSize) {
    Say(std::string("New colours: none, as USER.LST holds no whole record") +
        (contents.bytes == 0 ? "" : "; a run writes an empty USER.LST"));
    return;
  }
  const usercolours::ColourSet monochrome = usercolours::MonochromeColours(contents.first);
  const usercolours::ColourSet ansi = usercolours::AnsiColours(contents.first);
  Say("New colours, the first record's, Black And White:" + Numbers(monochrome));
  Say("New colours, the first record's, ANSI:" + Numbers(ansi));
  if (host::terminal::StandardOutputIsTerminal()) {
    std::fflush(stdout);
    host::terminal::WriteColouredLine(usercolours::SwatchRowCells(monochrome, ansi));
  }
}

// Where a run's new file would be the old one byte for byte, says so: the
// run then keeps USER.LST and USER.BAK as they are (and makes no USER.BAK
// where there is none).
void SayWhatChanges(const UserFileContents& contents, bool backupStands) {
  if (!contents.NothingToChange()) return;
  Say(std::string("Nothing to change: ") +
      (contents.bytes == 0 ? "USER.LST is empty" : "every record has the first record's colours already") +
      (backupStands ? ", so a run keeps USER.LST and USER.BAK as they are"
                    : ", so a run keeps USER.LST as it is and makes no USER.BAK"));
}

// Says what a run does with whatever stands under NEWUSER.LST: it removes
// it by its name before it makes the new file, except another program's
// file that a stopped run's exchange put there, or a directory, which it
// cannot remove. Then checks whether the account may remove it and make
// the file, what the new file's permissions would be, and whether the
// copy of the records fits on the disk.
int CheckNewUserFile(UserDirectory& directory, std::uint64_t copied) {
  EntryKind kind = EntryKind::Missing;
  const std::string path = directory.NewUserFilePath();
  if (const auto error = directory.LookAtNewUserFile(kind))
    return WouldStop("Unable to create NEWUSER.LST!", host::files::Explained(error));
  if (kind == EntryKind::Directory)
    return WouldStop("Unable to create NEWUSER.LST!", path + ": a directory, which a run cannot remove");
  if (const auto error = directory.CheckNothingPutAside())
    return WouldStop("Unable to create NEWUSER.LST!", host::files::Explained(error));
  if (const auto error = directory.ForeseeNewUserFile())
    return WouldStop("Unable to create NEWUSER.LST!", host::files::Explained(error));
  Say("NEWUSER.LST: " + path + (kind == EntryKind::Missing ? ", none" : ", left by an earlier run, which a run removes"));
  const host::files::Outcome permissions = directory.ForeseeNewUserFilePermissions();
  if (permissions) return WouldStop("Unable to create NEWUSER.LST!", host::files::Explained(permissions));
  Say("Access: NEWUSER.LST " + permissions.why.reason);
  if (const auto error = directory.ForeseeNewUserFileRoom(copied))
    return WouldStop("Unable to write NEWUSER.LST!", host::files::Explained(error));
  return ExitJobDone;
}

// The same for USER.BAK, which a run removes before it makes the backup,
// where there is something to change.
int CheckBackup(UserDirectory& directory, bool kept, bool stands) {
  EntryKind kind = EntryKind::Missing;
  const std::string path = directory.BackupPath();
  if (kept) {
    Say("USER.BAK: " + path + (stands ? ", which a run leaves as it is" : ", none; a run with nothing to change makes none"));
    return ExitJobDone;
  }
  const std::string place = "Erase " + directory.BackupName();
  if (const auto error = directory.LookAtBackup(kind))
    return WouldStop(host::runtime::FatalLine(error.error, place), host::files::Explained(error));
  if (kind == EntryKind::Directory)
    return WouldStop(host::runtime::FatalLine(host::files::DosAccessDenied, place),
                     path + ": a directory, which a run cannot remove");
  if (const auto error = directory.ForeseeBackupRemoved())
    return WouldStop(host::runtime::FatalLine(error.error, place), host::files::Explained(error));
  const char* fate = kind == EntryKind::Missing       ? ", none; a run makes it"
                     : kind == EntryKind::RegularFile ? ", an old one, which a run replaces"
                                                      : ", not a regular file, which a run removes by its name";
  Say("USER.BAK: " + path + fate);
  return ExitJobDone;
}

// Whether the new file may take USER.LST's place, which a run would find
// out only once it has copied every record.
int CheckReplacement(UserDirectory& directory) {
  for (const auto& foresee : {&UserDirectory::ForeseeUserFileReplaced, &UserDirectory::ForeseeExchangeNote})
    if (const auto error = (directory.*foresee)())
      return WouldStop(host::runtime::FatalLine(error.error, "Rename " + directory.NewUserFileName()),
                       host::files::Explained(error));
  return ExitJobDone;
}

void SayHold(bool held, const host::files::Outcome& whyNot) {
  if (held) {
    Say("Hold: USER.LST can be held against every other opener, so that no host process can write it unnoticed "
        "during a run");
  } else {
    Say("Hold: USER.LST can be held by its lock alone (" + host::files::Explained(whyNot) +
        "): a host process that opens it without a lock during a run goes unnoticed");
  }
}

// Says what a run lacks where the directory can be searched but not
// listed: it can neither lock the directory nor flush its entries.
void SayDirectoryHold(UserDirectory& directory) {
  if (const auto error = directory.CheckDirectoryHeld())
    Say("Directory: a run can neither hold it against a second run nor flush its new names to the disk (" +
        host::files::Explained(error) + "): USER.LST's lock alone keeps a second run out, and the names reach the "
        "disk when the system writes them");
}

// Runs after the first steps that a run takes too (first_steps.h) and
// looks at everything else the run would meet.
int CheckUserFiles(UserDirectory& directory) {
  bool held = false;
  const host::files::Outcome opened = directory.OpenAndHoldUserFile(hostconfig::OpenMode, held);
  if (opened) return WouldStop("Unable to access USER.LST!", host::files::Explained(opened));
  UserFileContents contents;
  if (const int stop = ReadThrough(directory, contents)) return stop;
  SayRecords(directory, contents);
  SayNewColours(contents);
  const bool backupStands = directory.BackupStands();
  SayWhatChanges(contents, backupStands);
  if (const int stop = CheckNewUserFile(directory, contents.bytes - contents.bytes % UserRecordSize)) return stop;
  if (const int stop = CheckBackup(directory, contents.NothingToChange(), backupStands)) return stop;
  if (!contents.NothingToChange())
    if (const int stop = CheckReplacement(directory)) return stop;
  SayHold(held, opened);
  SayDirectoryHold(directory);
  Say("A run would go ahead.");
  return ExitJobDone;
}

}  // namespace

void CheckRun(const std::vector<std::string>& operands, std::string_view unknownOption) {
  // The check does no job, so none of its stops may end with the exit code
  // of a job done.
  host::runtime::NoteJobInPlace(false);
  int exitCode = LoadStatusRecordAsARunDoes(operands, unknownOption, "A run would stop with the usage screen.",
                                            RunWouldStop);
  if (exitCode == ExitJobDone) exitCode = InUserDirectoryAsARunOpensIt(RunWouldStop, "a run", CheckUserFiles);
  host::runtime::Stop(exitCode);
}

}  // namespace control
