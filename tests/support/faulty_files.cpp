#include "support/faulty_files.h"

#include <algorithm>
#include <csignal>

#include "host/files/dos_names.h"
#include "support/child_process.h"

namespace testsupport {
namespace {

std::string Folded(std::string_view text) {
  std::string folded(text);
  for (char& c : folded)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return folded;
}

// The text of a directory's DOS name before its entry ("C:\HOST\" for
// C:\HOST\USER.LST).
std::string_view DirectoryText(std::string_view dosName) {
  return dosName.substr(0, dosName.size() - host::files::EntryOf(dosName).size());
}

const char* OperationName(FileOperation operation) {
  static const char* const names[] = {"Open",   "Read",     "Write",  "Flush",          "Close",
                                      "CopyPermissions",    "OpenDirectory",    "CloseDirectory",
                                      "Create", "Delete",   "Rename", "Exchange",       "Link",
                                      "Copy",   "Relink",   "FlushDirectory",   "Confine",  "RemoveLeftovers",
                                      "Hold",   "CheckHold", "Look",            "CheckName",
                                      "CreateProvisional", "ForeseePermissions", "ForeseeChange", "Replace",
                                      "CheckDirectoryHold", "Stamp", "NoteExchange", "EndExchangeNote",
                                      "CheckPutAside", "ForeseeRoom", "Digest", "ForeseeNote"};
  return names[static_cast<int>(operation)];
}

}  // namespace

void FaultyFiles::Fail(FileOperation operation, std::string_view entry, DosError error, int nth) {
  const std::string folded = Folded(entry);
  failures_.push_back({{operation, folded, counts_[{operation, folded}] + nth}, error});
}

void FaultyFiles::FailEvery(FileOperation operation, DosError error) { failures_.push_back({{operation, "", 0}, error}); }

void FaultyFiles::ShortWrite(std::string_view entry, int nth, std::size_t records) {
  const std::string folded = Folded(entry);
  shortWrites_[{FileOperation::Write, folded, counts_[{FileOperation::Write, folded}] + nth}] = records;
}

void FaultyFiles::RunBefore(FileOperation operation, std::string_view entry, int nth, std::function<void()> action) {
  const std::string folded = Folded(entry);
  actions_[{operation, folded, counts_[{operation, folded}] + nth}] = std::move(action);
}

void FaultyFiles::KillAtCall(int nth, bool afterOperation) { kill_ = Kill{TotalCalls() + nth, afterOperation, 0}; }

void FaultyFiles::RaiseAtCall(int nth, bool afterOperation, int signal) {
  kill_ = Kill{TotalCalls() + nth, afterOperation, signal};
}

void FaultyFiles::KillIfDue(bool afterOperation) const {
  if (!kill_ || kill_->afterOperation != afterOperation || kill_->call != TotalCalls()) return;
  if (kill_->signal == 0) KillThisProcess();
  std::raise(kill_->signal);
}

void FaultyFiles::Clear() {
  failures_.clear();
  actions_.clear();
  shortWrites_.clear();
  kill_.reset();
  version_.reset();
}

int FaultyFiles::Calls(FileOperation operation) const {
  return static_cast<int>(
      std::count_if(seen_.begin(), seen_.end(), [operation](const SeenCall& call) { return call.operation == operation; }));
}

std::string FaultyFiles::NameOf(const CallName& name, DirectoryHandle directory) const {
  if (name.kind == CallName::DosName) return std::string(name.text);
  if (name.kind == CallName::DirectoryOfName) return std::string(DirectoryText(name.text));
  if (name.kind == CallName::OpenFile) {
    const auto found = names_.find(name.file);
    return found != names_.end() ? found->second : "#" + std::to_string(name.file);
  }
  const auto found = directories_.find(directory);
  return (found != directories_.end() ? found->second : "#" + std::to_string(directory) + "\\") + std::string(name.text);
}

std::string FaultyFiles::EntryOf(const CallName& name) const {
  if (name.kind == CallName::DirectoryOfName) return "";
  if (name.kind == CallName::Entry) return Folded(name.text);
  return Folded(host::files::EntryOf(NameOf(name, NoDirectory)));
}

std::string FaultyFiles::FailureFileOf(const CallName& name, DirectoryHandle directory) const {
  if (name.kind == CallName::DosName || name.kind == CallName::DirectoryOfName) return std::string(name.text);
  if (name.kind == CallName::OpenFile) return ForwardingFiles::HostPathOf(name.file);
  return ForwardingFiles::HostPathIn(directory, name.text);
}

bool FaultyFiles::Chosen(const Choice& choice) const {
  const SeenCall& call = seen_.back();
  const auto& [operation, entry, nth] = choice;
  return operation == call.operation && (nth == 0 || (entry == call.entry && nth == call.nth));
}

DosError FaultyFiles::Begin(const FileCall& call) {
  std::string line = OperationName(call.operation);
  for (int i = 0; i < call.count; ++i) line += " " + NameOf(call.names[i], call.directory);
  const std::string entry = EntryOf(call.Subject());
  seen_.push_back({call.operation, entry, ++counts_[{call.operation, entry}], line});
  log_.push_back(line);
  const auto action = actions_.find({call.operation, entry, seen_.back().nth});
  if (action != actions_.end()) action->second();
  KillIfDue(false);
  for (const auto& [choice, error] : failures_)
    if (Chosen(choice)) return error;
  return DosOk;
}

Outcome FaultyFiles::MadeUp(const FileCall& call, DosError error) const {
  return {error, FailureFileOf(call.Subject(), call.directory), host::files::DosErrorText(error)};
}

// The real call, cut short where the test asked, and a kill that waited
// for it.
Outcome FaultyFiles::Made(const FileCall& call, const RealCall& real) {
  const auto shortWrite = shortWrites_.find({call.operation, seen_.back().entry, seen_.back().nth});
  const bool cut = shortWrite != shortWrites_.end() && call.records != nullptr && shortWrite->second < *call.records;
  if (cut) *call.records = shortWrite->second;
  Outcome outcome = real();
  KillIfDue(true);
  if (cut && !outcome) outcome.why = MadeUp(call, host::files::DosDiskWriteError).why;
  return outcome;
}

void FaultyFiles::Opened(const FileCall& call, const Outcome& outcome) {
  const CallName& name = call.Subject();
  if (call.operation == FileOperation::Close) names_.erase(name.file);
  if (call.operation == FileOperation::CloseDirectory) directories_.erase(call.directory);
  if (outcome) return;
  if (call.opened != nullptr) names_[*call.opened] = NameOf(name, call.directory);
  if (call.openedDirectory != nullptr) directories_[*call.openedDirectory] = NameOf(name, call.directory);
}

// A close that fails still gives the handle back, as the host's close
// does whatever it reports: a failed close must not leave a lock behind
// for the rest of the test to run into.
Outcome FaultyFiles::Pass(const FileCall& call, const RealCall& real) {
  const DosError error = Begin(call);
  const bool closes = call.operation == FileOperation::Close || call.operation == FileOperation::CloseDirectory;
  if (error != DosOk && !closes) return MadeUp(call, error);
  const Outcome failed = error != DosOk && closes ? MadeUp(call, error) : Outcome{};
  const Outcome outcome = Made(call, real);
  Opened(call, outcome);
  return failed ? failed : outcome;
}

}  // namespace testsupport
