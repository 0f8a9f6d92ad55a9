#pragma once
// What a file operation came to, as one value taken right after it: the
// DOS error number, and why, on which file. The reason travels with the
// status it belongs to, so that no later call can put another in its
// place before the log is written.

#include <string>
#include <utility>

#include "host/files/dos_errors.h"

namespace host::files {

// Why an operation failed, for the operator's log, which can say what a
// DOS error number cannot.
struct FailureReason {
  // The file as this machine names it: its host path, followed as far as
  // the name led; the DOS name as given where it could not be mapped at
  // all.
  std::string file;
  // In the system's own words, or the service's where it refused the
  // operation itself (a name that is a link, a file that another process
  // has open without sharing, a drive with no setting).
  std::string reason;
};

// "FILE: REASON", as the log writes it.
std::string Explained(const FailureReason& failure);

struct Outcome {
  DosError error = DosOk;
  // Set on every failure; also on the two successes that fall short of
  // what was asked: a write that the disk stopped short (which moves
  // fewer records, with no error), and a HoldAgainstOpeners that could
  // only keep the open mode's lock.
  FailureReason why;

  Outcome() = default;
  Outcome(DosError failed, std::string file, std::string reason)
      : error(failed), why{std::move(file), std::move(reason)} {}

  // True for a failure, so that `if (const auto error = ...) return error;`
  // passes a failure on with its reason.
  explicit operator bool() const { return error != DosOk; }
  friend bool operator==(const Outcome& outcome, DosError error) { return outcome.error == error; }
};

inline std::string Explained(const Outcome& outcome) { return Explained(outcome.why); }

}  // namespace host::files
