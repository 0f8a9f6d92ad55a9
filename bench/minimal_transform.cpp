// The colour pass's job as the plainest C-style program does it, as a
// process of its own for the process benchmark; minimal_transform.h says
// what it does.
//
// Usage: minimal_transform DIR

#include <cstdio>
#include <string>

#include "minimal_transform.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fputs("Usage: minimal_transform DIR\n", stderr);
    return 2;
  }
  const std::string failure = bench::TransformUserFile(argv[1]);
  if (failure.empty()) return 0;
  std::fprintf(stderr, "minimal_transform: %s\n", failure.c_str());
  return 1;
}
