#pragma once
// A process other than the test's that keeps a file open as a host
// program keeps its user file, for as long as the object lives: for
// reading, taking no lock (POSIX), and sharing reading and writing but not
// the file's deletion (Windows, as most programs open their files).

#include <string>

#include "support/child_process.h"

namespace testsupport {

class KeptOpenElsewhere {
 public:
  explicit KeptOpenElsewhere(const std::string& path);
  bool Opened() const { return opened_; }

 private:
  HeldChild child_;
  bool opened_;
};

}  // namespace testsupport
