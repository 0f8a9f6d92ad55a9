#include "console_script.h"

#include "console/console.h"

namespace testsupport {
namespace {

std::string Numbers(std::initializer_list<int> numbers) {
  std::string text = "(";
  for (int number : numbers) {
    if (text.size() > 1) text += ',';
    text += std::to_string(number);
  }
  return text + ")";
}

}  // namespace

// Mostly windows the console takes, and now and then raw bytes, which it
// mostly refuses.
std::string ConsoleScript::SetWindow() {
  std::uint8_t corners[4];
  if (Next() % 8 == 0) {
    for (std::uint8_t& corner : corners) corner = Next();
  } else {
    corners[0] = static_cast<std::uint8_t>(1 + Next() % 80);
    corners[1] = static_cast<std::uint8_t>(1 + Next() % 25);
    corners[2] = static_cast<std::uint8_t>(corners[0] + Next() % (81 - corners[0]));
    corners[3] = static_cast<std::uint8_t>(corners[1] + Next() % (26 - corners[1]));
  }
  console::SetWindow(corners[0], corners[1], corners[2], corners[3]);
  return "SetWindow" + Numbers({corners[0], corners[1], corners[2], corners[3]});
}

// Texts of any of the 256 codes, with BEL, CR and LF often enough to
// matter and now and then long enough to wrap and scroll any window.
std::string ConsoleScript::Text() {
  static const std::uint8_t Controls[] = {7, 10, 13};
  const std::size_t length = Next() % 8 == 0 ? 255 : Next() % 40;
  std::string text;
  for (std::size_t i = 0; i < length && !Done(); ++i) {
    const std::uint8_t choice = Next();
    text += static_cast<char>(choice < 24 ? Controls[choice % 3] : Next());
  }
  return text;
}

std::string ConsoleScript::RunNext() {
  switch (Next() % 9) {
    case 0:
      return SetWindow();
    case 1:
      console::ClearWindow();
      return "ClearWindow";
    case 2: {
      const std::uint8_t colour = Next();
      console::SetForeground(colour);
      return "SetForeground" + Numbers({colour});
    }
    case 3: {
      const std::uint8_t colour = Next();
      console::SetBackground(colour);
      return "SetBackground" + Numbers({colour});
    }
    case 4: {
      const std::string text = Text();
      console::WriteLine(console::PString(text));
      return "WriteLine of " + std::to_string(text.size());
    }
    case 5: {
      const int start = Next() % 16;
      const int end = Next() % 16;
      console::SetCursorScanLines(static_cast<std::uint8_t>(start), static_cast<std::uint8_t>(end));
      return "SetCursorScanLines" + Numbers({start, end});
    }
    default: {
      const std::string text = Text();
      console::WriteText(console::PString(text));
      return "WriteText of " + std::to_string(text.size());
    }
  }
}

}  // namespace testsupport
