#pragma once
// How the program's screens share the 80x25 screen, and how long each
// stays up. The banner's box takes the top; under it go the usage lines, or
// the colour pass with its two displays and its messages (each message at
// the cursor: row 8 before any display, row 14 under the last record's);
// the bottom row stays clear while they are written.

#include <cstdint>

#include "console/console.h"
#include "host/terminal/cells.h"

namespace screenkit {

// Whole rows, top to bottom, across all 80 columns.
struct RowBand {
  std::uint8_t top;
  std::uint8_t bottom;
};

inline constexpr RowBand WholeScreen{1, host::terminal::ScreenRows};
// Every row but the bottom one.
inline constexpr RowBand UpperRows{1, host::terminal::ScreenRows - 1};
inline constexpr std::uint8_t BottomRow = host::terminal::ScreenRows;
// The banner's box on rows 1-6, and the row under it.
inline constexpr RowBand BannerRows{1, 7};
inline constexpr RowBand UsageRows{8, 23};
inline constexpr RowBand PassRows{8, 24};
// The record being changed, rewritten in place for every record (its
// display takes rows 8-13), and the new colours, written once (16-19).
inline constexpr RowBand RecordDisplayRows{8, 15};
inline constexpr RowBand NewColoursRows{16, 24};

// Makes the band the console's window, across all 80 columns.
inline void SetWindowTo(RowBand band) {
  console::SetWindow(1, band.top, host::terminal::ScreenColumns, band.bottom);
}

inline constexpr std::uint32_t BannerHoldMs = 1000;
// How long a failure's message, or the pass's last record, stays on the
// screen before the program goes on.
inline constexpr std::uint32_t MessageHoldMs = 2000;
inline constexpr std::uint32_t UsageHoldMs = 10000;

}  // namespace screenkit
