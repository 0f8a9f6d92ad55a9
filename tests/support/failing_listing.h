#pragma once
// A directory listing that fails part way, as a file system with a
// damaged directory, or a 32-bit program on entries past its sizes, makes
// readdir fail: a fault no directory of a test's own can be made to have.
// Only in a test program linked with -Wl,--wrap=readdir64 (every listing
// here goes through readdir64, as the build asks for 64-bit file sizes).

namespace testsupport {

// From now on, the listings give `entries` entries in all, then fail with
// `error`; 0 as the error lists in full again.
void FailListingsAfter(int entries, int error);

// Lists in full again when it goes.
class FailingListings {
 public:
  FailingListings(int entries, int error) { FailListingsAfter(entries, error); }
  ~FailingListings() { FailListingsAfter(0, 0); }
  FailingListings(const FailingListings&) = delete;
  FailingListings& operator=(const FailingListings&) = delete;
};

}  // namespace testsupport
