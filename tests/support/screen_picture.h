#pragma once
// How a test writes the screen it expects, so that a failure prints the
// expected and the actual picture one above the other:
// - a band of rows as literal 80-column text (what DumpText gives), and
//   the same rows' attributes as one legend letter a cell;
// - a screen drawn as rectangles of one character and attribute;
// - a whole screen as a golden file, in DumpScreen's form.

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <initializer_list>
#include <iostream>
#include <iterator>
#include <map>
#include <string>
#include <string_view>

#include "host/terminal/cells.h"
#include "support/screen_dump.h"

namespace testsupport {

// Letters for the attributes a test expects; any other shows as '?'.
using AttributeLegend = std::map<std::uint8_t, char>;

inline std::string AttributeRows(const host::terminal::ScreenImage& screen, int firstRow, int lastRow,
                                 const AttributeLegend& legend) {
  std::string rows;
  for (int row = firstRow; row <= lastRow; ++row) {
    for (int column = 1; column <= host::terminal::ScreenColumns; ++column) {
      const auto letter = legend.find(screen.At(column, row).attribute);
      rows += letter == legend.end() ? '?' : letter->second;
    }
    rows += '\n';
  }
  return rows;
}

// Literal rows joined the way DumpText and AttributeRows end them.
inline std::string Rows(std::initializer_list<std::string_view> rows) {
  std::string joined;
  for (std::string_view row : rows) {
    joined += row;
    joined += '\n';
  }
  return joined;
}

// An expected screen, drawn as rectangles of one character and attribute
// over the blank screen the console starts on.
class Picture {
 public:
  Picture& Fill(int x1, int y1, int x2, int y2, std::uint8_t attribute,
                std::uint8_t character = ' ') {
    for (int row = y1; row <= y2; ++row)
      for (int column = x1; column <= x2; ++column)
        image_.At(column, row) = host::terminal::Cell{character, attribute};
    return *this;
  }
  const host::terminal::ScreenImage& Image() const { return image_; }
  std::string Dump() const { return DumpScreen(image_); }

 private:
  host::terminal::ScreenImage image_{};
};

inline bool UpdatingGoldenFiles() {
  const char* update = std::getenv("VEXTINT_UPDATE_GOLDEN");
  return update != nullptr && std::string_view(update) == "1";
}

// Compares a screen in DumpScreen's form (the console's, or a terminal
// emulator's Dump) with a golden file. With VEXTINT_UPDATE_GOLDEN=1 the
// file is rewritten instead: look at the diff before committing it.
inline void ExpectGoldenScreen(const std::filesystem::path& file, const std::string& actual) {
  if (UpdatingGoldenFiles()) {
    std::ofstream(file, std::ios::binary) << actual;
    std::cerr << "rewrote " << file << '\n';
    return;
  }
  std::ifstream in(file, std::ios::binary);
  ASSERT_TRUE(in) << "no golden screen " << file << " (VEXTINT_UPDATE_GOLDEN=1 writes it)";
  const std::string expected{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  EXPECT_EQ(expected, actual) << "screen differs from " << file;
}

inline void ExpectGoldenScreen(const std::filesystem::path& file,
                               const host::terminal::ScreenImage& screen) {
  ExpectGoldenScreen(file, DumpScreen(screen));
}

}  // namespace testsupport
