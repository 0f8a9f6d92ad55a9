#pragma once
// The fixture of the colour pass's tests on real files: drive X: on a
// temporary directory of the test's own, and host directories under it
// that hold a user file, a fragment after its records, and the backup of
// an earlier run.

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "support/temp_dir.h"
#include "support/user_files.h"

namespace testsupport {

class HostDriveTest : public ::testing::Test {
 protected:
  // The host directory NAME, as X:\NAME\ leads to it.
  std::string MakeHost(const std::string& name) {
    const std::string dir = dir_ / name;
    WriteFile(dir + "/USER.LST", old_);
    WriteFile(dir + "/USER.BAK", PreviousBackup);
    return dir;
  }

  // What a run that did the job on MakeHost's files writes to the log,
  // the files named as this machine names them.
  static std::string DoneLine(const std::filesystem::path& dir) {
    return "Done: 52 records rewritten with the first record's colours in " +
           (dir / "USER.LST").make_preferred().string() + "; the previous user file is " +
           (dir / "USER.BAK").make_preferred().string() + ", with the trailing fragment of 11 bytes that was not copied\n";
  }

  TempDir dir_;
  DriveSetting drive_{'X', dir_.Path().string()};
  const std::string old_ = UserFileOf(52, 11);
  const std::string new_ = Rewritten(old_);
};

}  // namespace testsupport
