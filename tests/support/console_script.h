#pragma once
// Console operations read from a string of bytes: the random and the
// fuzzed sequences of the renderer's tests drive the console with it, so
// that every operation and every window, colour and text can come up.

#include <cstdint>
#include <string>
#include <string_view>

namespace testsupport {

class ConsoleScript {
 public:
  explicit ConsoleScript(std::string_view bytes) : bytes_(bytes) {}

  bool Done() const { return at_ >= bytes_.size(); }
  // Runs the next operation on the console (which must be started) and
  // says which it was, for a failure's trace.
  std::string RunNext();

 private:
  std::uint8_t Next() { return at_ < bytes_.size() ? static_cast<std::uint8_t>(bytes_[at_++]) : 0; }
  std::string Text();
  std::string SetWindow();

  std::string_view bytes_;
  std::size_t at_ = 0;
};

}  // namespace testsupport
