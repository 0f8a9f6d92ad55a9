#pragma once
// What differs between the screen a device shows and the next one, as
// spans of a row: a device that writes cells in place (the Windows
// console) writes only those.

#include <optional>
#include <vector>

#include "host/terminal/cells.h"

namespace host::terminal {

// A row's changed cells, from its first to its last changed column.
struct ChangedSpan {
  int row = 1;
  int firstColumn = 1;
  int lastColumn = ScreenColumns;
  bool operator==(const ChangedSpan&) const = default;
};

// The spans of the screen that differ from what is shown, row by row
// from the top; every row whole when nothing is shown yet (`shown` is
// null). The cursor is not a cell: it changes no span.
std::vector<ChangedSpan> ChangedSpans(const ScreenImage* shown, const ScreenImage& screen);

// The rows and columns a device writes in one piece for a change, so that
// it is seen whole, never one row of it before another: from the first
// changed row to the last, from the leftmost changed column to the
// rightmost (the cells between written again as they stand).
struct ChangedRegion {
  int top = 1;
  int bottom = ScreenRows;
  int firstColumn = 1;
  int lastColumn = ScreenColumns;
  bool operator==(const ChangedRegion&) const = default;
};

// Nothing where no span is given.
std::optional<ChangedRegion> RegionOf(const std::vector<ChangedSpan>& spans);

}  // namespace host::terminal
