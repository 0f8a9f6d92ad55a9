// Fuzzes the read of STATUS.DAT: a file of any length and bytes. The read
// must not crash; it loads the record exactly where the file holds one
// whole, byte for byte, and reports a short file for what it is
// otherwise; the directory texts read from a loaded record are the
// length-prefixed bytes at their offsets; the file itself is never
// changed.

#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>
#include <string_view>

#include "console/pstring.h"
#include "hostconfig/status_file.h"
#include "support/temp_dir.h"

namespace {

namespace fs = std::filesystem;

[[noreturn]] void Fail(const std::string& what) {
  std::fprintf(stderr, "STATUS.DAT fuzz: %s\n", what.c_str());
  __builtin_trap();
}

std::string sandbox;

// The length-prefixed text at the offset, as the record's layout has it.
std::string PrefixedText(std::string_view record, std::size_t offset) {
  const std::size_t length = static_cast<std::uint8_t>(record[offset]);
  return std::string(record.substr(offset + 1, length));
}

void CheckLoaded(std::string_view file) {
  const std::string_view record = file.substr(0, hostconfig::StatusRecordSize);
  const auto& loaded = hostconfig::LoadedStatusRecord.bytes;
  const auto differs = std::mismatch(loaded.begin(), loaded.end(), record.begin(), [](std::uint8_t a, char b) {
    return a == static_cast<std::uint8_t>(b);
  });
  if (differs.first != loaded.end())
    Fail("the record loaded is not the file's first: at offset " + std::to_string(differs.first - loaded.begin()) +
         " it holds " + std::to_string(*differs.first) + ", the file " +
         std::to_string(static_cast<std::uint8_t>(*differs.second)));
  if (hostconfig::UserFileDirectory(hostconfig::LoadedStatusRecord).Str() !=
      PrefixedText(record, hostconfig::UserFileDirectoryOffset))
    Fail("the user file directory is not the text at its offset");
  if (hostconfig::AlternateUserFileDirectory(hostconfig::LoadedStatusRecord).Str() !=
      PrefixedText(record, hostconfig::AlternateUserFileDirectoryOffset))
    Fail("the alternate directory is not the text at its offset");
  if (hostconfig::AlternateDirectoryFlag(hostconfig::LoadedStatusRecord) !=
      static_cast<std::uint8_t>(record[hostconfig::AlternateDirectoryFlagOffset]))
    Fail("the flag is not the byte at its offset");
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  unsetenv("VEXTINT_DRIVE_C");
  sandbox = (fs::temp_directory_path() / "vextint-fuzz.XXXXXX").string();
  if (mkdtemp(sandbox.data()) == nullptr) Fail("no sandbox");
  setenv("VEXTINT_DRIVE_C", sandbox.c_str(), 1);
  std::atexit([] {
    std::error_code error;
    fs::remove_all(sandbox, error);
  });
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string file(reinterpret_cast<const char*>(data), size);
  const std::string path = sandbox + "/STATUS.DAT";
  testsupport::WriteFile(path, file);

  std::string hostPath;
  const auto reports = hostconfig::ReadStatusRecord("C:", hostPath);
  if (hostPath != path) Fail("read " + hostPath + ", not " + path);
  if (size >= hostconfig::StatusRecordSize) {
    if (!reports.empty()) Fail("a whole record was refused: " + reports.front().why);
    CheckLoaded(file);
  } else {
    const std::string shorter =
        path + ": shorter than its first record of " + std::to_string(hostconfig::StatusRecordSize) + " bytes";
    if (reports.size() != 1 || reports.front().message.Str() != "Unable to read STATUS.DAT!" ||
        reports.front().why != shorter)
      Fail("a short file was not reported as short");
  }
  if (hostconfig::OpenMode != hostconfig::ShareCompatible) Fail("the open mode was left changed");
  if (testsupport::ReadFile(path) != file) Fail("STATUS.DAT changed");
  return 0;
}
