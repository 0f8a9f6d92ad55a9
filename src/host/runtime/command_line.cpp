#include "host/runtime/command_line.h"

namespace host::runtime {
namespace {

std::vector<std::string> parameters;

bool IsSeparator(char c) { return static_cast<unsigned char>(c) <= 0x20; }

}  // namespace

void SetCommandLine(const std::vector<std::string>& arguments) {
  std::string tail;
  for (const std::string& argument : arguments) tail += ' ' + argument;
  parameters.clear();
  std::string current;
  for (char c : tail) {
    if (!IsSeparator(c)) {
      current += c;
    } else if (!current.empty()) {
      parameters.push_back(current);
      current.clear();
    }
  }
  if (!current.empty()) parameters.push_back(current);
}

void SetCommandLine(int argc, const char* const* argv) {
  std::vector<std::string> arguments;
  for (int i = 1; i < argc; ++i) arguments.emplace_back(argv[i]);
  SetCommandLine(arguments);
}

int ParameterCount() { return static_cast<int>(parameters.size()); }

std::string Parameter(int number) {
  if (number < 1 || number > ParameterCount()) return {};
  return parameters[number - 1];
}

}  // namespace host::runtime
