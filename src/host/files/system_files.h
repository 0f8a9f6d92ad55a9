#pragma once
// The system calls beneath the DOS file layer. The rules (handles, open
// modes, records, temporary names, the copy into place, the reasons) are
// written once, in dos_files.cpp; each platform's folder makes only these
// calls, in system_files.cpp, each a short step of its own system.
//
// Every call returns an Outcome whose reason is in the system's words, or
// the platform's own where it refuses; the layer above adds which file it
// is about. A call that a platform cannot make at all fails with 1 (invalid
// function) and says so; the layer above decides what follows. No call
// follows a link unless it says so.

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "host/files/confinement.h"
#include "host/files/file_stamp.h"
#include "host/files/outcome.h"

namespace host::files {

// An open file or directory of the system: a descriptor on POSIX, a
// HANDLE on Windows.
using SystemHandle = std::intptr_t;
inline constexpr SystemHandle NoSystemHandle = -1;

// The open mode's two halves, which each platform turns into its own
// flags by its own tables.
enum class FileAccess { Read, Write, Both };
enum class FileSharing { Compatibility, DenyAll, DenyWrite, DenyRead, DenyNone };

// What stands under a name, as finely as the refusals tell it.
enum class EntryType { Missing, RegularFile, Directory, SymbolicLink, Link, Fifo, Device, Socket, Unknown };

// A refusal whose reason is in the layer's or the platform's own words.
Outcome Refusal(DosError error, std::string reason);
// The refusal of an entry that is not a regular file: 5, "a FIFO, not a
// regular file".
Outcome NotRegular(EntryType type);

// A directory the layer works in.
struct SystemDirectory {
  SystemHandle handle = NoSystemHandle;  // none where the platform names it without opening it
  std::filesystem::path path;            // as the system's calls name it
  std::string hostPath;                  // for messages; "" for the current directory on POSIX
  std::string dosText;                   // the DOS name's text before its entry
  // The serial number of the volume that holds it, and so every file
  // opened or made in it, where HoldDirectory learns it once (Windows);
  // none where the platform never needs it.
  std::optional<std::uint32_t> volume;
};

// An entry of a directory, found once and then acted on as found.
struct SystemEntry {
  std::filesystem::path name;  // as the system's calls take it, beside the directory's handle or path
  std::string hostPath;        // for messages, as the name was asked for (SpelledHostPath)
};

// Where a DOS name leads: its directory (open, where the platform walks
// the name through open directories) and the entry within it. Closes the
// directory, if it still has it open, when it is destroyed.
struct SystemName {
  SystemName() = default;
  ~SystemName();
  SystemName(const SystemName&) = delete;
  SystemName& operator=(const SystemName&) = delete;

  SystemDirectory directory;
  SystemEntry entry;  // an empty name when the DOS name names a directory
  std::string path;   // the name's host path: after a failure, as far as it led
};

// --- Names ---------------------------------------------------------------

// Maps a DOS name by dos_names.h (never empty, no NUL). On a failure the
// name's path says where it stopped.
Outcome MapName(std::string_view dosName, SystemName& name);
// The entry that a name part stands for in the directory. Its host path
// is set on a failure too: the file the failure is about.
Outcome FindEntry(const SystemDirectory& directory, std::string_view part, SystemEntry& entry);
// The host path of an entry that FindEntry found, its name as the
// directory spells it now: a file system that ignores case may spell it
// otherwise than the name it was asked for ("user.lst" for USER.LST), and
// a message names what is there. The host path as it is where no entry is
// there. Asked only as a message is made, as it costs Windows a search of
// the directory; POSIX finds each entry by its spelling already.
std::string SpelledHostPath(const SystemEntry& entry);
// The entry of exactly that name, not matched against the directory: for
// the layer's own names (the temporary names, the exchange note).
SystemEntry EntryNamed(const SystemDirectory& directory, std::string_view name);
// Whether two entries found in one directory are the same entry: the same
// name, on Windows without regard to case, as its file systems match names.
bool SameEntry(const SystemEntry& one, const SystemEntry& other);
// The names of the directory's entries: every name on POSIX, and on
// Windows only the plain ASCII ones, the only names that a std::string
// holds exactly (the layer looks for its own ASCII names alone). Fails
// where the listing could not be read to its end.
Outcome ListNames(const SystemDirectory& directory, std::vector<std::string>& names);
// What stands under the entry, without following it. A missing entry is
// Missing and a failure (2) with the system's words.
Outcome Look(const SystemDirectory& directory, const SystemEntry& entry, EntryType& type);
// The number that makes this process's temporary names its own.
unsigned long ProcessNumber();
// Where the open directory is now, for messages: the path it was opened
// by while that still leads to it, else where it was moved to, as far as
// the system can tell.
std::string HostPathNow(const SystemDirectory& directory);
// The host path as FileService::ResolvedHostPath gives it.
std::string ResolvedPath(const std::string& hostPath);

// --- Directories ---------------------------------------------------------

// Opens the directory, if mapping its name did not, and holds it for this
// run. On POSIX that is an exclusive lock on the directory, so that
// another process's HoldDirectory of it fails with 32; a directory that
// the account may search but not list is opened for searching alone, and
// can be neither locked nor flushed. On Windows the directory can then be
// neither renamed nor removed, and a second run is kept out by the
// sharing mode of USER.LST.
Outcome HoldDirectory(SystemDirectory& directory);
// Whether the directory is held and can be flushed; fails with 1, saying
// why, where it was opened for searching alone.
Outcome CheckHeld(const SystemDirectory& directory);
// Fails with 1 where the directory is opened for searching alone.
Outcome FlushDirectory(const SystemDirectory& directory);
// Confines the process beneath the directory, as FileService::
// ConfineBeneath says.
Outcome ConfineBeneath(const SystemDirectory& directory, Confinement& reached);

// --- Files -----------------------------------------------------------------

// Opens an existing regular file with the access and the sharing, which
// the platform enforces in its own way (a whole-file lock on POSIX, the
// open's sharing mode on Windows); anything else under the name is
// refused (NotRegular). May find the entry again where another process
// replaced it meanwhile.
Outcome OpenEntry(const SystemDirectory& directory, SystemEntry& entry, FileAccess access, FileSharing sharing,
                  bool followLinks, SystemHandle& file);
// Creates a regular file under a free name, open for reading and writing
// with compatibility-mode sharing, and open to nobody but its owner. `taken` is
// true when something already stands under the name.
Outcome CreateNew(const SystemDirectory& directory, const SystemEntry& entry, SystemHandle& file, bool& taken);
// One read or write: as many bytes as the system moves in one go.
Outcome ReadSome(SystemHandle file, char* bytes, std::size_t size, std::size_t& got);
Outcome ReadSomeAt(SystemHandle file, std::uint64_t offset, char* bytes, std::size_t size, std::size_t& got);
Outcome WriteSome(SystemHandle file, const char* bytes, std::size_t size, std::size_t& written);
// Moves the file's position back to its start.
Outcome Rewind(SystemHandle file);
// Cuts the last `bytes` written off the end of the file, where the file
// ends at its offset, and leaves the offset at the new end.
void CutBack(SystemHandle file, std::uint64_t bytes);
// Starts writing the file's data to the disk without waiting for it to
// finish; does nothing where the system has no such call.
void StartWriteBack(SystemHandle file);
Outcome Flush(SystemHandle file);
// The handle is gone whatever the outcome.
Outcome Close(SystemHandle handle);
// Gives the second file, one that this process made in the directory,
// the first one's owner, group and access rights; where the owner and
// group cannot be given, access rights under which every account may do
// what the first file let it do, and the outcome's reason then says so.
// Refused, with what to do instead, where neither can be done.
Outcome CopySecurity(SystemHandle from, SystemHandle to, const SystemDirectory& directory);
// What CopySecurity would do for a file that this process makes in the
// directory, foreseen without making it; the outcome's reason says how.
Outcome ForeseeSecurityCopy(SystemHandle from, const SystemDirectory& directory);
// Whether this process may make the entry, where it is missing, or
// remove or replace it, where it stands, foreseen without changing
// anything: the failure the change would meet, as far as the platform
// can tell it beforehand.
Outcome ForeseeChange(const SystemDirectory& directory, const SystemEntry& entry);
// Whether a file of `bytes` bytes fits under the entry, by the free space
// of the directory's disk, a file that stands there counted as freed;
// fails as a full disk does (101) where it would not.
Outcome ForeseeRoom(const SystemDirectory& directory, const SystemEntry& entry, std::uint64_t bytes);
// Holds the open file against every other opener, so that no process can
// open it unnoticed, with or without a lock: a write lease on POSIX, which
// another process's open breaks and then waits on; on Windows the open's
// sharing mode does this already. `held` is false where the system or the
// account cannot (the outcome then says why).
Outcome Hold(SystemHandle file, bool& held);
// Whether another process has tried to open the file since Hold (on
// POSIX: whether the lease is broken).
Outcome HoldBroken(SystemHandle file, bool& broken);
// Gives up the hold (the lease) before the file is closed.
void EndHold(SystemHandle file);
// Which file the open file is, its size and its last write time.
Outcome StampOf(SystemHandle file, FileStamp& stamp);
// Whether an open file was opened or made in the directory that a call
// tells it apart in (OpenEntry or CreateNew there), or elsewhere: a file
// of the directory is on the directory's volume.
enum class FileOrigin { ThisDirectory, Elsewhere };
// What tells the file from every other on this machine, as a text: the
// device and inode on POSIX, the volume and file index on Windows. The
// entry's is seen without following or reading it, and is empty for a
// missing entry, which is not a failure.
Outcome IdentityOfFile(const SystemDirectory& directory, SystemHandle file, FileOrigin origin, std::string& identity);
Outcome EntryIdentity(const SystemDirectory& directory, const SystemEntry& entry, std::string& identity);
// Whether the entry, not followed, is the open file itself; false for a
// missing entry, which is not a failure.
Outcome SameFile(const SystemDirectory& directory, const SystemEntry& entry, SystemHandle file, FileOrigin origin,
                 bool& same);

// --- Names given and taken ---------------------------------------------------

// Gives the existing entry's file a second name (a hard link).
Outcome Link(const SystemDirectory& directory, const SystemEntry& existing, const SystemEntry& newName);
// Gives the open file itself a name; `taken` as for CreateNew.
Outcome LinkOpenFile(SystemHandle file, const SystemDirectory& directory, const SystemEntry& name, bool& taken);
// Renames `from` to `to`, replacing whatever has that name in the same
// step; the file keeps its own security, and a name replaced keeps the
// spelling the directory has for it. Windows refuses (5) while any handle
// to `to` is open.
Outcome Rename(const SystemDirectory& directory, const SystemEntry& from, const SystemEntry& to);
// The same, where `to` is a file that this process has open, which stays
// open, with its lock and its hold; refused with 1, nothing changed, where
// the system cannot replace a file that is open.
Outcome Replace(const SystemDirectory& directory, const SystemEntry& from, const SystemEntry& to);
// Swaps the files of the two names in one step.
Outcome Exchange(const SystemDirectory& directory, const SystemEntry& first, const SystemEntry& second);
// False where Exchange always fails with 1 (Windows), whatever the file
// system: what only an exchange needs is then not done at all.
bool NamesCanBeExchanged();
// Removes the entry itself, so that its name is free at once; never a
// directory.
Outcome Delete(const SystemDirectory& directory, const SystemEntry& entry);
// Should a signal end the process from now on, the entry is removed
// first, as the process's last act, in place of any entry given before;
// KeepIfSignalled cancels that. Does nothing where the process never ends
// on a signal without unwinding (Windows).
void RemoveIfSignalled(const SystemDirectory& directory, const SystemEntry& entry);
void KeepIfSignalled();

}  // namespace host::files
