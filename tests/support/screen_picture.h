#pragma once
// Screens as pictures for tests: a band of rows as text (what DumpText
// gives) and the same rows' attributes as one legend letter a cell, so
// that an expected screen is written as literal 80-column rows and a
// failure prints the expected and the actual picture one above the other.

#include <cstdint>
#include <initializer_list>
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

}  // namespace testsupport
