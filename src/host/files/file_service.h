#pragma once
// Our stand-in for the DOS file services: files of fixed-size records,
// named the DOS way, opened with a DOS open-mode byte, every outcome a DOS
// error number with its reason (outcome.h). The program reaches the file
// system only through the FileService in force, so that a test can
// install a fault-injecting twin.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "host/files/confinement.h"
#include "host/files/content_digest.h"
#include "host/files/dos_errors.h"
#include "host/files/file_stamp.h"
#include "host/files/outcome.h"

namespace host::files {

// The open-mode byte: access in bits 0-2 (0 read, 1 write, 2 both),
// sharing in bits 4-6 (0 compatibility, 1 deny all, 2 deny write,
// 3 deny read, 4 deny none). An open whose sharing conflicts with an open
// already there fails at once with 32, without waiting. The sharing
// belongs to the open, not to the process: a second open of a file in the
// same process meets the first one's as another run would. Each
// platform enforces the sharing in its own way (system_files.h).
inline constexpr std::uint8_t AccessMask = 0x07;
inline constexpr std::uint8_t SharingMask = 0x70;

// Handles are small numbers, given as DOS gives them (the lowest free
// from 5, after the five standard ones); -1 means no file. A directory
// handle is one of its own kind: an open directory that the operations
// below work in, so that its name is looked up once however often its
// entries change.
using FileHandle = int;
inline constexpr FileHandle NoFile = -1;
using DirectoryHandle = int;
inline constexpr DirectoryHandle NoDirectory = -1;

// What stands under an entry of a directory.
enum class EntryKind { Missing, RegularFile, Directory, Other };

// Whether the file under an entry is kept for the sysop, as a stopped
// exchange's note tells it (FileService::PutAsideIn).
enum class Aside {
  No,
  // A whole note names the entry, and the file under it is neither of the
  // two it names: another program's, which the exchange moved there.
  AsNoted,
  // The note is not whole: cut short (by a disk that lost what it was
  // told was written), or not this program's. It cannot say which entry
  // it was about, nor which files, so the file may be another program's.
  ForANoteNotWhole,
};

struct FoundAside {
  Aside aside = Aside::No;
  std::string notePath;  // the note's host path, where one was read
};

// Entries are single parts of a DOS name ("USER.LST"), found within the
// directory as dos_names.h says, without regard to case. No operation in
// a directory follows a link: a name that is a link is the link itself.
class FileService {
 public:
  virtual ~FileService() = default;

  virtual Outcome Open(std::string_view dosName, std::uint8_t openMode, FileHandle& handle) = 0;
  // Moves up to count records; moved is the number of whole records. A
  // read at the end of the file, or a write that the disk cannot take in
  // full, is not a failure: it moves fewer (a short write's outcome says
  // why all the same).
  virtual Outcome Read(FileHandle handle, void* buffer, std::size_t recordSize, std::size_t count,
                       std::size_t& moved) = 0;
  virtual Outcome Write(FileHandle handle, const void* buffer, std::size_t recordSize, std::size_t count,
                        std::size_t& moved) = 0;
  // Puts what was written on the disk itself.
  virtual Outcome Flush(FileHandle handle) = 0;
  virtual Outcome Close(FileHandle handle) = 0;
  // Gives the second file, one that this process made, the first one's
  // owner and group, its POSIX access list where the platform has one,
  // and its permission bits. Where the process may not give the owner
  // and group, the file stays the process's, and an access list gives
  // every account the access the first file gave it (the outcome's reason
  // then says so); where that cannot be done either, the copy is refused
  // (5) with what to do instead. A file system without owners, whose
  // files all have one, loses nothing and copies the rest.
  virtual Outcome CopyPermissions(FileHandle from, FileHandle to) = 0;
  // What CopyPermissions from the open file would do to the entry, were
  // this process to make it in the directory, foreseen without making it:
  // the outcome's reason says how, or why it would be refused.
  virtual Outcome ForeseePermissions(FileHandle from, DirectoryHandle directory, std::string_view entry) = 0;

  // Opens the directory that holds the named file (the name's every part
  // but its last) and holds it for this process. On POSIX that is an
  // exclusive lock on the directory: another process's OpenDirectoryOf of
  // the same directory fails with 32 until this handle is closed. That is
  // how a second run learns of the first without opening the first one's
  // files, which would break its hold on them (HoldAgainstOpeners). On
  // Windows the directory can be neither renamed nor removed meanwhile,
  // and USER.LST's sharing mode keeps a second run out.
  virtual Outcome OpenDirectoryOf(std::string_view dosName, DirectoryHandle& directory) = 0;
  virtual Outcome CloseDirectory(DirectoryHandle directory) = 0;
  // Opens an existing regular file; any other kind of entry (a link, a
  // directory, a device) is refused with 5 without being opened.
  virtual Outcome OpenIn(DirectoryHandle directory, std::string_view entry, std::uint8_t openMode,
                          FileHandle& handle) = 0;
  // Creates a new regular file, open for reading and writing with
  // compatibility-mode sharing, that nobody but its owner may open. Fails
  // with 5 when anything stands under the name.
  virtual Outcome CreateIn(DirectoryHandle directory, std::string_view entry, FileHandle& handle) = 0;
  // The same, as this process's provisional file: a file made to take
  // another's place later (the new USER.LST, made as NEWUSER.LST), which
  // this run removes if it stops before then.
  // Should a signal end the process meanwhile (SIGTERM, SIGHUP and the
  // like on POSIX), the entry is removed first, by its name in the open
  // directory, as the process's last act, so that it does not stay
  // behind half written. Every operation below that moves, replaces or
  // removes the entry (a deletion, a rename or replacement from it or
  // onto it, an exchange, a copy or a relink onto it) takes that mark off
  // before it acts and, where it fails, puts it back: a signal at any
  // instant removes only the file this process made, never one that an
  // exchange brought under the name. Once moved or removed, the file is
  // provisional no more. There is at most one, the last one made; closing
  // its directory ends it too. A stop unwinds instead of ending in a signal,
  // and the program removes what is still provisional on its way out.
  virtual Outcome CreateProvisionalIn(DirectoryHandle directory, std::string_view entry, FileHandle& handle) = 0;
  // Whether the entry is this process's provisional file now.
  virtual bool IsProvisionalIn(DirectoryHandle directory, std::string_view entry) const = 0;
  // Removes the entry itself, whatever kind of file it names, but a
  // directory (5). A missing entry is 2.
  virtual Outcome DeleteIn(DirectoryHandle directory, std::string_view entry) = 0;
  // An existing target is replaced in one step, so that the target name
  // never stands empty, and keeps the spelling its entry has. Windows
  // refuses (5) while any handle to the target is open, this process's
  // too.
  virtual Outcome RenameIn(DirectoryHandle directory, std::string_view from, std::string_view to) = 0;
  // The same, where the target is a file this process has open and holds
  // (HoldAgainstOpeners), which stays so throughout. Refused with 1,
  // nothing changed, where the system cannot replace a file that is open
  // (Windows without renames of POSIX semantics, Wine among them): the
  // caller then closes the file and renames.
  virtual Outcome ReplaceHeldIn(DirectoryHandle directory, std::string_view from, std::string_view to) = 0;
  // Swaps the files of the two names in one step. Fails with 1 where the
  // file system cannot; the caller then renames.
  virtual Outcome ExchangeIn(DirectoryHandle directory, std::string_view first, std::string_view second) = 0;
  // Gives an existing file a second name (a hard link). Fails where the
  // file system has no links, or an entry is in the way; the caller then
  // copies.
  virtual Outcome LinkIn(DirectoryHandle directory, std::string_view existing, std::string_view newName) = 0;
  // Gives the open file itself a second name: the file the handle is open
  // on, whatever file has the name it was opened by now. Fails where the
  // file system has no links, the platform cannot link an open file, or
  // an entry is in the way; the caller then copies.
  virtual Outcome LinkFileIn(DirectoryHandle directory, FileHandle file, std::string_view newName) = 0;
  // A complete copy of the open file, read through its handle from its
  // start, with its permissions (CopyPermissions), put under the name only
  // once it is whole on the disk; an existing target is replaced in one
  // step.
  virtual Outcome CopyIn(DirectoryHandle directory, FileHandle from, std::string_view to) = 0;
  // Gives the open file the name again, replacing in one step whatever
  // file has it now: the file itself, not a copy, so that a process that
  // has it open finds it under the name.
  virtual Outcome RelinkIn(DirectoryHandle directory, FileHandle file, std::string_view entry) = 0;
  // Whether this process may make the entry, where it is missing, or
  // remove or replace it, where it stands, foreseen without changing
  // anything: the failure that the change would meet, as far as the
  // platform can tell it beforehand (on POSIX: the directory's
  // permissions, its sticky bit, a read-only mount, a directory under the
  // name).
  virtual Outcome ForeseeChangeIn(DirectoryHandle directory, std::string_view entry) = 0;
  // Whether the directory is held against other runs (OpenDirectoryOf)
  // and its entry changes can be put on the disk (FlushDirectory). Fails
  // with 1, saying why, where the account may search the directory but
  // not list it (POSIX): it is then opened for searching alone, and
  // neither held nor flushed.
  virtual Outcome CheckDirectoryHeld(DirectoryHandle directory) = 0;
  // Whether a file of `bytes` bytes could be written under the entry, by
  // the free space of the directory's disk, foreseen without writing: a
  // file that stands there, which is removed first, counts as freed.
  // Fails as a full disk does (101) where it would not fit; a quota, say,
  // may still stop the writing.
  virtual Outcome ForeseeRoomIn(DirectoryHandle directory, std::string_view entry, std::uint64_t bytes) = 0;
  // Puts the directory's entry changes on the disk; fails with 1 where the
  // directory is not held.
  virtual Outcome FlushDirectory(DirectoryHandle directory) = 0;
  // Confines this process, for the rest of its life, beneath the held
  // directory: it may then read, write, create, rename, link and remove
  // the regular files there (every operation in the directory above
  // keeps working) and can reach nothing elsewhere, as far as the
  // platform can take that away (Landlock on Linux, and a system-call
  // filter for what Landlock has no rights for: a file's owner, mode,
  // times and attributes by its name, input pushed into a terminal;
  // Windows has no such confinement). What is open already stays open to
  // it. Where the platform cannot, the process is left as it was and
  // `reached` says why; the outcome is a failure only where it could and
  // refused.
  virtual Outcome ConfineBeneath(DirectoryHandle directory, Confinement& reached) = 0;
  // Removes what a stopped run of the program left in the directory under
  // the temporary names of CopyIn and RelinkIn; what cannot be removed
  // stays. Only for a run that has the directory's user file open and
  // held, so that no other run is still writing them. Fails where the directory could not
  // be listed to its end (what was listed is removed all the same).
  virtual Outcome RemoveLeftoversIn(DirectoryHandle directory) = 0;

  // An exchange of names moves whatever stands under the other name, and a
  // program that saves a file by renaming a new one over it may do so in
  // the instant before: its file then goes under the provisional file's
  // name. These keep that from being lost where the process ends before
  // it can tell and undo it (SIGKILL, a power cut). Before the exchange,
  // a note on the disk in the directory names the entry of the
  // provisional file and the two files the exchange is to move, that one
  // and the open file `held` (in place of any note there); its bytes are
  // on the disk before it takes its name, so that a power cut leaves the
  // old note or the whole new one. It is ended once the names hold no
  // file that another program could lose. Where a stopped process's note
  // names the entry and the file under it is neither of its two, that
  // file is another program's, put aside there (Aside::AsNoted). A note
  // that is not whole may be about any entry and names no file, so a
  // regular file under any entry may be another program's
  // (Aside::ForANoteNotWhole). Either is never to be removed. Anything
  // but a regular file under the note's name is no note, which no
  // process made as a note. The entry is looked at, never opened or
  // followed. Where this system can never exchange names (Windows), no
  // note is made: it fails with 1, nothing written, as the exchange
  // itself would.
  virtual Outcome NoteExchangeIn(DirectoryHandle directory, std::string_view entry, FileHandle held) = 0;
  virtual Outcome EndExchangeNoteIn(DirectoryHandle directory) = 0;
  virtual Outcome PutAsideIn(DirectoryHandle directory, std::string_view entry, FoundAside& found) = 0;
  // Whether this process may write the note in the directory and end it
  // again, foreseen as ForeseeChangeIn foresees a change of an entry: what
  // stands under the note's name can be replaced and removed. Always so
  // where no note is made.
  virtual Outcome ForeseeExchangeNoteIn(DirectoryHandle directory) = 0;

  // Holds the open file against every other opener, locks or no locks, so
  // that a process that writes it without asking for a lock cannot do so
  // unnoticed: on POSIX a write lease, which another process's open breaks
  // and then waits on until this process closes the file (HoldBroken
  // tells); on Windows the open's sharing mode, which refuses every other
  // writer outright. Fails with 32 when another process has the file open.
  // `held` is false where the file system or the account cannot hold a
  // file so (the file is then protected by its open mode's sharing alone,
  // and the outcome says why).
  virtual Outcome HoldAgainstOpeners(FileHandle handle, bool& held) = 0;
  // Whether another process has asked to open the held file since it was
  // held. Its open waits until the file is closed (and not for ever:
  // where the platform ends a hold that this process does not give up in
  // time, `broken` stays true). False for a file that is not held.
  virtual Outcome HoldBroken(FileHandle handle, bool& broken) = 0;
  // Whether the entry, looked at now without following it, is the open
  // file itself and not another one put under its name: a program that
  // saves a file by renaming a new one over it never opens the held file,
  // so the hold does not notice it. The same device and inode on POSIX,
  // the same file identity on Windows. A missing entry names no file; that
  // is not a failure.
  virtual Outcome NamesFileIn(DirectoryHandle directory, std::string_view entry, FileHandle file, bool& same) = 0;

  // Which file the open file is, its size and when it was last written,
  // as the system tells them now: a file that another process wrote
  // since an earlier look has another size or time, unless that process
  // set the time back.
  virtual Outcome StampOf(FileHandle handle, FileStamp& stamp) = 0;
  // A digest of every byte of the open file, read through its handle from
  // its start, wherever the handle stands; it then stands at the end.
  virtual Outcome DigestOf(FileHandle handle, ContentDigest& digest) = 0;

  // What stands under the entry, seen without opening or following it: a
  // link is Other, whatever it leads to.
  virtual Outcome LookIn(DirectoryHandle directory, std::string_view entry, EntryKind& kind) = 0;

  // Where an open file, and an entry of an open directory ("" for the
  // directory itself), are on this machine: the host paths that messages
  // name. Empty for a handle that is not open.
  virtual std::string HostPathOf(FileHandle handle) const = 0;
  virtual std::string HostPathIn(DirectoryHandle directory, std::string_view entry) const = 0;
  // A host path as the system resolves it: absolute, with every link,
  // "." and ".." taken and each part spelt as its entry is, so that the
  // same directory reads the same however it was named, and one can be
  // told to lie within another. What does not exist stays as written.
  virtual std::string ResolvedHostPath(std::string_view hostPath) const = 0;
  virtual std::uint8_t MajorDosVersion() = 0;
};

// The platform's own file services: the DOS rules of dos_files.cpp over
// the platform's system calls (system_files.h).
FileService& PlatformFiles();
// The service in force: the innermost Installed<FileService>, or
// PlatformFiles when none is installed.
FileService& Files();

}  // namespace host::files
