#include "host/terminal/standard_output.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "host/terminal/renderer.h"

namespace host::terminal {

bool StandardOutputIsTerminal() { return isatty(STDOUT_FILENO) != 0; }

void WriteColouredLine(const std::vector<Cell>& cells) {
  const std::string line = RenderLine(cells, ColourModeFor(std::getenv("COLORTERM"))) + "\n";
  std::fwrite(line.data(), 1, line.size(), stdout);
}

}  // namespace host::terminal
