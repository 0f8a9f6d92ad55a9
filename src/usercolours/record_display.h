#pragma once
// The display of the record being changed, drawn again for every record
// of the pass on rows 8-13 of the screen: "Changing Record: " and the
// record's number, an empty line, "Old Colors: ", an empty line, the
// heading and the swatch row of the record's old colours, all but the
// swatches white on black.

#include <cstdint>

#include "usercolours/user_record.h"

namespace usercolours {

// The display of the record numbered `recordsDone` (the count of records
// changed before it), with its old colours.
//
// Written as whole lines of prepared cells, a handful of console writes
// instead of one for every text and swatch: the screen, the window, the
// cursor and the attribute in force afterwards (CurrentAttribute too) are
// exactly what the lines written one text at a time and the twenty
// ShowSwatch calls leave. That holds over whatever the screen showed
// before: every cell the display writes is written whole, the window and
// the colours are set first, and a longer number that stood there before
// keeps its tail, as a shorter text written over it leaves it.
void ShowRecordDisplay(std::uint32_t recordsDone, const ColourSet& monochrome, const ColourSet& ansi);

}  // namespace usercolours
