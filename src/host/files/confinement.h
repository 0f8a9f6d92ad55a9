#pragma once
// How far a run has restricted what it can reach, once it has opened and
// held its user directory.

#include <string>

namespace host::files {

struct Confinement {
  bool confined = false;  // beneath the user directory
  // For the operator: how far ("beneath the user directory, by ..."), or
  // "none: " and why not; then whether a system-call filter is in force.
  std::string reach;
  // Whether a system-call filter refuses, everywhere, what the
  // confinement beneath the directory has no rights for.
  bool filtered = false;
};

}  // namespace host::files
