#pragma once
// Child processes of a test, the same on every platform: a child runs one
// of the test program's tasks, found by its name, with a text for its
// argument, and ends with the task's exit code. On POSIX the child is a
// fork of the test; on Windows, which cannot fork, it is the test's own
// program started again, whose main runs the task it was started for
// instead of the tests (RunChildTaskIfAsked). Either way the child has
// the test's environment (the drive settings) and nothing of its memory
// that the argument does not carry.

#include <string>

namespace testsupport {

using ChildTask = int (*)(const std::string& argument);

// Registers the task under the name, for a static object of a test file.
struct ChildTaskNamed {
  ChildTaskNamed(const char* name, ChildTask task);
};

struct ChildEnd {
  bool killed = false;  // by KillThisProcess
  int exitCode = -1;    // the task's, when it was not killed
  std::string log;      // what it wrote to its standard error, or why it never ran
};

// Ends this process at once, as a crash or a power cut ends it: nothing
// is written, flushed or closed on the way.
[[noreturn]] void KillThisProcess();

// Runs the task in a child and waits for its end.
ChildEnd RunChild(const std::string& task, const std::string& argument);

// A child that its task stops at a moment of its choosing (WaitForParent)
// until the test lets it go on. Should the test go first, the child ends.
class HeldChild {
 public:
  HeldChild(const std::string& task, const std::string& argument);
  ~HeldChild();
  HeldChild(const HeldChild&) = delete;
  HeldChild& operator=(const HeldChild&) = delete;

  // Waits until the child is at its moment: true, or false when it ended
  // without reaching it.
  bool Held();
  // Lets it go on, without waiting for it.
  void GoOn();
  // Lets it go on, where it is not yet, and waits for its end.
  ChildEnd Finish();

 private:
  struct Parts;
  Parts* parts_;
};

// In a child's task: tells the test that it is at its moment and waits
// until the test lets it go on.
void WaitForParent();

// In the main of a test program on Windows, before the tests: ends the
// process with the exit code of the task that it was started for, if it
// was started for one.
void RunChildTaskIfAsked();

}  // namespace testsupport
