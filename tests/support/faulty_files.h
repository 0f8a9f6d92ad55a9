#pragma once
// The fault-injecting twin of the file services, for tests: it passes
// every call to another service and, where a test asks, makes a chosen
// call fail, stops a write short as a full disk does, or kills the process
// at a chosen call to show what a crash there leaves on the disk.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <utility>
#include <string>
#include <vector>

#include "host/files/file_service.h"
#include "host/runtime/installed.h"

namespace testsupport {

using host::files::DosError;
using host::files::DosOk;
using host::files::Outcome;
using host::files::FileHandle;
using host::files::FileService;
using host::files::NoFile;

using host::files::DirectoryHandle;
using host::files::NoDirectory;

// Open is an open by name or in a directory; every other operation in a
// directory goes by its own name without "In".
enum class FileOperation {
  Open, Read, Write, Flush, Close, CopyPermissions, OpenDirectory, CloseDirectory, Create, Delete,
  Rename, Exchange, Link, Copy, Relink, FlushDirectory, RemoveLeftovers, Hold, CheckHold, Look
};

// The file service a test puts in force for a scope, a twin or the real one.
using InstalledFiles = host::runtime::Installed<FileService>;

class FaultyFiles final : public FileService {
 public:
  explicit FaultyFiles(FileService& real = host::files::PlatformFiles()) : real_(real) {}

  // The nth call of the operation from now on (1 = the next) fails with
  // the error and does nothing. A Close is the exception: it fails and
  // still gives the handle back (and with it the lock), as the host's own
  // close does.
  void FailCall(FileOperation operation, int nth, DosError error);
  // Every call of the operation from now on fails with the error (until
  // Clear).
  void FailAlways(FileOperation operation, DosError error);
  // The nth Write from now moves at most `records` whole records, with no
  // error (a full disk, which the outcome gives as the reason).
  void ShortWrite(int nth, std::size_t records);
  // The nth file operation from now, of any kind, kills the process
  // (KillThisProcess), before it runs (afterOperation false) or right
  // after it (true).
  void KillAtCall(int nth, bool afterOperation = false);
  // The nth call of the operation from now runs the action first, then
  // goes on as it would have: a moment at which another process can act.
  void RunBeforeCall(FileOperation operation, int nth, std::function<void()> action);
  void SetMajorDosVersion(std::uint8_t version) { version_ = version; }
  // Takes back every fault, the kill, the actions and the version; the counts and the
  // log go on.
  void Clear();

  // Calls so far, failed ones included.
  int Calls(FileOperation operation) const;
  int TotalCalls() const { return totalCalls_; }
  // One line a call, failed ones included: the operation and its names
  // ("Open C:\HOST\USER.LST", "Rename C:\HOST\USER.LST C:\HOST\USER.BAK").
  // An entry is named with its directory's text, as the name that opened
  // the directory gives it ("OpenDirectory C:\HOST\" for
  // C:\HOST\USER.LST). A call on a handle names the file the handle was
  // opened for ("Close C:\HOST\USER.LST"), or "#N" for a handle this twin
  // never gave.
  const std::vector<std::string>& Log() const { return log_; }

  Outcome Open(std::string_view dosName, std::uint8_t openMode, FileHandle& handle) override;
  Outcome Read(FileHandle handle, void* buffer, std::size_t recordSize, std::size_t count,
                std::size_t& moved) override;
  Outcome Write(FileHandle handle, const void* buffer, std::size_t recordSize, std::size_t count,
                 std::size_t& moved) override;
  Outcome Flush(FileHandle handle) override;
  Outcome Close(FileHandle handle) override;
  Outcome CopyPermissions(FileHandle from, FileHandle to) override;
  Outcome OpenDirectoryOf(std::string_view dosName, DirectoryHandle& directory) override;
  Outcome CloseDirectory(DirectoryHandle directory) override;
  Outcome OpenIn(DirectoryHandle directory, std::string_view entry, std::uint8_t openMode,
                  FileHandle& handle) override;
  Outcome CreateIn(DirectoryHandle directory, std::string_view entry, FileHandle& handle) override;
  Outcome DeleteIn(DirectoryHandle directory, std::string_view entry) override;
  Outcome RenameIn(DirectoryHandle directory, std::string_view from, std::string_view to) override;
  Outcome ExchangeIn(DirectoryHandle directory, std::string_view first, std::string_view second) override;
  Outcome LinkIn(DirectoryHandle directory, std::string_view existing, std::string_view newName) override;
  Outcome CopyIn(DirectoryHandle directory, FileHandle from, std::string_view to) override;
  Outcome RelinkIn(DirectoryHandle directory, FileHandle file, std::string_view entry) override;
  Outcome FlushDirectory(DirectoryHandle directory) override;
  void RemoveLeftoversIn(DirectoryHandle directory) override;
  Outcome HoldAgainstOpeners(FileHandle handle, bool& held) override;
  Outcome HoldBroken(FileHandle handle, bool& broken) override;
  Outcome LookIn(DirectoryHandle directory, std::string_view entry, host::files::EntryKind& kind) override;
  std::string HostPathOf(FileHandle handle) const override { return real_.HostPathOf(handle); }
  std::string HostPathIn(DirectoryHandle directory, std::string_view entry) const override {
    return real_.HostPathIn(directory, entry);
  }
  std::uint8_t MajorDosVersion() override;

 private:
  struct Failure {
    FileOperation operation;
    int atCall;  // the operation's own call number; 0 for every call
    DosError error;
  };
  struct Kill {
    int atCall;  // the total call number
    bool afterOperation;
  };

  // Counts and logs the call; the error it is to fail with, or DosOk.
  DosError Begin(FileOperation operation, std::string line);
  // The failure Begin made up, on the file as the real service names it
  // (a name opened by its DOS name keeps that name), its reason the DOS
  // error's text.
  static Outcome MadeUp(DosError error, std::string file);
  // The real call's outcome, after a kill that waited for it.
  Outcome End(Outcome outcome);
  std::string NameOf(FileHandle handle) const;
  // The entry with its directory's text.
  std::string NameIn(DirectoryHandle directory, std::string_view entry) const;
  void Opened(const Outcome& outcome, FileHandle handle, std::string_view dosName);

  FileService& real_;
  std::vector<Failure> failures_;
  std::map<int, std::size_t> shortWrites_;  // Write call number -> records
  std::optional<Kill> kill_;
  std::map<std::pair<FileOperation, int>, std::function<void()>> actions_;
  std::optional<std::uint8_t> version_;
  std::map<FileOperation, int> calls_;
  int totalCalls_ = 0;
  std::vector<std::string> log_;
  std::map<FileHandle, std::string> names_;
  std::map<DirectoryHandle, std::string> directories_;
};

}  // namespace testsupport
