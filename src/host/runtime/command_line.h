#pragma once
// Our stand-in for the DOS command tail. DOS hands a program one line and
// cuts it into parameters at every character of code 0x20 or lower, with
// no quoting; the arguments the shell gives us are joined with blanks and
// cut the same way, so a directory with a blank in it is two parameters.

#include <string>
#include <vector>

namespace host::runtime {

// The program's arguments in place of argc and argv, each as DOS would
// pass it: in code page 437, the host's. On POSIX they are the bytes the
// caller gave. On Windows they come from the command line as Windows
// holds it, in UTF-16, cut as the C runtime cuts it and put into code
// page 437, where the C runtime's own would have gone through the
// system's code page and turned a character it lacks into a likeness.
// Gives the reason where an argument holds a character that code page
// 437 has not; argc and argv are then as they were.
std::string TakeProgramArguments(int& argc, char**& argv);

void SetCommandLine(int argc, const char* const* argv);
void SetCommandLine(const std::vector<std::string>& arguments);
int ParameterCount();
// Parameter 1 is the first; 0 or past the count gives "".
std::string Parameter(int number);

}  // namespace host::runtime
