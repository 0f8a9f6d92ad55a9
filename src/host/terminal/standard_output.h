#pragma once
// Standard output where it is a terminal: a line in the PC colours for
// the check's report, beside its plain text. Each platform folder
// implements it.

#include <vector>

#include "host/terminal/cells.h"

namespace host::terminal {

// Whether standard output is a terminal (on Windows, a console) that
// can show colours.
bool StandardOutputIsTerminal();

// The cells as one line in their colours, then a line end, on standard
// output, after whatever the C library has buffered for it; the terminal's own
// colours are put back after the line. Only where standard output is a
// terminal.
void WriteColouredLine(const std::vector<Cell>& cells);

}  // namespace host::terminal
