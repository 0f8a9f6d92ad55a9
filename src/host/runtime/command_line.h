#pragma once
// Our stand-in for the DOS command tail. DOS hands a program one line and
// cuts it into parameters at every character of code 0x20 or lower, with
// no quoting; the arguments the shell gives us are joined with blanks and
// cut the same way, so a directory with a blank in it is two parameters.

#include <string>
#include <vector>

namespace host::runtime {

// Replaces argc and argv by the program's arguments as DOS would pass
// them: in code page 437, the host's. On POSIX they are the bytes the
// caller gave, unchanged. On Windows they are taken from the UTF-16
// command line, split as the C runtime splits it, and converted to code
// page 437; the C runtime's own narrow argv would have gone through the
// system's code page and turned a character it lacks into a look-alike.
// Returns the reason when an argument holds a character that code page
// 437 lacks, and then leaves argc and argv unchanged; "" otherwise.
std::string TakeProgramArguments(int& argc, char**& argv);

void SetCommandLine(int argc, const char* const* argv);
void SetCommandLine(const std::vector<std::string>& arguments);
int ParameterCount();
// Parameter 1 is the first; 0 or a number past the count returns "".
std::string Parameter(int number);

}  // namespace host::runtime
