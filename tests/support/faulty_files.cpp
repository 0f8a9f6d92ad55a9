#include "support/faulty_files.h"

#include <signal.h>

#include <algorithm>

namespace testsupport {
namespace {

[[noreturn]] void KillProcess() {
  raise(SIGKILL);
  // SIGKILL cannot be caught or blocked; this only satisfies the compiler.
  for (;;) pause();
}

}  // namespace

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
  if (kill_ && !kill_->afterOperation && kill_->atCall == totalCalls_) KillProcess();
  for (const Failure& failure : failures_)
    if (failure.operation == operation && (failure.atCall == 0 || failure.atCall == call)) return failure.error;
  return DosOk;
}

DosError FaultyFiles::End(DosError outcome) {
  if (kill_ && kill_->afterOperation && kill_->atCall == totalCalls_) KillProcess();
  return outcome;
}

std::string FaultyFiles::NameOf(FileHandle handle) const {
  const auto found = names_.find(handle);
  return found != names_.end() ? found->second : "#" + std::to_string(handle);
}

void FaultyFiles::Opened(DosError outcome, FileHandle handle, std::string_view dosName) {
  if (outcome == DosOk) names_[handle] = dosName;
}

DosError FaultyFiles::Open(std::string_view dosName, std::uint8_t openMode, FileHandle& handle) {
  handle = NoFile;
  if (DosError error = Begin(FileOperation::Open, "Open " + std::string(dosName))) return error;
  const DosError outcome = real_.Open(dosName, openMode, handle);
  Opened(outcome, handle, dosName);
  return End(outcome);
}

DosError FaultyFiles::Create(std::string_view dosName, FileHandle& handle) {
  handle = NoFile;
  if (DosError error = Begin(FileOperation::Create, "Create " + std::string(dosName))) return error;
  const DosError outcome = real_.Create(dosName, handle);
  Opened(outcome, handle, dosName);
  return End(outcome);
}

DosError FaultyFiles::Read(FileHandle handle, void* buffer, std::size_t recordSize, std::size_t count,
                           std::size_t& moved) {
  moved = 0;
  if (DosError error = Begin(FileOperation::Read, "Read " + NameOf(handle))) return error;
  return End(real_.Read(handle, buffer, recordSize, count, moved));
}

DosError FaultyFiles::Write(FileHandle handle, const void* buffer, std::size_t recordSize, std::size_t count,
                            std::size_t& moved) {
  moved = 0;
  if (DosError error = Begin(FileOperation::Write, "Write " + NameOf(handle))) return error;
  const auto shortWrite = shortWrites_.find(Calls(FileOperation::Write));
  if (shortWrite != shortWrites_.end()) count = std::min(count, shortWrite->second);
  return End(real_.Write(handle, buffer, recordSize, count, moved));
}

DosError FaultyFiles::Flush(FileHandle handle) {
  if (DosError error = Begin(FileOperation::Flush, "Flush " + NameOf(handle))) return error;
  return End(real_.Flush(handle));
}

// A close that fails still gives the handle back, as the host's close
// does whatever it reports: a failed close must not leave a lock behind
// for the rest of the test to run into.
DosError FaultyFiles::Close(FileHandle handle) {
  const DosError error = Begin(FileOperation::Close, "Close " + NameOf(handle));
  const DosError outcome = real_.Close(handle);
  names_.erase(handle);
  return End(error != DosOk ? error : outcome);
}

DosError FaultyFiles::Delete(std::string_view dosName) {
  if (DosError error = Begin(FileOperation::Delete, "Delete " + std::string(dosName))) return error;
  return End(real_.Delete(dosName));
}

DosError FaultyFiles::Rename(std::string_view from, std::string_view to) {
  if (DosError error = Begin(FileOperation::Rename, "Rename " + std::string(from) + " " + std::string(to)))
    return error;
  return End(real_.Rename(from, to));
}

DosError FaultyFiles::Link(std::string_view existing, std::string_view newName) {
  if (DosError error = Begin(FileOperation::Link, "Link " + std::string(existing) + " " + std::string(newName)))
    return error;
  return End(real_.Link(existing, newName));
}

DosError FaultyFiles::Copy(std::string_view from, std::string_view to) {
  if (DosError error = Begin(FileOperation::Copy, "Copy " + std::string(from) + " " + std::string(to)))
    return error;
  return End(real_.Copy(from, to));
}

DosError FaultyFiles::CopyPermissions(FileHandle from, FileHandle to) {
  if (DosError error = Begin(FileOperation::CopyPermissions, "CopyPermissions " + NameOf(from) + " " + NameOf(to)))
    return error;
  return End(real_.CopyPermissions(from, to));
}

DosError FaultyFiles::FlushDirectoryOf(std::string_view dosName) {
  if (DosError error = Begin(FileOperation::FlushDirectory, "FlushDirectory " + std::string(dosName)))
    return error;
  return End(real_.FlushDirectoryOf(dosName));
}

std::uint8_t FaultyFiles::MajorDosVersion() { return version_ ? *version_ : real_.MajorDosVersion(); }

}  // namespace testsupport
