#pragma once
// A file service that passes every call on to another one: the base of
// the services of tests and benchmarks that watch, guard or break calls.
// Each call goes through Pass with what it names, so that a service that
// watches every call overrides Pass alone; one that cares for a few calls
// overrides those.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "host/files/file_service.h"
#include "support/printed_outcome.h"

namespace testsupport {

// Open is an open by name or in a directory; every other operation in a
// directory goes by its own name without "In".
enum class FileOperation {
  Open, Read, Write, Flush, Close, CopyPermissions, OpenDirectory, CloseDirectory, Create, Delete,
  Rename, Exchange, Link, Copy, Relink, FlushDirectory, Confine, RemoveLeftovers, Hold, CheckHold, Look, CheckName,
  CreateProvisional, ForeseePermissions, ForeseeChange, Replace, CheckDirectoryHold, Stamp, NoteExchange,
  EndExchangeNote, CheckPutAside, ForeseeRoom, Digest, ForeseeNote
};

// One thing a call names.
struct CallName {
  enum Kind {
    DosName,           // a name as given (Open)
    DirectoryOfName,   // the directory of a name as given (OpenDirectory)
    Entry,             // an entry of the call's directory; "" the directory itself
    OpenFile,          // a file the call has open
  };
  Kind kind = Entry;
  std::string_view text;  // the name or the entry
  host::files::FileHandle file = host::files::NoFile;
};

// A call on its way to the real service: what it names, in its own order
// ("Rename FROM TO"), and which of them it works on, the one whose name a
// failure gives.
struct FileCall {
  FileOperation operation;
  host::files::DirectoryHandle directory = host::files::NoDirectory;
  CallName names[2];
  int count = 1;
  int subject = 0;
  // Where the call puts the handle it opens.
  host::files::FileHandle* opened = nullptr;
  host::files::DirectoryHandle* openedDirectory = nullptr;
  // The records a transfer is to move, which the service that passes it
  // on may lower.
  std::size_t* records = nullptr;

  const CallName& Subject() const { return names[subject]; }
};

// The real service's call, made when Pass lets it through.
class RealCall {
 public:
  template <typename Call>
  explicit RealCall(Call& call)
      : call_(&call), make_([](void* made) { return (*static_cast<Call*>(made))(); }) {}
  host::files::Outcome operator()() const { return make_(call_); }

 private:
  void* call_;
  host::files::Outcome (*make_)(void*);
};

class ForwardingFiles : public host::files::FileService {
 public:
  using Outcome = host::files::Outcome;
  using FileHandle = host::files::FileHandle;
  using DirectoryHandle = host::files::DirectoryHandle;
  using EntryKind = host::files::EntryKind;

  explicit ForwardingFiles(FileService& real = host::files::PlatformFiles()) : real_(real) {}

  Outcome Open(std::string_view name, std::uint8_t mode, FileHandle& handle) override {
    handle = host::files::NoFile;
    FileCall call{FileOperation::Open, host::files::NoDirectory, {{CallName::DosName, name}}};
    call.opened = &handle;
    auto real = [&] { return real_.Open(name, mode, handle); };
    return Pass(call, RealCall(real));
  }
  Outcome Read(FileHandle handle, void* buffer, std::size_t size, std::size_t count, std::size_t& moved) override {
    moved = 0;
    FileCall call = OnFile(FileOperation::Read, handle);
    call.records = &count;
    auto real = [&] { return real_.Read(handle, buffer, size, count, moved); };
    return Pass(call, RealCall(real));
  }
  Outcome Write(FileHandle handle, const void* buffer, std::size_t size, std::size_t count,
                std::size_t& moved) override {
    moved = 0;
    FileCall call = OnFile(FileOperation::Write, handle);
    call.records = &count;
    auto real = [&] { return real_.Write(handle, buffer, size, count, moved); };
    return Pass(call, RealCall(real));
  }
  Outcome Flush(FileHandle handle) override {
    auto real = [&] { return real_.Flush(handle); };
    return Pass(OnFile(FileOperation::Flush, handle), RealCall(real));
  }
  Outcome Close(FileHandle handle) override {
    auto real = [&] { return real_.Close(handle); };
    return Pass(OnFile(FileOperation::Close, handle), RealCall(real));
  }
  Outcome CopyPermissions(FileHandle from, FileHandle to) override {
    const FileCall call{FileOperation::CopyPermissions,
                        host::files::NoDirectory,
                        {{CallName::OpenFile, {}, from}, {CallName::OpenFile, {}, to}},
                        2,
                        1};
    auto real = [&] { return real_.CopyPermissions(from, to); };
    return Pass(call, RealCall(real));
  }
  Outcome ForeseePermissions(FileHandle from, DirectoryHandle directory, std::string_view entry) override {
    auto real = [&] { return real_.ForeseePermissions(from, directory, entry); };
    return Pass(FromFileTo(FileOperation::ForeseePermissions, from, directory, entry), RealCall(real));
  }
  Outcome OpenDirectoryOf(std::string_view name, DirectoryHandle& directory) override {
    directory = host::files::NoDirectory;
    FileCall call{FileOperation::OpenDirectory, host::files::NoDirectory, {{CallName::DirectoryOfName, name}}};
    call.openedDirectory = &directory;
    auto real = [&] { return real_.OpenDirectoryOf(name, directory); };
    return Pass(call, RealCall(real));
  }
  Outcome CloseDirectory(DirectoryHandle directory) override {
    auto real = [&] { return real_.CloseDirectory(directory); };
    return Pass(InDirectory(FileOperation::CloseDirectory, directory, ""), RealCall(real));
  }
  Outcome OpenIn(DirectoryHandle directory, std::string_view entry, std::uint8_t mode, FileHandle& handle) override {
    return OpeningIn(FileOperation::Open, directory, entry, handle,
                     [&] { return real_.OpenIn(directory, entry, mode, handle); });
  }
  Outcome CreateIn(DirectoryHandle directory, std::string_view entry, FileHandle& handle) override {
    return OpeningIn(FileOperation::Create, directory, entry, handle,
                     [&] { return real_.CreateIn(directory, entry, handle); });
  }
  Outcome CreateProvisionalIn(DirectoryHandle directory, std::string_view entry, FileHandle& handle) override {
    return OpeningIn(FileOperation::CreateProvisional, directory, entry, handle,
                     [&] { return real_.CreateProvisionalIn(directory, entry, handle); });
  }
  // A question about what the service holds, no file operation: it passes
  // straight through.
  bool IsProvisionalIn(DirectoryHandle directory, std::string_view entry) const override {
    return real_.IsProvisionalIn(directory, entry);
  }
  Outcome DeleteIn(DirectoryHandle directory, std::string_view entry) override {
    auto real = [&] { return real_.DeleteIn(directory, entry); };
    return Pass(InDirectory(FileOperation::Delete, directory, entry), RealCall(real));
  }
  Outcome RenameIn(DirectoryHandle directory, std::string_view from, std::string_view to) override {
    auto real = [&] { return real_.RenameIn(directory, from, to); };
    return Pass(InDirectory(FileOperation::Rename, directory, from, to, 0), RealCall(real));
  }
  Outcome ReplaceHeldIn(DirectoryHandle directory, std::string_view from, std::string_view to) override {
    auto real = [&] { return real_.ReplaceHeldIn(directory, from, to); };
    return Pass(InDirectory(FileOperation::Replace, directory, from, to, 0), RealCall(real));
  }
  Outcome ExchangeIn(DirectoryHandle directory, std::string_view first, std::string_view second) override {
    auto real = [&] { return real_.ExchangeIn(directory, first, second); };
    return Pass(InDirectory(FileOperation::Exchange, directory, first, second, 0), RealCall(real));
  }
  Outcome LinkIn(DirectoryHandle directory, std::string_view existing, std::string_view name) override {
    auto real = [&] { return real_.LinkIn(directory, existing, name); };
    return Pass(InDirectory(FileOperation::Link, directory, existing, name, 1), RealCall(real));
  }
  // A link of an open file is a link like any other, on the entry it makes.
  Outcome LinkFileIn(DirectoryHandle directory, FileHandle file, std::string_view name) override {
    auto real = [&] { return real_.LinkFileIn(directory, file, name); };
    return Pass(FromFileTo(FileOperation::Link, file, directory, name), RealCall(real));
  }
  Outcome CopyIn(DirectoryHandle directory, FileHandle from, std::string_view to) override {
    auto real = [&] { return real_.CopyIn(directory, from, to); };
    return Pass(FromFileTo(FileOperation::Copy, from, directory, to), RealCall(real));
  }
  Outcome RelinkIn(DirectoryHandle directory, FileHandle file, std::string_view entry) override {
    auto real = [&] { return real_.RelinkIn(directory, file, entry); };
    return Pass(FromFileTo(FileOperation::Relink, file, directory, entry), RealCall(real));
  }
  Outcome ForeseeChangeIn(DirectoryHandle directory, std::string_view entry) override {
    auto real = [&] { return real_.ForeseeChangeIn(directory, entry); };
    return Pass(InDirectory(FileOperation::ForeseeChange, directory, entry), RealCall(real));
  }
  Outcome ForeseeRoomIn(DirectoryHandle directory, std::string_view entry, std::uint64_t bytes) override {
    auto real = [&] { return real_.ForeseeRoomIn(directory, entry, bytes); };
    return Pass(InDirectory(FileOperation::ForeseeRoom, directory, entry), RealCall(real));
  }
  Outcome CheckDirectoryHeld(DirectoryHandle directory) override {
    auto real = [&] { return real_.CheckDirectoryHeld(directory); };
    return Pass(InDirectory(FileOperation::CheckDirectoryHold, directory, ""), RealCall(real));
  }
  Outcome FlushDirectory(DirectoryHandle directory) override {
    auto real = [&] { return real_.FlushDirectory(directory); };
    return Pass(InDirectory(FileOperation::FlushDirectory, directory, ""), RealCall(real));
  }
  // A failure that a Pass makes up leaves the process as it was, as a
  // refusal of the system's would.
  Outcome ConfineBeneath(DirectoryHandle directory, host::files::Confinement& reached) override {
    reached = {};
    auto real = [&] { return real_.ConfineBeneath(directory, reached); };
    return Pass(InDirectory(FileOperation::Confine, directory, ""), RealCall(real));
  }
  // It has no outcome; a Pass can only watch it, or end the process there.
  Outcome RemoveLeftoversIn(DirectoryHandle directory) override {
    auto real = [&] { return real_.RemoveLeftoversIn(directory); };
    return Pass(InDirectory(FileOperation::RemoveLeftovers, directory, ""), RealCall(real));
  }
  Outcome NoteExchangeIn(DirectoryHandle directory, std::string_view entry, FileHandle held) override {
    const FileCall call{
        FileOperation::NoteExchange, directory, {{CallName::Entry, entry}, {CallName::OpenFile, {}, held}}, 2, 0};
    auto real = [&] { return real_.NoteExchangeIn(directory, entry, held); };
    return Pass(call, RealCall(real));
  }
  Outcome EndExchangeNoteIn(DirectoryHandle directory) override {
    auto real = [&] { return real_.EndExchangeNoteIn(directory); };
    return Pass(InDirectory(FileOperation::EndExchangeNote, directory, ""), RealCall(real));
  }
  Outcome ForeseeExchangeNoteIn(DirectoryHandle directory) override {
    auto real = [&] { return real_.ForeseeExchangeNoteIn(directory); };
    return Pass(InDirectory(FileOperation::ForeseeNote, directory, ""), RealCall(real));
  }
  Outcome PutAsideIn(DirectoryHandle directory, std::string_view entry, host::files::FoundAside& found) override {
    found = {};
    auto real = [&] { return real_.PutAsideIn(directory, entry, found); };
    return Pass(InDirectory(FileOperation::CheckPutAside, directory, entry), RealCall(real));
  }
  Outcome HoldAgainstOpeners(FileHandle handle, bool& held) override {
    held = false;
    auto real = [&] { return real_.HoldAgainstOpeners(handle, held); };
    return Pass(OnFile(FileOperation::Hold, handle), RealCall(real));
  }
  Outcome HoldBroken(FileHandle handle, bool& broken) override {
    broken = false;
    auto real = [&] { return real_.HoldBroken(handle, broken); };
    return Pass(OnFile(FileOperation::CheckHold, handle), RealCall(real));
  }
  Outcome NamesFileIn(DirectoryHandle directory, std::string_view entry, FileHandle file, bool& same) override {
    same = false;
    const FileCall call{
        FileOperation::CheckName, directory, {{CallName::Entry, entry}, {CallName::OpenFile, {}, file}}, 2, 0};
    auto real = [&] { return real_.NamesFileIn(directory, entry, file, same); };
    return Pass(call, RealCall(real));
  }
  Outcome StampOf(FileHandle handle, host::files::FileStamp& stamp) override {
    stamp = {};
    auto real = [&] { return real_.StampOf(handle, stamp); };
    return Pass(OnFile(FileOperation::Stamp, handle), RealCall(real));
  }
  Outcome DigestOf(FileHandle handle, host::files::ContentDigest& digest) override {
    digest = {};
    auto real = [&] { return real_.DigestOf(handle, digest); };
    return Pass(OnFile(FileOperation::Digest, handle), RealCall(real));
  }
  Outcome LookIn(DirectoryHandle directory, std::string_view entry, EntryKind& kind) override {
    kind = EntryKind::Missing;
    auto real = [&] { return real_.LookIn(directory, entry, kind); };
    return Pass(InDirectory(FileOperation::Look, directory, entry), RealCall(real));
  }
  std::string HostPathOf(FileHandle handle) const override { return real_.HostPathOf(handle); }
  std::string HostPathIn(DirectoryHandle directory, std::string_view entry) const override {
    return real_.HostPathIn(directory, entry);
  }
  std::string ResolvedHostPath(std::string_view hostPath) const override { return real_.ResolvedHostPath(hostPath); }
  std::uint8_t MajorDosVersion() override { return real_.MajorDosVersion(); }

 protected:
  // Every call passes here on its way: `real()` makes it.
  virtual Outcome Pass(const FileCall&, const RealCall& real) { return real(); }

 private:
  // A call that opens or makes a file in the directory and gives its handle.
  template <typename Call>
  Outcome OpeningIn(FileOperation operation, DirectoryHandle directory, std::string_view entry, FileHandle& handle,
                    Call real) {
    handle = host::files::NoFile;
    FileCall call = InDirectory(operation, directory, entry);
    call.opened = &handle;
    return Pass(call, RealCall(real));
  }
  static FileCall OnFile(FileOperation operation, FileHandle handle) {
    return {operation, host::files::NoDirectory, {{CallName::OpenFile, {}, handle}}};
  }
  static FileCall InDirectory(FileOperation operation, DirectoryHandle directory, std::string_view entry) {
    return {operation, directory, {{CallName::Entry, entry}}};
  }
  static FileCall InDirectory(FileOperation operation, DirectoryHandle directory, std::string_view first,
                              std::string_view second, int subject) {
    return {operation, directory, {{CallName::Entry, first}, {CallName::Entry, second}}, 2, subject};
  }
  static FileCall FromFileTo(FileOperation operation, FileHandle file, DirectoryHandle directory,
                             std::string_view entry) {
    return {operation, directory, {{CallName::OpenFile, {}, file}, {CallName::Entry, entry}}, 2, 1};
  }

  FileService& real_;
};

}  // namespace testsupport
