#pragma once
// The display of the record being changed, drawn again for every record
// of the pass on rows 8-13 of the screen: "Changing Record: " and the
// record's number, an empty line, "Old Colors: ", an empty line, the
// heading and the swatch row of the record's old colours, all but the
// swatches white on black.

#include <cstdint>
#include <optional>

#include "usercolours/user_record.h"

namespace usercolours {

// What the display of the record before left: the console's change count
// when it ended, none before the first.
struct ShownRecordDisplay {
  std::optional<std::uint64_t> changeCount;
};

// The display of the record numbered `recordsDone` (the count of records
// changed before it), with its old colours.
//
// The screen, the window, the cursor and the attribute in force afterwards
// (CurrentAttribute too) are exactly what the lines written one text at a
// time and the twenty ShowSwatch calls leave, over whatever the screen
// showed before. Where nothing has changed the console since `shown`, the
// display before stands whole, and of the lines only the number and the
// swatches' colours differ: only they are put. Otherwise the display is
// written as whole lines of prepared cells, a handful of console writes
// instead of one for every text and swatch: every cell the display writes
// is written whole, the window and the colours are set first, and a
// longer number that stood there before keeps its tail, as a shorter text
// written over it leaves it.
void ShowRecordDisplay(ShownRecordDisplay& shown, std::uint32_t recordsDone, const ColourSet& monochrome,
                       const ColourSet& ansi);

}  // namespace usercolours
