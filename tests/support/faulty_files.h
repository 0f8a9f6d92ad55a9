#pragma once
// The fault-injecting twin of the file services, for tests: it passes
// every call to another service and, where a test asks, makes a chosen
// call fail, stops a write short as a full disk does, or kills the process
// at a chosen call to show what a crash there leaves on the disk.
//
// A call is chosen by its operation and the entry it works on (the file
// whose name its failure gives: the target of a copy or a link, the file
// a rename moves), so that a change in the order of other calls does not
// move the fault to another file. An entry is the last part of the file's
// DOS name, matched without regard to case; TheDirectory stands for a
// directory's own operations.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include "host/files/file_service.h"
#include "host/runtime/installed.h"
#include "support/forwarding_files.h"

namespace testsupport {

using host::files::DosError;
using host::files::DosOk;
using host::files::FileHandle;
using host::files::FileService;
using host::files::NoFile;
using host::files::Outcome;

using host::files::DirectoryHandle;
using host::files::NoDirectory;

// The entry of an open, close or flush of a directory, and of the removal
// of its leftovers.
inline constexpr std::string_view TheDirectory = "";

// The file service a test puts in force for a scope, a twin or the real one.
using InstalledFiles = host::runtime::Installed<FileService>;

// One call as the twin saw it, failed ones included.
struct SeenCall {
  FileOperation operation;
  std::string entry;  // the entry it works on, as a fault chooses it
  int nth;            // how many calls of the operation on the entry, this one included
  // The operation and its names ("Open C:\HOST\USER.LST", "Rename
  // C:\HOST\USER.LST C:\HOST\USER.BAK"). An entry is named with its
  // directory's text, as the name that opened the directory gives it
  // ("OpenDirectory C:\HOST\" for C:\HOST\USER.LST). A call on a handle
  // names the file the handle was opened for ("Close C:\HOST\USER.LST"),
  // or "#N" for a handle this twin never gave.
  std::string line;
};

class FaultyFiles final : public ForwardingFiles {
 public:
  explicit FaultyFiles(FileService& real = host::files::PlatformFiles()) : ForwardingFiles(real) {}

  // The nth call from now of the operation on the entry (1 = the next)
  // fails with the error and does nothing. A close is the exception: it
  // fails and still gives the handle back (and with it the lock), as the
  // host's own close does.
  void Fail(FileOperation operation, std::string_view entry, DosError error, int nth = 1);
  // Every call of the operation from now on fails with the error (until
  // Clear).
  void FailEvery(FileOperation operation, DosError error);
  // The nth write to the entry from now moves at most `records` whole
  // records, with no error (a full disk, which the outcome gives as the
  // reason).
  void ShortWrite(std::string_view entry, int nth, std::size_t records);
  // The nth call of the operation on the entry from now runs the action
  // first, then goes on as it would have: a moment at which another
  // process can act.
  void RunBefore(FileOperation operation, std::string_view entry, int nth, std::function<void()> action);
  // The nth file operation from now, of any kind, kills the process
  // (KillThisProcess), before it runs (afterOperation false) or right
  // after it (true). The crash tests kill at every call in turn.
  void KillAtCall(int nth, bool afterOperation = false);
  // The same with the signal raised in place of the kill (SIGTERM, say):
  // the process then goes on as far as the signal lets it.
  void RaiseAtCall(int nth, bool afterOperation, int signal);
  void SetMajorDosVersion(std::uint8_t version) { version_ = version; }
  // Takes back every fault, the kill, the actions and the version; the
  // counts and the log go on.
  void Clear();

  // Calls so far, failed ones included.
  int Calls(FileOperation operation) const;
  int TotalCalls() const { return static_cast<int>(seen_.size()); }
  const std::vector<SeenCall>& Seen() const { return seen_; }
  // The lines of Seen().
  const std::vector<std::string>& Log() const { return log_; }

  std::uint8_t MajorDosVersion() override { return version_ ? *version_ : ForwardingFiles::MajorDosVersion(); }

 protected:
  Outcome Pass(const FileCall& call, const RealCall& real) override;

 private:
  // A call of an operation on an entry; every call of it where nth is 0.
  using Choice = std::tuple<FileOperation, std::string, int>;

  // Notes the call; the error it is to fail with, or DosOk.
  DosError Begin(const FileCall& call);
  bool Chosen(const Choice& choice) const;
  // A failure the twin made up, on the file as the real service names it
  // (a name opened by its DOS name keeps that name), its reason the DOS
  // error's text.
  Outcome MadeUp(const FileCall& call, DosError error) const;
  Outcome Made(const FileCall& call, const RealCall& real);
  void Opened(const FileCall& call, const Outcome& outcome);

  std::string NameOf(const CallName& name, DirectoryHandle directory) const;
  std::string EntryOf(const CallName& name) const;
  std::string FailureFileOf(const CallName& name, DirectoryHandle directory) const;

  std::vector<std::pair<Choice, DosError>> failures_;
  std::map<Choice, std::size_t> shortWrites_;
  std::map<Choice, std::function<void()>> actions_;
  // The end that a test chose for the process at one call.
  struct Kill {
    int call;             // the total call number
    bool afterOperation;  // right after it, not before it
    int signal;           // raised there; 0 for the kill
  };
  // Ends the process, or raises the signal, where the kill is due now.
  void KillIfDue(bool afterOperation) const;

  std::optional<Kill> kill_;
  std::optional<std::uint8_t> version_;
  std::vector<SeenCall> seen_;
  std::vector<std::string> log_;
  std::map<std::pair<FileOperation, std::string>, int> counts_;
  std::map<FileHandle, std::string> names_;
  std::map<DirectoryHandle, std::string> directories_;
};

}  // namespace testsupport
