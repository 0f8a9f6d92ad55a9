#include "host/runtime/command_line.h"

#include <vector>

#include "host/runtime/windows/host_code_page.h"

// msvcrt.dll's own splitting of the UTF-16 command line (every program
// here links msvcrt.dll): the same rules for blanks, quotes and
// backslashes as for the narrow command line.
struct StartUpInfo {
  int newMode;
};
extern "C" int __wgetmainargs(int* count, wchar_t*** arguments, wchar_t*** environment, int expandWildcards,
                              StartUpInfo* startUp);

namespace host::runtime {
namespace {

// The arguments live as long as the process, as argv's own do.
std::vector<std::string> taken;
std::vector<char*> takenPointers;

std::string Refusal(const std::string& shown, char32_t lacking) {
  return "Unable to take the parameter \"" + shown + "\": " + windows::CharacterName(lacking) +
         " has no character in code page 437, in which the host names its files";
}

}  // namespace

// Wildcards are passed on unexpanded, as DOS left them to the program. The
// program's own name is not a parameter and stays as the C runtime gave
// it, so the program also runs from a folder whose name code page 437
// cannot write. If the runtime cannot split the line, the narrow arguments
// stay.
std::string TakeProgramArguments(int& argc, char**& argv) {
  int count = 0;
  wchar_t** wide = nullptr;
  wchar_t** environment = nullptr;
  StartUpInfo startUp{0};
  if (__wgetmainargs(&count, &wide, &environment, 0, &startUp) != 0 || wide == nullptr || count < 1) return {};
  std::vector<std::string> arguments(static_cast<std::size_t>(count));
  arguments[0] = argc > 0 ? argv[0] : "";
  for (int i = 1; i < count; ++i) {
    char32_t lacking = 0;
    if (!windows::ToHostCodePage(wide[i], arguments[i], lacking)) return Refusal(arguments[i], lacking);
  }
  taken = std::move(arguments);
  takenPointers.clear();
  for (std::string& argument : taken) takenPointers.push_back(argument.data());
  takenPointers.push_back(nullptr);
  argc = count;
  argv = takenPointers.data();
  return {};
}

}  // namespace host::runtime
