#include "host/terminal/changed_spans.h"

#include <algorithm>

namespace host::terminal {

std::vector<ChangedSpan> ChangedSpans(const ScreenImage* shown, const ScreenImage& screen) {
  std::vector<ChangedSpan> spans;
  for (int row = 1; row <= ScreenRows; ++row) {
    if (shown == nullptr) {
      spans.push_back({row, 1, ScreenColumns});
      continue;
    }
    int first = 0, last = 0;
    for (int column = 1; column <= ScreenColumns; ++column) {
      if (shown->At(column, row) == screen.At(column, row)) continue;
      if (first == 0) first = column;
      last = column;
    }
    if (first != 0) spans.push_back({row, first, last});
  }
  return spans;
}

std::optional<ChangedRegion> RegionOf(const std::vector<ChangedSpan>& spans) {
  if (spans.empty()) return std::nullopt;
  ChangedRegion region{spans.front().row, spans.back().row, ScreenColumns, 1};
  for (const ChangedSpan& span : spans) {
    region.firstColumn = std::min(region.firstColumn, span.firstColumn);
    region.lastColumn = std::max(region.lastColumn, span.lastColumn);
  }
  return region;
}

}  // namespace host::terminal
