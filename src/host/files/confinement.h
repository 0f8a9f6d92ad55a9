#pragma once
// How far a run took away its own reach, once it held its user directory.

#include <string>

namespace host::files {

struct Confinement {
  bool confined = false;
  // For the operator: how far ("beneath the user directory, by ..."), or
  // "none: " and why not.
  std::string reach;
};

}  // namespace host::files
