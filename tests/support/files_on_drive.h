#pragma once
// The fixture of the file layer's own tests: the platform's file service,
// with drive C: on a temporary directory of the test's own and drive Q:
// mapped nowhere, and the open modes that the tests ask for.

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <map>
#include <string>

#include "host/files/file_service.h"
#include "support/printed_outcome.h"
#include "support/temp_dir.h"

namespace testsupport {

constexpr std::uint8_t ReadDenyNone = 0x40;
constexpr std::uint8_t ReadDenyWrite = 0x20;
constexpr std::uint8_t WriteDenyAll = 0x11;
constexpr std::uint8_t WriteDenyNone = 0x41;
constexpr std::uint8_t ReadWriteCompatible = 0x02;

class FilesOnDriveC : public ::testing::Test {
 protected:
  ~FilesOnDriveC() override {
    for (const auto& [name, directory] : directories_) files_.CloseDirectory(directory);
  }

  // The directory of the DOS name, opened once for the test.
  host::files::DirectoryHandle DirectoryOf(const std::string& dosName) {
    const auto open = directories_.find(dosName);
    if (open != directories_.end()) return open->second;
    host::files::DirectoryHandle directory = host::files::NoDirectory;
    if (files_.OpenDirectoryOf(dosName, directory) != host::files::DosOk)
      ADD_FAILURE() << "cannot open the directory of " << dosName;
    directories_[dosName] = directory;
    return directory;
  }
  host::files::DirectoryHandle Root() { return DirectoryOf("C:\\USER.LST"); }

  // An open by name that is to fail: its outcome, and no handle given.
  host::files::Outcome FailedOpen(const std::string& dosName, std::uint8_t mode) {
    host::files::FileHandle handle = 42;
    const host::files::Outcome outcome = files_.Open(dosName, mode, handle);
    EXPECT_EQ(handle, host::files::NoFile);
    return outcome;
  }

  // A path under the test's directory as this machine names it; "" for
  // the directory itself.
  std::string HostPath(const std::string& relative) const {
    return relative.empty() ? dir_.Path().string() : dir_ / relative;
  }

  host::files::FileService& files_ = host::files::PlatformFiles();
  TempDir dir_;
  DriveSetting c_{'C', dir_.Path().string()};
  DriveSetting unmapped_{'Q', ""};

 private:
  std::map<std::string, host::files::DirectoryHandle> directories_;
};

}  // namespace testsupport
