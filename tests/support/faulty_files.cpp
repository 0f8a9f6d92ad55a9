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

DosError FaultyFiles::MadeUp(DosError error, std::string file) {
  madeUp_ = host::files::FailureReason{std::move(file), host::files::DosErrorText(error)};
  return error;
}

DosError FaultyFiles::End(DosError outcome) {
  if (kill_ && kill_->afterOperation && kill_->atCall == totalCalls_) KillThisProcess();
  if (outcome != DosOk) madeUp_.reset();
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

void FaultyFiles::Opened(DosError outcome, FileHandle handle, std::string_view dosName) {
  if (outcome == DosOk) names_[handle] = dosName;
}

DosError FaultyFiles::Open(std::string_view dosName, std::uint8_t openMode, FileHandle& handle) {
  handle = NoFile;
  if (DosError error = Begin(FileOperation::Open, "Open " + std::string(dosName)))
    return MadeUp(error, std::string(dosName));
  const DosError outcome = real_.Open(dosName, openMode, handle);
  Opened(outcome, handle, dosName);
  return End(outcome);
}

DosError FaultyFiles::Read(FileHandle handle, void* buffer, std::size_t recordSize, std::size_t count,
                           std::size_t& moved) {
  moved = 0;
  if (DosError error = Begin(FileOperation::Read, "Read " + NameOf(handle)))
    return MadeUp(error, real_.HostPathOf(handle));
  return End(real_.Read(handle, buffer, recordSize, count, moved));
}

DosError FaultyFiles::Write(FileHandle handle, const void* buffer, std::size_t recordSize, std::size_t count,
                            std::size_t& moved) {
  moved = 0;
  if (DosError error = Begin(FileOperation::Write, "Write " + NameOf(handle)))
    return MadeUp(error, real_.HostPathOf(handle));
  const auto shortWrite = shortWrites_.find(Calls(FileOperation::Write));
  const bool cut = shortWrite != shortWrites_.end() && shortWrite->second < count;
  if (cut) count = shortWrite->second;
  const DosError outcome = End(real_.Write(handle, buffer, recordSize, count, moved));
  if (cut && outcome == DosOk) MadeUp(host::files::DosDiskWriteError, real_.HostPathOf(handle));
  return outcome;
}

DosError FaultyFiles::Flush(FileHandle handle) {
  if (DosError error = Begin(FileOperation::Flush, "Flush " + NameOf(handle)))
    return MadeUp(error, real_.HostPathOf(handle));
  return End(real_.Flush(handle));
}

// A close that fails still gives the handle back, as the host's close
// does whatever it reports: a failed close must not leave a lock behind
// for the rest of the test to run into.
DosError FaultyFiles::Close(FileHandle handle) {
  const DosError error = Begin(FileOperation::Close, "Close " + NameOf(handle));
  const std::string path = real_.HostPathOf(handle);
  const DosError outcome = End(real_.Close(handle));
  names_.erase(handle);
  return error != DosOk ? MadeUp(error, path) : outcome;
}

DosError FaultyFiles::CopyPermissions(FileHandle from, FileHandle to) {
  if (DosError error = Begin(FileOperation::CopyPermissions, "CopyPermissions " + NameOf(from) + " " + NameOf(to)))
    return MadeUp(error, real_.HostPathOf(to));
  return End(real_.CopyPermissions(from, to));
}

DosError FaultyFiles::OpenDirectoryOf(std::string_view dosName, DirectoryHandle& directory) {
  directory = NoDirectory;
  const std::string text(dosName.substr(0, dosName.size() - host::files::EntryOf(dosName).size()));
  if (DosError error = Begin(FileOperation::OpenDirectory, "OpenDirectory " + text))
    return MadeUp(error, std::string(dosName));
  const DosError outcome = real_.OpenDirectoryOf(dosName, directory);
  if (outcome == DosOk) directories_[directory] = text;
  return End(outcome);
}

DosError FaultyFiles::CloseDirectory(DirectoryHandle directory) {
  const DosError error = Begin(FileOperation::CloseDirectory, "CloseDirectory " + NameIn(directory, ""));
  const std::string path = real_.HostPathIn(directory, "");
  const DosError outcome = End(real_.CloseDirectory(directory));
  directories_.erase(directory);
  return error != DosOk ? MadeUp(error, path) : outcome;
}

DosError FaultyFiles::OpenIn(DirectoryHandle directory, std::string_view entry, std::uint8_t openMode,
                             FileHandle& handle) {
  handle = NoFile;
  const std::string name = NameIn(directory, entry);
  if (DosError error = Begin(FileOperation::Open, "Open " + name))
    return MadeUp(error, real_.HostPathIn(directory, entry));
  const DosError outcome = real_.OpenIn(directory, entry, openMode, handle);
  Opened(outcome, handle, name);
  return End(outcome);
}

DosError FaultyFiles::CreateIn(DirectoryHandle directory, std::string_view entry, FileHandle& handle) {
  handle = NoFile;
  const std::string name = NameIn(directory, entry);
  if (DosError error = Begin(FileOperation::Create, "Create " + name))
    return MadeUp(error, real_.HostPathIn(directory, entry));
  const DosError outcome = real_.CreateIn(directory, entry, handle);
  Opened(outcome, handle, name);
  return End(outcome);
}

DosError FaultyFiles::DeleteIn(DirectoryHandle directory, std::string_view entry) {
  if (DosError error = Begin(FileOperation::Delete, "Delete " + NameIn(directory, entry)))
    return MadeUp(error, real_.HostPathIn(directory, entry));
  return End(real_.DeleteIn(directory, entry));
}

DosError FaultyFiles::RenameIn(DirectoryHandle directory, std::string_view from, std::string_view to) {
  if (DosError error = Begin(FileOperation::Rename, "Rename " + NameIn(directory, from) + " " + NameIn(directory, to)))
    return MadeUp(error, real_.HostPathIn(directory, from));
  return End(real_.RenameIn(directory, from, to));
}

DosError FaultyFiles::ExchangeIn(DirectoryHandle directory, std::string_view first, std::string_view second) {
  if (DosError error =
          Begin(FileOperation::Exchange, "Exchange " + NameIn(directory, first) + " " + NameIn(directory, second)))
    return MadeUp(error, real_.HostPathIn(directory, first));
  return End(real_.ExchangeIn(directory, first, second));
}

DosError FaultyFiles::LinkIn(DirectoryHandle directory, std::string_view existing, std::string_view newName) {
  if (DosError error =
          Begin(FileOperation::Link, "Link " + NameIn(directory, existing) + " " + NameIn(directory, newName)))
    return MadeUp(error, real_.HostPathIn(directory, newName));
  return End(real_.LinkIn(directory, existing, newName));
}

DosError FaultyFiles::CopyIn(DirectoryHandle directory, FileHandle from, std::string_view to) {
  if (DosError error = Begin(FileOperation::Copy, "Copy " + NameOf(from) + " " + NameIn(directory, to)))
    return MadeUp(error, real_.HostPathIn(directory, to));
  return End(real_.CopyIn(directory, from, to));
}

DosError FaultyFiles::RelinkIn(DirectoryHandle directory, FileHandle file, std::string_view entry) {
  if (DosError error = Begin(FileOperation::Relink, "Relink " + NameOf(file) + " " + NameIn(directory, entry)))
    return MadeUp(error, real_.HostPathIn(directory, entry));
  return End(real_.RelinkIn(directory, file, entry));
}

DosError FaultyFiles::FlushDirectory(DirectoryHandle directory) {
  if (DosError error = Begin(FileOperation::FlushDirectory, "FlushDirectory " + NameIn(directory, "")))
    return MadeUp(error, real_.HostPathIn(directory, ""));
  return End(real_.FlushDirectory(directory));
}

// It has no outcome to fail with; it can only be killed at.
void FaultyFiles::RemoveLeftoversIn(DirectoryHandle directory) {
  Begin(FileOperation::RemoveLeftovers, "RemoveLeftovers " + NameIn(directory, ""));
  real_.RemoveLeftoversIn(directory);
  End(DosOk);
}

DosError FaultyFiles::HoldAgainstOpeners(FileHandle handle, bool& held) {
  held = false;
  if (DosError error = Begin(FileOperation::Hold, "Hold " + NameOf(handle)))
    return MadeUp(error, real_.HostPathOf(handle));
  const DosError outcome = End(real_.HoldAgainstOpeners(handle, held));
  // A hold by the open mode alone says why in the real service's reason.
  if (!held) madeUp_.reset();
  return outcome;
}

DosError FaultyFiles::HoldBroken(FileHandle handle, bool& broken) {
  broken = false;
  if (DosError error = Begin(FileOperation::CheckHold, "CheckHold " + NameOf(handle)))
    return MadeUp(error, real_.HostPathOf(handle));
  return End(real_.HoldBroken(handle, broken));
}

DosError FaultyFiles::LookIn(DirectoryHandle directory, std::string_view entry, host::files::EntryKind& kind) {
  kind = host::files::EntryKind::Missing;
  if (DosError error = Begin(FileOperation::Look, "Look " + NameIn(directory, entry)))
    return MadeUp(error, real_.HostPathIn(directory, entry));
  return End(real_.LookIn(directory, entry, kind));
}

host::files::FailureReason FaultyFiles::LastFailure() const { return madeUp_ ? *madeUp_ : real_.LastFailure(); }

std::uint8_t FaultyFiles::MajorDosVersion() { return version_ ? *version_ : real_.MajorDosVersion(); }

}  // namespace testsupport
