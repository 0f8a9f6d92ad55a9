#pragma once
// How a test's failure message shows an Outcome: the DOS error, and why.

#include <ostream>

#include "host/files/outcome.h"

namespace host::files {

inline void PrintTo(const Outcome& outcome, std::ostream* out) {
  *out << "DOS error " << outcome.error;
  if (!outcome.why.reason.empty()) *out << " (" << Explained(outcome) << ")";
}

}  // namespace host::files
