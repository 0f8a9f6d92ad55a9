#include <fcntl.h>
#include <io.h>

#include <cstdio>

#include <gtest/gtest.h>

#include "support/child_process.h"

// GoogleTest's own main, with the standard output in binary mode: in text
// mode every line would end with CR LF, and ctest's test discovery would
// take the CR into every test name. A test's child process runs its task
// instead.
int main(int argc, char** argv) {
  testsupport::RunChildTaskIfAsked();
  _setmode(_fileno(stdout), _O_BINARY);
  testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
