#include "host/files/temporary_names.h"

namespace host::files {
namespace {

constexpr std::string_view TemporaryPrefix = ".vextint-copy.";

bool AllDigits(std::string_view text) {
  return !text.empty() && text.find_first_not_of("0123456789") == std::string_view::npos;
}

}  // namespace

std::string TemporaryName(unsigned long processId, unsigned serial) {
  return std::string(TemporaryPrefix) + std::to_string(processId) + "." + std::to_string(serial);
}

bool IsTemporaryName(std::string_view name) {
  if (!name.starts_with(TemporaryPrefix)) return false;
  name.remove_prefix(TemporaryPrefix.size());
  const std::size_t dot = name.find('.');
  return dot != std::string_view::npos && AllDigits(name.substr(0, dot)) && AllDigits(name.substr(dot + 1));
}

}  // namespace host::files
