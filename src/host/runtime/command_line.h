#pragma once
// Our stand-in for the DOS command tail. DOS hands a program one line and
// cuts it into parameters at every character of code 0x20 or lower, with
// no quoting; the arguments the shell gives us are joined with blanks and
// cut the same way, so a directory with a blank in it is two parameters.

#include <string>
#include <vector>

namespace host::runtime {

void SetCommandLine(int argc, const char* const* argv);
void SetCommandLine(const std::vector<std::string>& arguments);
int ParameterCount();
// Parameter 1 is the first; 0 or past the count gives "".
std::string Parameter(int number);

}  // namespace host::runtime
