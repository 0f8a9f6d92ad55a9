#pragma once
// A file service that passes every call on to another one: the base of
// the services of tests and benchmarks that watch or guard some calls,
// which override only those.

#include "host/files/file_service.h"

namespace testsupport {

class ForwardingFiles : public host::files::FileService {
 public:
  using Outcome = host::files::Outcome;
  using FileHandle = host::files::FileHandle;
  using DirectoryHandle = host::files::DirectoryHandle;

  explicit ForwardingFiles(FileService& real = host::files::PlatformFiles()) : real_(real) {}

  Outcome Open(std::string_view name, std::uint8_t mode, FileHandle& handle) override {
    return real_.Open(name, mode, handle);
  }
  Outcome Read(FileHandle handle, void* buffer, std::size_t size, std::size_t count,
                std::size_t& moved) override {
    return real_.Read(handle, buffer, size, count, moved);
  }
  Outcome Write(FileHandle handle, const void* buffer, std::size_t size, std::size_t count,
                 std::size_t& moved) override {
    return real_.Write(handle, buffer, size, count, moved);
  }
  Outcome Flush(FileHandle handle) override { return real_.Flush(handle); }
  Outcome Close(FileHandle handle) override { return real_.Close(handle); }
  Outcome CopyPermissions(FileHandle from, FileHandle to) override { return real_.CopyPermissions(from, to); }
  Outcome OpenDirectoryOf(std::string_view name, DirectoryHandle& directory) override {
    return real_.OpenDirectoryOf(name, directory);
  }
  Outcome CloseDirectory(DirectoryHandle directory) override { return real_.CloseDirectory(directory); }
  Outcome OpenIn(DirectoryHandle directory, std::string_view entry, std::uint8_t mode, FileHandle& handle) override {
    return real_.OpenIn(directory, entry, mode, handle);
  }
  Outcome CreateIn(DirectoryHandle directory, std::string_view entry, FileHandle& handle) override {
    return real_.CreateIn(directory, entry, handle);
  }
  Outcome DeleteIn(DirectoryHandle directory, std::string_view entry) override {
    return real_.DeleteIn(directory, entry);
  }
  Outcome RenameIn(DirectoryHandle directory, std::string_view from, std::string_view to) override {
    return real_.RenameIn(directory, from, to);
  }
  Outcome ExchangeIn(DirectoryHandle directory, std::string_view first, std::string_view second) override {
    return real_.ExchangeIn(directory, first, second);
  }
  Outcome LinkIn(DirectoryHandle directory, std::string_view existing, std::string_view name) override {
    return real_.LinkIn(directory, existing, name);
  }
  Outcome CopyIn(DirectoryHandle directory, FileHandle from, std::string_view to) override {
    return real_.CopyIn(directory, from, to);
  }
  Outcome RelinkIn(DirectoryHandle directory, FileHandle file, std::string_view entry) override {
    return real_.RelinkIn(directory, file, entry);
  }
  Outcome FlushDirectory(DirectoryHandle directory) override { return real_.FlushDirectory(directory); }
  void RemoveLeftoversIn(DirectoryHandle directory) override { real_.RemoveLeftoversIn(directory); }
  Outcome HoldAgainstOpeners(FileHandle handle, bool& held) override {
    return real_.HoldAgainstOpeners(handle, held);
  }
  Outcome HoldBroken(FileHandle handle, bool& broken) override { return real_.HoldBroken(handle, broken); }
  Outcome LookIn(DirectoryHandle directory, std::string_view entry, host::files::EntryKind& kind) override {
    return real_.LookIn(directory, entry, kind);
  }
  std::string HostPathOf(FileHandle handle) const override { return real_.HostPathOf(handle); }
  std::string HostPathIn(DirectoryHandle directory, std::string_view entry) const override {
    return real_.HostPathIn(directory, entry);
  }
  std::uint8_t MajorDosVersion() override { return real_.MajorDosVersion(); }

 private:
  FileService& real_;
};

}  // namespace testsupport
