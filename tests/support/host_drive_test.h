#pragma once
// The fixture of the colour pass's tests on real files: drive X: on a
// temporary directory of the test's own, and host directories under it
// that hold a user file, a fragment after its records, and the backup of
// an earlier run.

#include <gtest/gtest.h>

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

  TempDir dir_;
  DriveSetting drive_{'X', dir_.Path().string()};
  const std::string old_ = UserFileOf(52, 11);
  const std::string new_ = Rewritten(old_);
};

}  // namespace testsupport
