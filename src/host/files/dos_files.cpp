// The DOS file rules, once for every platform, over the system calls of
// system_files.h: handles numbered as DOS numbers them, the open mode, the
// access a handle was opened for, whole records and the short write, the
// temporary names, the copy into place, and the file that each reason
// names.

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <map>
#include <optional>
#include <string>
#include <utility>

#include "host/files/dos_names.h"
#include "host/files/file_service.h"
#include "host/files/system_files.h"
#include "host/files/temporary_names.h"

namespace host::files {
namespace {

constexpr std::uint8_t SharingShift = 4;
constexpr unsigned AccessCodes = 3;
constexpr unsigned SharingCodes = 5;
// The numbers DOS gives its first file handles, after the five standard ones.
constexpr int FirstHandle = 5;
constexpr std::size_t CopyChunk = 64 * 1024;
// More than a note of an exchange ever holds.
constexpr std::size_t NoteLimit = 4 * 1024;
// How much a handle writes before the disk is set to work on it.
constexpr std::size_t WriteBackChunk = 4 * 1024 * 1024;

struct OpenMode {
  FileAccess access = FileAccess::Read;
  FileSharing sharing = FileSharing::Compatibility;
};

// What the layer knows of a file it opened.
struct OpenFile {
  SystemHandle system;
  FileAccess access;
  // Where it is on this machine, for messages (PathOf): an entry that it
  // was opened or made by in an open directory is spelled as the
  // directory spells it at the first message, not at the open.
  mutable std::string path;
  mutable std::optional<SystemEntry> unspelled = std::nullopt;
  DirectoryHandle directory = NoDirectory;  // the directory it was made in, by CreateIn
  DirectoryHandle openedIn = NoDirectory;   // the open directory it was opened or made in, while it is open
  bool held = false;               // held against every opener (HoldAgainstOpeners)
  std::size_t notWrittenBack = 0;  // bytes written since the disk last started on it
};

const std::string& PathOf(const OpenFile& file) {
  if (file.unspelled) file.path = SpelledHostPath(*std::exchange(file.unspelled, std::nullopt));
  return file.path;
}

FileOrigin OriginOf(const OpenFile& file, DirectoryHandle directory) {
  return file.openedIn == directory ? FileOrigin::ThisDirectory : FileOrigin::Elsewhere;
}

Outcome Refused(DosError error, const std::string& file, std::string reason) {
  return {error, file, std::move(reason)};
}

// The outcome of a call, on the file it concerned: every reason names one.
Outcome On(const std::string& file, Outcome outcome) {
  if (!outcome.why.reason.empty()) outcome.why.file = file;
  return outcome;
}

// The same for an entry that FindEntry found, and for an open file, named
// as the directory spells them: looked up only for a reason to give.
Outcome On(const SystemEntry& entry, Outcome outcome) {
  if (!outcome.why.reason.empty()) outcome.why.file = SpelledHostPath(entry);
  return outcome;
}

Outcome On(const OpenFile& file, Outcome outcome) {
  if (!outcome.why.reason.empty()) outcome.why.file = PathOf(file);
  return outcome;
}

// A name that no platform can map.
Outcome CheckMappable(std::string_view dosName) {
  if (dosName.find('\0') != std::string_view::npos)
    return Refused(DosPathNotFound, UpToNul(dosName), "the name holds a NUL character");
  if (dosName.empty()) return Refused(DosFileNotFound, "", "an empty name");
  return {};
}

// A network name that ends at its share names no file: "\\SRV" given
// alone, and "\STATUS.DAT" after it, make STATUS.DAT the share.
std::string WhyNoFile(std::string_view dosName) {
  const DosNameParts name = SplitDosName(dosName);
  if (name.network && name.parts.empty())
    return "a network name needs a server and a share before the file's name: \\\\SERVER\\SHARE\\NAME";
  return "a directory, not a file";
}

Outcome DecodeOpenMode(std::uint8_t openMode, const std::string& file, OpenMode& mode) {
  const unsigned access = openMode & AccessMask;
  const unsigned sharing = (openMode & SharingMask) >> SharingShift;
  if (access >= AccessCodes || sharing >= SharingCodes) return Refused(DosInvalidAccessCode, file, "invalid open mode");
  mode = {static_cast<FileAccess>(access), static_cast<FileSharing>(sharing)};
  return {};
}

std::string DirectoryPathOf(const SystemDirectory& directory) {
  return directory.hostPath.empty() ? "." : directory.hostPath;
}

EntryKind KindOf(EntryType type) {
  if (type == EntryType::Missing) return EntryKind::Missing;
  if (type == EntryType::RegularFile) return EntryKind::RegularFile;
  if (type == EntryType::Directory) return EntryKind::Directory;
  return EntryKind::Other;
}

// False where the records would not fit in memory at all.
bool TotalBytes(std::size_t recordSize, std::size_t count, std::size_t& bytes) {
  if (recordSize != 0 && count > SIZE_MAX / recordSize) return false;
  bytes = recordSize * count;
  return true;
}

// DOS moves records and reports how many whole ones moved; the part of a
// record at the end of a file, or cut off by a full disk, is not counted.
std::size_t WholeRecords(std::size_t bytes, std::size_t recordSize) { return recordSize == 0 ? 0 : bytes / recordSize; }

// Reads until `size` bytes are in or the file ends, in as many reads as
// the system needs.
Outcome ReadUpTo(SystemHandle file, char* bytes, std::size_t size, std::size_t& done) {
  done = 0;
  std::size_t got = 0;
  while (done < size) {
    if (auto error = ReadSome(file, bytes + done, size - done, got)) return error;
    if (got == 0) break;
    done += got;
  }
  return {};
}

Outcome WriteAll(SystemHandle file, const char* bytes, std::size_t size, std::size_t& done) {
  done = 0;
  std::size_t written = 0;
  while (done < size) {
    if (auto error = WriteSome(file, bytes + done, size - done, written)) return error;
    if (written == 0) return Refusal(DosDiskWriteError, "nothing more could be written");
    done += written;
  }
  return {};
}

// A write that the disk stopped short may leave a torn record at the end
// of the file. The count does not include it, so it is cut off again: the
// file then holds exactly the records reported, and the next write starts
// on a record boundary.
void DropTornRecord(SystemHandle file, std::size_t written, std::size_t kept) {
  if (written != kept) CutBack(file, written - kept);
}

// A long write goes to the disk while it is made, so that its flush has
// little left to do; the flush still waits for all of it.
void NoteWritten(OpenFile& file, std::size_t bytes) {
  file.notWrittenBack += bytes;
  if (file.notWrittenBack < WriteBackChunk) return;
  StartWriteBack(file.system);
  file.notWrittenBack = 0;
}

Outcome CopyContents(SystemHandle source, SystemHandle target) {
  std::string buffer(CopyChunk, '\0');
  std::uint64_t offset = 0;
  for (;;) {
    std::size_t got = 0, written = 0;
    if (auto error = ReadSomeAt(source, offset, buffer.data(), buffer.size(), got)) return error;
    if (got == 0) return {};
    if (auto error = WriteAll(target, buffer.data(), got, written)) return error;
    offset += got;
  }
}

// Read in turn from the start, not at offsets: Wine reads at an offset
// several times more slowly.
Outcome DigestContents(SystemHandle file, ContentDigest& digest) {
  if (auto error = Rewind(file)) return error;
  std::string buffer(CopyChunk, '\0');
  for (;;) {
    std::size_t got = 0;
    if (auto error = ReadSome(file, buffer.data(), buffer.size(), got)) return error;
    if (got == 0) return {};
    digest.Add(buffer.data(), got);
  }
}

Outcome CreateTemporary(const SystemDirectory& directory, SystemEntry& temporary, SystemHandle& file) {
  return UnderTemporaryName(ProcessNumber(), [&](const std::string& name, bool& taken) {
    temporary = EntryNamed(directory, name);
    return CreateNew(directory, temporary, file, taken);
  });
}

// Makes a file under a temporary name, filled by `fill`, and renames it
// into place only once it is complete and on the disk, so that the target
// name holds either its old file or the whole new one, a power cut
// included: without the flush, a file system that writes the rename
// before the bytes could leave the name on an empty file.
template <typename Fill>
Outcome MakeIntoPlace(const SystemDirectory& directory, const SystemEntry& target, Fill fill) {
  SystemEntry temporary;
  SystemHandle made = NoSystemHandle;
  if (auto error = CreateTemporary(directory, temporary, made)) return error;
  Outcome outcome = fill(made);
  if (!outcome) outcome = Flush(made);
  if (!outcome) outcome = Close(std::exchange(made, NoSystemHandle));
  if (!outcome) outcome = Rename(directory, temporary, target);
  if (!outcome) return outcome;
  if (made != NoSystemHandle) Close(made);
  Delete(directory, temporary);
  return outcome;
}

// The copy has the source's security before its first byte.
Outcome CopyIntoPlace(const SystemDirectory& directory, SystemHandle source, const SystemEntry& target) {
  return MakeIntoPlace(directory, target, [source, &directory](SystemHandle copy) {
    Outcome outcome = CopySecurity(source, copy, directory);
    if (!outcome) outcome = CopyContents(source, copy);
    return outcome;
  });
}

// The note of an exchange under way (NoteExchangeIn), one line each: the
// entry as the caller named it, the provisional file's identity and the
// other file's.
struct ExchangeNote {
  std::string entry;
  std::string identities[2];
};

std::string NoteText(const ExchangeNote& note) {
  return note.entry + "\n" + note.identities[0] + "\n" + note.identities[1] + "\n";
}

// False for a text that is not a whole note, as a power cut may leave one.
bool ReadNoteText(std::string_view text, ExchangeNote& note) {
  std::string* parts[] = {&note.entry, &note.identities[0], &note.identities[1]};
  for (std::string* part : parts) {
    const std::size_t end = text.find('\n');
    if (end == std::string_view::npos || end == 0) return false;
    *part = text.substr(0, end);
    text.remove_prefix(end + 1);
  }
  return text.empty();
}

// The note in the directory; `found` false where there is none, nor
// where something else than a regular file has its name: a link, say,
// which no process made as a note. Read through a descriptor of its own,
// which takes no lock.
Outcome ReadNote(const SystemDirectory& directory, ExchangeNote& note, bool& found, bool& whole) {
  found = whole = false;
  SystemEntry entry = EntryNamed(directory, ExchangeNoteName);
  EntryType type = EntryType::Missing;
  const Outcome looked = Look(directory, entry, type);
  if (type == EntryType::Missing || (!looked && type != EntryType::RegularFile)) return {};
  if (looked) return looked;
  SystemHandle file = NoSystemHandle;
  const Outcome opened = OpenEntry(directory, entry, FileAccess::Read, FileSharing::DenyNone, false, file);
  if (opened == DosFileNotFound) return {};
  if (opened) return opened;
  found = true;
  std::string text(NoteLimit, '\0');
  std::size_t done = 0;
  const Outcome read = ReadUpTo(file, text.data(), text.size(), done);
  Close(file);
  whole = !read && ReadNoteText(std::string_view(text).substr(0, done), note);
  return read;
}

// A name for the open file itself, by way of a temporary name, so that
// the target name is replaced in one step.
Outcome RelinkIntoPlace(const SystemDirectory& directory, SystemHandle file, const SystemEntry& target) {
  SystemEntry temporary;
  const Outcome linked = UnderTemporaryName(ProcessNumber(), [&](const std::string& name, bool& taken) {
    temporary = EntryNamed(directory, name);
    return LinkOpenFile(file, directory, temporary, taken);
  });
  if (linked) return linked;
  Outcome outcome = Rename(directory, temporary, target);
  if (outcome) Delete(directory, temporary);
  return outcome;
}

// The lowest number not in use, as DOS hands out its handles.
template <typename Open>
int FreeNumber(const std::map<int, Open>& open) {
  int number = FirstHandle;
  for (auto it = open.lower_bound(number); it != open.end() && it->first == number; ++it) ++number;
  return number;
}

class DosFiles final : public FileService {
 public:
  Outcome Open(std::string_view dosName, std::uint8_t openMode, FileHandle& handle) override {
    handle = NoFile;
    OpenMode mode;
    if (auto error = DecodeOpenMode(openMode, UpToNul(dosName), mode)) return error;
    SystemName name;
    if (auto error = MapNameOfFile(dosName, name)) return error;
    return OpenFound(NoDirectory, name.directory, name.entry, mode, handle);
  }

  Outcome Read(FileHandle handle, void* buffer, std::size_t recordSize, std::size_t count,
               std::size_t& moved) override {
    moved = 0;
    std::size_t bytes = 0, done = 0;
    OpenFile* file = nullptr;
    if (auto error = StartTransfer(handle, FileAccess::Write, recordSize, count, file, bytes)) return error;
    const Outcome outcome = ReadUpTo(file->system, static_cast<char*>(buffer), bytes, done);
    moved = WholeRecords(done, recordSize);
    return On(*file, outcome);
  }

  // A full disk, a full quota and a file at its size limit read as 101;
  // DOS reports all three as a short count, not an error. The reason
  // stays, for the log.
  Outcome Write(FileHandle handle, const void* buffer, std::size_t recordSize, std::size_t count,
                std::size_t& moved) override {
    moved = 0;
    std::size_t bytes = 0, done = 0;
    OpenFile* file = nullptr;
    if (auto error = StartTransfer(handle, FileAccess::Read, recordSize, count, file, bytes)) return error;
    Outcome outcome = WriteAll(file->system, static_cast<const char*>(buffer), bytes, done);
    moved = WholeRecords(done, recordSize);
    NoteWritten(*file, done);
    if (outcome.error == DosDiskWriteError) {
      DropTornRecord(file->system, done, moved * recordSize);
      outcome.error = DosOk;
    }
    return On(*file, std::move(outcome));
  }

  Outcome Flush(FileHandle handle) override {
    OpenFile* file = nullptr;
    if (auto error = FindFile(handle, file)) return error;
    return On(*file, host::files::Flush(file->system));
  }

  // The handle is gone whatever the close says, and its sharing with it.
  // The hold is given up first (EndHold): a copy of the handle that a child
  // process inherited would otherwise keep it, and keep a waiting opener
  // waiting.
  Outcome Close(FileHandle handle) override {
    OpenFile* found = nullptr;
    if (auto error = FindFile(handle, found)) return error;
    const OpenFile file = std::move(*found);
    open_.erase(handle);
    if (file.held) EndHold(file.system);
    return On(file, host::files::Close(file.system));
  }

  Outcome CopyPermissions(FileHandle from, FileHandle to) override {
    OpenFile *source = nullptr, *target = nullptr;
    if (auto error = FindFile(to, target)) return error;
    if (FindFile(from, source)) return Refused(DosInvalidHandle, PathOf(*target), "not open");
    const auto madeIn = directories_.find(target->directory);
    if (madeIn == directories_.end()) return Refused(DosInvalidHandle, PathOf(*target), "not made in an open directory");
    return On(*target, CopySecurity(source->system, target->system, madeIn->second));
  }

  Outcome ForeseePermissions(FileHandle from, DirectoryHandle directory, std::string_view entry) override {
    const SystemDirectory* in = nullptr;
    SystemEntry target;
    OpenFile* source = nullptr;
    if (auto error = FoundFor(from, directory, entry, in, target, source)) return error;
    return On(target, ForeseeSecurityCopy(source->system, *in));
  }

  Outcome OpenDirectoryOf(std::string_view dosName, DirectoryHandle& directory) override {
    directory = NoDirectory;
    SystemName name;
    if (auto error = MapNameOfFile(dosName, name)) return error;
    if (auto error = HoldDirectory(name.directory)) return On(name.path, error);
    name.directory.dosText = dosName.substr(0, dosName.size() - EntryOf(dosName).size());
    directory = FreeNumber(directories_);
    directories_[directory] = std::exchange(name.directory, SystemDirectory{});
    return {};
  }

  Outcome CloseDirectory(DirectoryHandle directory) override {
    const auto found = directories_.find(directory);
    if (found == directories_.end()) return Refused(DosInvalidHandle, "", "no open directory");
    // Its descriptor may be given to another file once it is closed, and
    // its number to another directory: what was opened in it is then of
    // no open directory.
    if (provisional_ && provisional_->directory == directory) EndProvisional();
    for (auto& open : open_)
      if (open.second.openedIn == directory) open.second.openedIn = NoDirectory;
    const SystemDirectory closed = std::move(found->second);
    directories_.erase(found);
    return On(DirectoryPathOf(closed), host::files::Close(closed.handle));
  }

  // The entry is looked at before it is opened, so that a device or a
  // link under the name is never opened (a device may act on an open);
  // the open itself follows no link either.
  Outcome OpenIn(DirectoryHandle directory, std::string_view part, std::uint8_t openMode,
                 FileHandle& handle) override {
    handle = NoFile;
    const SystemDirectory* in = nullptr;
    SystemEntry entry;
    if (auto error = Found(directory, part, in, entry)) return error;
    OpenMode mode;
    if (auto error = DecodeOpenMode(openMode, "", mode)) return On(entry, error);
    if (auto error = CheckRegular(*in, entry)) return error;
    return OpenFound(directory, *in, entry, mode, handle);
  }

  Outcome CreateIn(DirectoryHandle directory, std::string_view part, FileHandle& handle) override {
    const SystemDirectory* in = nullptr;
    SystemEntry entry;
    return Create(directory, part, in, entry, handle);
  }

  // The file is this process's from the moment it is made; a signal in the
  // instant before it is marked for removal leaves it behind, as a kill
  // would.
  Outcome CreateProvisionalIn(DirectoryHandle directory, std::string_view part, FileHandle& handle) override {
    const SystemDirectory* in = nullptr;
    SystemEntry entry;
    if (auto error = Create(directory, part, in, entry, handle)) return error;
    if (provisional_) EndProvisional();
    provisional_ = Provisional{directory, entry};
    RemoveIfSignalled(*in, entry);
    return {};
  }

  bool IsProvisionalIn(DirectoryHandle directory, std::string_view part) const override {
    const auto found = directories_.find(directory);
    if (found == directories_.end()) return false;
    SystemEntry entry;
    FindEntry(found->second, part, entry);
    return IsProvisional(directory, entry);
  }

  Outcome DeleteIn(DirectoryHandle directory, std::string_view part) override {
    const SystemDirectory* in = nullptr;
    SystemEntry entry;
    if (auto error = Found(directory, part, in, entry)) return error;
    return Moving(directory, *in, {&entry}, [&] { return On(entry, Delete(*in, entry)); });
  }

  Outcome RenameIn(DirectoryHandle directory, std::string_view from, std::string_view to) override {
    const SystemDirectory* in = nullptr;
    SystemEntry source, target;
    if (auto error = FoundTwo(directory, to, from, in, target, source)) return error;
    return Moving(directory, *in, {&source, &target},
                  [&] { return On(source, Rename(*in, source, target)); });
  }

  Outcome ReplaceHeldIn(DirectoryHandle directory, std::string_view from, std::string_view to) override {
    const SystemDirectory* in = nullptr;
    SystemEntry source, target;
    if (auto error = FoundTwo(directory, to, from, in, target, source)) return error;
    return Moving(directory, *in, {&source, &target},
                  [&] { return On(source, Replace(*in, source, target)); });
  }

  Outcome ExchangeIn(DirectoryHandle directory, std::string_view first, std::string_view second) override {
    const SystemDirectory* in = nullptr;
    SystemEntry one, other;
    if (auto error = FoundTwo(directory, second, first, in, other, one)) return error;
    return Moving(directory, *in, {&one, &other}, [&] { return On(one, Exchange(*in, one, other)); });
  }

  Outcome LinkIn(DirectoryHandle directory, std::string_view existing, std::string_view newName) override {
    const SystemDirectory* in = nullptr;
    SystemEntry source, target;
    if (auto error = FoundTwo(directory, existing, newName, in, source, target)) return error;
    return On(target, Link(*in, source, target));
  }

  Outcome LinkFileIn(DirectoryHandle directory, FileHandle file, std::string_view part) override {
    const SystemDirectory* in = nullptr;
    SystemEntry target;
    OpenFile* open = nullptr;
    if (auto error = FoundFor(file, directory, part, in, target, open)) return error;
    bool taken = false;
    return On(target, LinkOpenFile(open->system, *in, target, taken));
  }

  // Read through the handle the run has open, from its start, wherever the
  // handle stands and whatever file has the name now.
  Outcome CopyIn(DirectoryHandle directory, FileHandle from, std::string_view to) override {
    const SystemDirectory* in = nullptr;
    SystemEntry target;
    OpenFile* source = nullptr;
    if (auto error = FoundFor(from, directory, to, in, target, source)) return error;
    if (source->access == FileAccess::Write)
      return Refused(DosAccessDenied, SpelledHostPath(target), "not open for that");
    return Moving(directory, *in, {&target},
                  [&] { return On(target, CopyIntoPlace(*in, source->system, target)); });
  }

  Outcome RelinkIn(DirectoryHandle directory, FileHandle file, std::string_view part) override {
    const SystemDirectory* in = nullptr;
    SystemEntry target;
    OpenFile* open = nullptr;
    if (auto error = FoundFor(file, directory, part, in, target, open)) return error;
    return Moving(directory, *in, {&target},
                  [&] { return On(target, RelinkIntoPlace(*in, open->system, target)); });
  }

  Outcome ForeseeChangeIn(DirectoryHandle directory, std::string_view part) override {
    const SystemDirectory* in = nullptr;
    SystemEntry entry;
    if (auto error = Found(directory, part, in, entry)) return error;
    return On(entry, ForeseeChange(*in, entry));
  }

  Outcome ForeseeRoomIn(DirectoryHandle directory, std::string_view part, std::uint64_t bytes) override {
    const SystemDirectory* in = nullptr;
    SystemEntry entry;
    if (auto error = Found(directory, part, in, entry)) return error;
    return On(entry, ForeseeRoom(*in, entry, bytes));
  }

  Outcome CheckDirectoryHeld(DirectoryHandle directory) override {
    const auto found = directories_.find(directory);
    if (found == directories_.end()) return Refused(DosInvalidHandle, "", "no open directory");
    return On(DirectoryPathOf(found->second), CheckHeld(found->second));
  }

  Outcome FlushDirectory(DirectoryHandle directory) override {
    const auto found = directories_.find(directory);
    if (found == directories_.end()) return Refused(DosInvalidHandle, "", "no open directory");
    return On(DirectoryPathOf(found->second), host::files::FlushDirectory(found->second));
  }

  Outcome ConfineBeneath(DirectoryHandle directory, Confinement& reached) override {
    reached = {};
    const auto found = directories_.find(directory);
    if (found == directories_.end()) return Refused(DosInvalidHandle, "", "no open directory");
    return On(DirectoryPathOf(found->second), host::files::ConfineBeneath(found->second, reached));
  }

  Outcome RemoveLeftoversIn(DirectoryHandle directory) override {
    const auto found = directories_.find(directory);
    if (found == directories_.end()) return Refused(DosInvalidHandle, "", "no open directory");
    std::vector<std::string> names;
    const Outcome listed = ListNames(found->second, names);
    for (const std::string& name : names)
      if (IsTemporaryName(name)) Delete(found->second, EntryNamed(found->second, name));
    return On(DirectoryPathOf(found->second), listed);
  }

  Outcome NoteExchangeIn(DirectoryHandle directory, std::string_view part, FileHandle held) override {
    if (!NamesCanBeExchanged()) return Refused(DosInvalidFunction, "", "names cannot be exchanged here");
    const SystemDirectory* in = nullptr;
    SystemEntry entry;
    OpenFile* file = nullptr;
    if (auto error = FoundFor(held, directory, part, in, entry, file)) return error;
    ExchangeNote note{std::string(part), {}};
    if (auto error = EntryIdentity(*in, entry, note.identities[0])) return On(entry, error);
    if (note.identities[0].empty()) return Refused(DosFileNotFound, SpelledHostPath(entry), "no file to exchange");
    if (auto error = IdentityOfFile(*in, file->system, OriginOf(*file, directory), note.identities[1]))
      return On(*file, error);
    const SystemEntry target = EntryNamed(*in, ExchangeNoteName);
    const std::string text = NoteText(note);
    return On(target.hostPath, MakeIntoPlace(*in, target, [&text](SystemHandle made) {
      std::size_t written = 0;
      return WriteAll(made, text.data(), text.size(), written);
    }));
  }

  Outcome EndExchangeNoteIn(DirectoryHandle directory) override {
    const auto found = directories_.find(directory);
    if (found == directories_.end()) return Refused(DosInvalidHandle, "", "no open directory");
    const SystemEntry note = EntryNamed(found->second, ExchangeNoteName);
    const Outcome deleted = Delete(found->second, note);
    return deleted == DosFileNotFound ? Outcome{} : On(note.hostPath, deleted);
  }

  // Where no note is ever made, nothing can stand in its way.
  Outcome ForeseeExchangeNoteIn(DirectoryHandle directory) override {
    if (!NamesCanBeExchanged()) return {};
    const auto found = directories_.find(directory);
    if (found == directories_.end()) return Refused(DosInvalidHandle, "", "no open directory");
    const SystemEntry note = EntryNamed(found->second, ExchangeNoteName);
    return On(note.hostPath, ForeseeChange(found->second, note));
  }

  // A note that is not whole may be about any entry, and names no file.
  Outcome PutAsideIn(DirectoryHandle directory, std::string_view part, FoundAside& found) override {
    found = {};
    EntryKind kind = EntryKind::Missing;
    if (auto error = LookIn(directory, part, kind)) return error;
    if (kind != EntryKind::RegularFile) return {};
    const SystemDirectory* in = nullptr;
    SystemEntry entry;
    if (auto error = Found(directory, part, in, entry)) return error;
    ExchangeNote note;
    bool noted = false, whole = false;
    const std::string notePath = EntryNamed(*in, ExchangeNoteName).hostPath;
    if (auto error = ReadNote(*in, note, noted, whole)) return On(notePath, error);
    if (!noted || (whole && !EqualWithoutCase(note.entry, part))) return {};
    if (!whole) {
      found = {Aside::ForANoteNotWhole, notePath};
      return {};
    }
    std::string identity;
    if (auto error = EntryIdentity(*in, entry, identity)) return On(entry, error);
    if (identity != note.identities[0] && identity != note.identities[1]) found = {Aside::AsNoted, notePath};
    return {};
  }

  Outcome HoldAgainstOpeners(FileHandle handle, bool& held) override {
    held = false;
    OpenFile* file = nullptr;
    if (auto error = FindFile(handle, file)) return error;
    const Outcome outcome = Hold(file->system, held);
    file->held = held;
    return On(*file, outcome);
  }

  Outcome HoldBroken(FileHandle handle, bool& broken) override {
    broken = false;
    OpenFile* file = nullptr;
    if (auto error = FindFile(handle, file)) return error;
    if (!file->held) return {};
    return On(*file, host::files::HoldBroken(file->system, broken));
  }

  Outcome NamesFileIn(DirectoryHandle directory, std::string_view part, FileHandle file, bool& same) override {
    same = false;
    const SystemDirectory* in = nullptr;
    SystemEntry entry;
    OpenFile* open = nullptr;
    if (auto error = FoundFor(file, directory, part, in, entry, open)) return error;
    return On(entry, SameFile(*in, entry, open->system, OriginOf(*open, directory), same));
  }

  Outcome StampOf(FileHandle handle, FileStamp& stamp) override {
    stamp = {};
    OpenFile* file = nullptr;
    if (auto error = FindFile(handle, file)) return error;
    return On(*file, host::files::StampOf(file->system, stamp));
  }

  Outcome DigestOf(FileHandle handle, ContentDigest& digest) override {
    digest = {};
    OpenFile* file = nullptr;
    if (auto error = Usable(handle, FileAccess::Write, file)) return error;
    return On(*file, DigestContents(file->system, digest));
  }

  Outcome LookIn(DirectoryHandle directory, std::string_view part, EntryKind& kind) override {
    kind = EntryKind::Missing;
    const SystemDirectory* in = nullptr;
    SystemEntry entry;
    if (auto error = Found(directory, part, in, entry)) return error;
    EntryType type = EntryType::Missing;
    const Outcome outcome = Look(*in, entry, type);
    if (type == EntryType::Missing) return {};
    if (outcome) return On(entry, outcome);
    kind = KindOf(type);
    return {};
  }

  std::string HostPathOf(FileHandle handle) const override {
    const auto found = open_.find(handle);
    return found != open_.end() ? PathOf(found->second) : "";
  }

  // The entry as the operations would find it, in the directory where it
  // is now: a run's report names what it changed, not what was put under
  // the directory's old name meanwhile.
  std::string HostPathIn(DirectoryHandle directory, std::string_view part) const override {
    const auto found = directories_.find(directory);
    if (found == directories_.end()) return "";
    SystemDirectory now = found->second;
    now.hostPath = HostPathNow(found->second);
    if (part.empty()) return DirectoryPathOf(now);
    SystemEntry entry;
    return FindEntry(now, part, entry) ? entry.hostPath : SpelledHostPath(entry);
  }

  std::string ResolvedHostPath(std::string_view hostPath) const override { return ResolvedPath(std::string(hostPath)); }

  // What DOS 5 reports, as the NT DOS box does.
  std::uint8_t MajorDosVersion() override { return 5; }

 private:
  Outcome FindFile(FileHandle handle, OpenFile*& file) {
    const auto found = open_.find(handle);
    if (found == open_.end()) return Refused(DosInvalidHandle, "", "not open");
    file = &found->second;
    return {};
  }

  // DOS refuses a read on a handle opened only for writing, and the
  // reverse, as an access denied.
  Outcome Usable(FileHandle handle, FileAccess refused, OpenFile*& file) {
    if (auto error = FindFile(handle, file)) return error;
    return file->access == refused ? Refused(DosAccessDenied, PathOf(*file), "not open for that") : Outcome{};
  }

  // The open file that a transfer of `count` records works on, and the
  // bytes they take.
  Outcome StartTransfer(FileHandle handle, FileAccess refused, std::size_t recordSize, std::size_t count,
                        OpenFile*& file, std::size_t& bytes) {
    if (auto error = Usable(handle, refused, file)) return error;
    if (!TotalBytes(recordSize, count, bytes)) return Refused(DosInvalidFunction, PathOf(*file), "too many records");
    return {};
  }

  // The entry that a name part stands for in the open directory, which
  // the operation then works on.
  Outcome Found(DirectoryHandle directory, std::string_view part, const SystemDirectory*& in, SystemEntry& entry) const {
    const auto found = directories_.find(directory);
    if (found == directories_.end()) return Refused(DosInvalidHandle, std::string(part), "no open directory");
    in = &found->second;
    if (part.empty()) return Refused(DosPathNotFound, DirectoryPathOf(*in), "an empty name");
    const Outcome outcome = FindEntry(*in, part, entry);
    return On(entry.hostPath, outcome);
  }

  Outcome FoundTwo(DirectoryHandle directory, std::string_view first, std::string_view second,
                   const SystemDirectory*& in, SystemEntry& firstEntry, SystemEntry& secondEntry) const {
    if (auto error = Found(directory, first, in, firstEntry)) return error;
    return Found(directory, second, in, secondEntry);
  }

  // The entry that an open file is to give its contents or itself to,
  // which the operation works on.
  Outcome FoundFor(FileHandle handle, DirectoryHandle directory, std::string_view part, const SystemDirectory*& in,
                   SystemEntry& target, OpenFile*& file) {
    if (auto error = Found(directory, part, in, target)) return error;
    if (FindFile(handle, file)) return Refused(DosInvalidHandle, SpelledHostPath(target), "not open");
    return {};
  }

  // The name of a file, mapped: its directory and the entry within it.
  static Outcome MapNameOfFile(std::string_view dosName, SystemName& name) {
    if (auto error = CheckMappable(dosName)) return error;
    if (auto error = MapName(dosName, name)) return On(name.path, error);
    if (name.entry.name.empty()) return Refused(DosPathNotFound, name.path, WhyNoFile(dosName));
    return {};
  }

  static Outcome CheckRegular(const SystemDirectory& directory, const SystemEntry& entry) {
    EntryType type = EntryType::Missing;
    if (auto error = Look(directory, entry, type)) return On(entry, error);
    return type == EntryType::RegularFile ? Outcome{} : On(entry, NotRegular(type));
  }

  // An entry found in an open directory (`in`) follows no link, and is
  // named as the directory spells it; `in` is NoDirectory for a file
  // opened by its name, which follows links, as STATUS.DAT may be one.
  Outcome OpenFound(DirectoryHandle in, const SystemDirectory& directory, SystemEntry& entry, const OpenMode& mode,
                    FileHandle& handle) {
    const bool found = in != NoDirectory;
    SystemHandle file = NoSystemHandle;
    if (auto error = OpenEntry(directory, entry, mode.access, mode.sharing, !found, file))
      return found ? On(entry, error) : On(entry.hostPath, error);
    handle = Number(file, mode.access, entry, in);
    return {};
  }

  Outcome Create(DirectoryHandle directory, std::string_view part, const SystemDirectory*& in, SystemEntry& entry,
                 FileHandle& handle) {
    handle = NoFile;
    if (auto error = Found(directory, part, in, entry)) return error;
    SystemHandle file = NoSystemHandle;
    bool taken = false;
    if (auto error = CreateNew(*in, entry, file, taken)) return On(entry, error);
    handle = Number(file, FileAccess::Both, entry, directory);
    open_[handle].directory = directory;
    return {};
  }

  // An operation that moves, replaces or removes the entries: where one
  // of them is the provisional file, no signal removes it while the
  // operation acts, as it may be another file by the time the signal
  // comes; afterwards it is provisional no more, unless the operation
  // failed, which leaves every name as it was.
  template <typename Act>
  Outcome Moving(DirectoryHandle directory, const SystemDirectory& in,
                 std::initializer_list<const SystemEntry*> entries, Act act) {
    bool touched = false;
    for (const SystemEntry* entry : entries) touched = touched || IsProvisional(directory, *entry);
    if (!touched) return act();
    KeepIfSignalled();
    Outcome outcome = act();
    if (outcome) {
      RemoveIfSignalled(in, provisional_->entry);
    } else {
      provisional_.reset();
    }
    return outcome;
  }

  bool IsProvisional(DirectoryHandle directory, const SystemEntry& entry) const {
    return provisional_ && provisional_->directory == directory && SameEntry(entry, provisional_->entry);
  }

  void EndProvisional() {
    KeepIfSignalled();
    provisional_.reset();
  }

  // A file opened or made in an open directory (`in`) is named as the
  // directory spells it.
  FileHandle Number(SystemHandle file, FileAccess access, const SystemEntry& entry, DirectoryHandle in) {
    const FileHandle handle = FreeNumber(open_);
    OpenFile& opened = open_[handle] = OpenFile{file, access, entry.hostPath};
    if (in != NoDirectory) {
      opened.unspelled = entry;
      opened.openedIn = in;
    }
    return handle;
  }

  // The process's provisional file (CreateProvisionalIn): the entry as
  // it was made, which a signal removes while it is there.
  struct Provisional {
    DirectoryHandle directory;
    SystemEntry entry;
  };

  std::map<FileHandle, OpenFile> open_;
  std::map<DirectoryHandle, SystemDirectory> directories_;
  std::optional<Provisional> provisional_;
};

std::string NotRegularWords(EntryType type) {
  switch (type) {
    case EntryType::SymbolicLink: return "a symbolic link, not a regular file";
    case EntryType::Link: return "a link, not a regular file";
    case EntryType::Directory: return "a directory, not a regular file";
    case EntryType::Fifo: return "a FIFO, not a regular file";
    case EntryType::Device: return "a device, not a regular file";
    case EntryType::Socket: return "a socket, not a regular file";
    default: return "not a regular file";
  }
}

}  // namespace

Outcome Refusal(DosError error, std::string reason) { return {error, "", std::move(reason)}; }

Outcome NotRegular(EntryType type) { return Refusal(DosAccessDenied, NotRegularWords(type)); }

SystemName::~SystemName() {
  if (directory.handle != NoSystemHandle) Close(directory.handle);
}

FileService& PlatformFiles() {
  static DosFiles service;
  return service;
}

}  // namespace host::files
