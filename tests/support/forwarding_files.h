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

  explicit ForwardingFiles(FileService& real = host::files::PlatformFiles()) : real_(real) {}

  DosError Open(std::string_view name, std::uint8_t mode, FileHandle& handle) override {
    return real_.Open(name, mode, handle);
  }
  DosError Create(std::string_view name, FileHandle& handle) override { return real_.Create(name, handle); }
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
  DosError Delete(std::string_view name) override { return real_.Delete(name); }
  DosError Rename(std::string_view from, std::string_view to) override { return real_.Rename(from, to); }
  DosError Link(std::string_view existing, std::string_view name) override { return real_.Link(existing, name); }
  DosError Copy(std::string_view from, std::string_view to) override { return real_.Copy(from, to); }
  DosError CopyPermissions(FileHandle from, FileHandle to) override { return real_.CopyPermissions(from, to); }
  DosError FlushDirectoryOf(std::string_view name) override { return real_.FlushDirectoryOf(name); }
  std::uint8_t MajorDosVersion() override { return real_.MajorDosVersion(); }

 private:
  FileService& real_;
};

}  // namespace testsupport
