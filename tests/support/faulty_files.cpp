#include "support/faulty_files.h"

#include <algorithm>

#include "host/files/dos_names.h"
#include "support/child_process.h"

namespace testsupport {

void FaultyFiles::FailCall(FileOperation operation, int nth, DosError error) {
  failures_.push_back({operation, Calls(operation) + nth, error});
}

void FaultyFiles::FailAlways(FileOperation operation, DosError error) { failures_.push_back({operation, 0, error}); }

void FaultyFiles::ShortWrite(int nth, std::size_t records) {
  shortWrites_[Calls(FileOperation::Write) + nth] = records;
}

void FaultyFiles::KillAtCall(int nth, bool afterOperation) { kill_ = Kill{totalCalls_ + nth, afterOperation}; }

void FaultyFiles::RunBeforeCall(FileOperation operation, int nth, std::function<void()> action) {
  actions_[{operation, Calls(operation) + nth}] = std::move(action);
}

void FaultyFiles::Clear() {
  failures_.clear();
  actions_.clear();
  shortWrites_.clear();
  kill_.reset();
  version_.reset();
}

int FaultyFiles::Calls(FileOperation operation) const {
  const auto found = calls_.find(operation);
  return found == calls_.end() ? 0 : found->second;
}

DosError FaultyFiles::Begin(FileOperation operation, std::string line) {
  const int call = ++calls_[operation];
  ++totalCalls_;
  log_.push_back(std::move(line));
  const auto action = actions_.find({operation, call});
  if (action != actions_.end()) action->second();
  if (kill_ && !kill_->afterOperation && kill_->atCall == totalCalls_) KillThisProcess();
  for (const Failure& failure : failures_)
    if (failure.operation == operation && (failure.atCall == 0 || failure.atCall == call)) return failure.error;
  return DosOk;
}

Outcome FaultyFiles::MadeUp(DosError error, std::string file) {
  return {error, std::move(file), host::files::DosErrorText(error)};
}

Outcome FaultyFiles::End(Outcome outcome) {
  if (kill_ && kill_->afterOperation && kill_->atCall == totalCalls_) KillThisProcess();
  return outcome;
}

std::string FaultyFiles::NameOf(FileHandle handle) const {
  const auto found = names_.find(handle);
  return found != names_.end() ? found->second : "#" + std::to_string(handle);
}

std::string FaultyFiles::NameIn(DirectoryHandle directory, std::string_view entry) const {
  const auto found = directories_.find(directory);
  return (found != directories_.end() ? found->second : "#" + std::to_string(directory) + "\\") + std::string(entry);
}

void FaultyFiles::Opened(const Outcome& outcome, FileHandle handle, std::string_view dosName) {
  if (!outcome) names_[handle] = dosName;
}

Outcome FaultyFiles::Open(std::string_view dosName, std::uint8_t openMode, FileHandle& handle) {
  handle = NoFile;
  if (DosError error = Begin(FileOperation::Open, "Open " + std::string(dosName)))
    return MadeUp(error, std::string(dosName));
  const Outcome outcome = real_.Open(dosName, openMode, handle);
  Opened(outcome, handle, dosName);
  return End(outcome);
}

Outcome FaultyFiles::Read(FileHandle handle, void* buffer, std::size_t recordSize, std::size_t count,
                           std::size_t& moved) {
  moved = 0;
  if (DosError error = Begin(FileOperation::Read, "Read " + NameOf(handle)))
    return MadeUp(error, real_.HostPathOf(handle));
  return End(real_.Read(handle, buffer, recordSize, count, moved));
}

Outcome FaultyFiles::Write(FileHandle handle, const void* buffer, std::size_t recordSize, std::size_t count,
                            std::size_t& moved) {
  moved = 0;
  if (DosError error = Begin(FileOperation::Write, "Write " + NameOf(handle)))
    return MadeUp(error, real_.HostPathOf(handle));
  const auto shortWrite = shortWrites_.find(Calls(FileOperation::Write));
  const bool cut = shortWrite != shortWrites_.end() && shortWrite->second < count;
  if (cut) count = shortWrite->second;
  Outcome outcome = End(real_.Write(handle, buffer, recordSize, count, moved));
  if (cut && !outcome) outcome.why = MadeUp(host::files::DosDiskWriteError, real_.HostPathOf(handle)).why;
  return outcome;
}

Outcome FaultyFiles::Flush(FileHandle handle) {
  if (DosError error = Begin(FileOperation::Flush, "Flush " + NameOf(handle)))
    return MadeUp(error, real_.HostPathOf(handle));
  return End(real_.Flush(handle));
}

// A close that fails still gives the handle back, as the host's close
// does whatever it reports: a failed close must not leave a lock behind
// for the rest of the test to run into.
Outcome FaultyFiles::Close(FileHandle handle) {
  const DosError error = Begin(FileOperation::Close, "Close " + NameOf(handle));
  const std::string path = real_.HostPathOf(handle);
  const Outcome outcome = End(real_.Close(handle));
  names_.erase(handle);
  return error != DosOk ? MadeUp(error, path) : outcome;
}

Outcome FaultyFiles::CopyPermissions(FileHandle from, FileHandle to) {
  if (DosError error = Begin(FileOperation::CopyPermissions, "CopyPermissions " + NameOf(from) + " " + NameOf(to)))
    return MadeUp(error, real_.HostPathOf(to));
  return End(real_.CopyPermissions(from, to));
}

Outcome FaultyFiles::OpenDirectoryOf(std::string_view dosName, DirectoryHandle& directory) {
  directory = NoDirectory;
  const std::string text(dosName.substr(0, dosName.size() - host::files::EntryOf(dosName).size()));
  if (DosError error = Begin(FileOperation::OpenDirectory, "OpenDirectory " + text))
    return MadeUp(error, std::string(dosName));
  const Outcome outcome = real_.OpenDirectoryOf(dosName, directory);
  if (!outcome) directories_[directory] = text;
  return End(outcome);
}

Outcome FaultyFiles::CloseDirectory(DirectoryHandle directory) {
  const DosError error = Begin(FileOperation::CloseDirectory, "CloseDirectory " + NameIn(directory, ""));
  const std::string path = real_.HostPathIn(directory, "");
  const Outcome outcome = End(real_.CloseDirectory(directory));
  directories_.erase(directory);
  return error != DosOk ? MadeUp(error, path) : outcome;
}

Outcome FaultyFiles::OpenIn(DirectoryHandle directory, std::string_view entry, std::uint8_t openMode,
                             FileHandle& handle) {
  handle = NoFile;
  const std::string name = NameIn(directory, entry);
  if (DosError error = Begin(FileOperation::Open, "Open " + name))
    return MadeUp(error, real_.HostPathIn(directory, entry));
  const Outcome outcome = real_.OpenIn(directory, entry, openMode, handle);
  Opened(outcome, handle, name);
  return End(outcome);
}

Outcome FaultyFiles::CreateIn(DirectoryHandle directory, std::string_view entry, FileHandle& handle) {
  handle = NoFile;
  const std::string name = NameIn(directory, entry);
  if (DosError error = Begin(FileOperation::Create, "Create " + name))
    return MadeUp(error, real_.HostPathIn(directory, entry));
  const Outcome outcome = real_.CreateIn(directory, entry, handle);
  Opened(outcome, handle, name);
  return End(outcome);
}

Outcome FaultyFiles::DeleteIn(DirectoryHandle directory, std::string_view entry) {
  if (DosError error = Begin(FileOperation::Delete, "Delete " + NameIn(directory, entry)))
    return MadeUp(error, real_.HostPathIn(directory, entry));
  return End(real_.DeleteIn(directory, entry));
}

Outcome FaultyFiles::RenameIn(DirectoryHandle directory, std::string_view from, std::string_view to) {
  if (DosError error = Begin(FileOperation::Rename, "Rename " + NameIn(directory, from) + " " + NameIn(directory, to)))
    return MadeUp(error, real_.HostPathIn(directory, from));
  return End(real_.RenameIn(directory, from, to));
}

Outcome FaultyFiles::ExchangeIn(DirectoryHandle directory, std::string_view first, std::string_view second) {
  if (DosError error =
          Begin(FileOperation::Exchange, "Exchange " + NameIn(directory, first) + " " + NameIn(directory, second)))
    return MadeUp(error, real_.HostPathIn(directory, first));
  return End(real_.ExchangeIn(directory, first, second));
}

Outcome FaultyFiles::LinkIn(DirectoryHandle directory, std::string_view existing, std::string_view newName) {
  if (DosError error =
          Begin(FileOperation::Link, "Link " + NameIn(directory, existing) + " " + NameIn(directory, newName)))
    return MadeUp(error, real_.HostPathIn(directory, newName));
  return End(real_.LinkIn(directory, existing, newName));
}

Outcome FaultyFiles::CopyIn(DirectoryHandle directory, FileHandle from, std::string_view to) {
  if (DosError error = Begin(FileOperation::Copy, "Copy " + NameOf(from) + " " + NameIn(directory, to)))
    return MadeUp(error, real_.HostPathIn(directory, to));
  return End(real_.CopyIn(directory, from, to));
}

Outcome FaultyFiles::RelinkIn(DirectoryHandle directory, FileHandle file, std::string_view entry) {
  if (DosError error = Begin(FileOperation::Relink, "Relink " + NameOf(file) + " " + NameIn(directory, entry)))
    return MadeUp(error, real_.HostPathIn(directory, entry));
  return End(real_.RelinkIn(directory, file, entry));
}

Outcome FaultyFiles::FlushDirectory(DirectoryHandle directory) {
  if (DosError error = Begin(FileOperation::FlushDirectory, "FlushDirectory " + NameIn(directory, "")))
    return MadeUp(error, real_.HostPathIn(directory, ""));
  return End(real_.FlushDirectory(directory));
}

// It has no outcome to fail with; it can only be killed at.
void FaultyFiles::RemoveLeftoversIn(DirectoryHandle directory) {
  Begin(FileOperation::RemoveLeftovers, "RemoveLeftovers " + NameIn(directory, ""));
  real_.RemoveLeftoversIn(directory);
  End({});
}

Outcome FaultyFiles::HoldAgainstOpeners(FileHandle handle, bool& held) {
  held = false;
  if (DosError error = Begin(FileOperation::Hold, "Hold " + NameOf(handle)))
    return MadeUp(error, real_.HostPathOf(handle));
  return End(real_.HoldAgainstOpeners(handle, held));
}

Outcome FaultyFiles::HoldBroken(FileHandle handle, bool& broken) {
  broken = false;
  if (DosError error = Begin(FileOperation::CheckHold, "CheckHold " + NameOf(handle)))
    return MadeUp(error, real_.HostPathOf(handle));
  return End(real_.HoldBroken(handle, broken));
}

Outcome FaultyFiles::LookIn(DirectoryHandle directory, std::string_view entry, host::files::EntryKind& kind) {
  kind = host::files::EntryKind::Missing;
  if (DosError error = Begin(FileOperation::Look, "Look " + NameIn(directory, entry)))
    return MadeUp(error, real_.HostPathIn(directory, entry));
  return End(real_.LookIn(directory, entry, kind));
}

std::uint8_t FaultyFiles::MajorDosVersion() { return version_ ? *version_ : real_.MajorDosVersion(); }

}  // namespace testsupport
