#pragma once
// A file service that passes every call on to another one: the base of
// the services of tests and benchmarks that watch or guard some calls,
// which override only those.

#include "host/files/file_service.h"

namespace testsupport {

class ForwardingFiles : public host::files::FileService {
 public:
  using DosError = host::files::DosError;
  using FileHandle = host::files::FileHandle;
  using DirectoryHandle = host::files::DirectoryHandle;

  explicit ForwardingFiles(FileService& real = host::files::PlatformFiles()) : real_(real) {}

  DosError Open(std::string_view name, std::uint8_t mode, FileHandle& handle) override {
    return real_.Open(name, mode, handle);
  }
  DosError Read(FileHandle handle, void* buffer, std::size_t size, std::size_t count,
                std::size_t& moved) override {
    return real_.Read(handle, buffer, size, count, moved);
  }
  DosError Write(FileHandle handle, const void* buffer, std::size_t size, std::size_t count,
                 std::size_t& moved) override {
    return real_.Write(handle, buffer, size, count, moved);
  }
  DosError Flush(FileHandle handle) override { return real_.Flush(handle); }
  DosError Close(FileHandle handle) override { return real_.Close(handle); }
  DosError CopyPermissions(FileHandle from, FileHandle to) override { return real_.CopyPermissions(from, to); }
  DosError OpenDirectoryOf(std::string_view name, DirectoryHandle& directory) override {
    return real_.OpenDirectoryOf(name, directory);
  }
  DosError CloseDirectory(DirectoryHandle directory) override { return real_.CloseDirectory(directory); }
  DosError OpenIn(DirectoryHandle directory, std::string_view entry, std::uint8_t mode, FileHandle& handle) override {
    return real_.OpenIn(directory, entry, mode, handle);
  }
  DosError CreateIn(DirectoryHandle directory, std::string_view entry, FileHandle& handle) override {
    return real_.CreateIn(directory, entry, handle);
  }
  DosError DeleteIn(DirectoryHandle directory, std::string_view entry) override {
    return real_.DeleteIn(directory, entry);
  }
  DosError RenameIn(DirectoryHandle directory, std::string_view from, std::string_view to) override {
    return real_.RenameIn(directory, from, to);
  }
  DosError ExchangeIn(DirectoryHandle directory, std::string_view first, std::string_view second) override {
    return real_.ExchangeIn(directory, first, second);
  }
  DosError LinkIn(DirectoryHandle directory, std::string_view existing, std::string_view name) override {
    return real_.LinkIn(directory, existing, name);
  }
  DosError CopyIn(DirectoryHandle directory, FileHandle from, std::string_view to) override {
    return real_.CopyIn(directory, from, to);
  }
  DosError RelinkIn(DirectoryHandle directory, FileHandle file, std::string_view entry) override {
    return real_.RelinkIn(directory, file, entry);
  }
  DosError FlushDirectory(DirectoryHandle directory) override { return real_.FlushDirectory(directory); }
  void RemoveLeftoversIn(DirectoryHandle directory) override { real_.RemoveLeftoversIn(directory); }
  DosError HoldAgainstOpeners(FileHandle handle, bool& held) override {
    return real_.HoldAgainstOpeners(handle, held);
  }
  DosError HoldBroken(FileHandle handle, bool& broken) override { return real_.HoldBroken(handle, broken); }
  DosError LookIn(DirectoryHandle directory, std::string_view entry, host::files::EntryKind& kind) override {
    return real_.LookIn(directory, entry, kind);
  }
  host::files::FailureReason LastFailure() const override { return real_.LastFailure(); }
  std::string HostPathOf(FileHandle handle) const override { return real_.HostPathOf(handle); }
  std::string HostPathIn(DirectoryHandle directory, std::string_view entry) const override {
    return real_.HostPathIn(directory, entry);
  }
  std::uint8_t MajorDosVersion() override { return real_.MajorDosVersion(); }

 private:
  FileService& real_;
};

}  // namespace testsupport
