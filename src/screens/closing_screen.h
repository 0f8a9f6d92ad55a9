#pragma once

#include <cstdint>

#include "console/pstring.h"

namespace screens {

// The credits box on the shaded backdrop: waits for a key (Esc pauses) or
// the timeout, implodes, and leaves a blank white-on-black screen with the
// normal cursor. A timeout of 0 picks one at random from 1 to 90 seconds.
void ShowClosingScreen(console::PString programName, console::PString releaseDate,
                       console::PString programVersion, console::PString hostVersion,
                       std::uint8_t timeoutSeconds);

}  // namespace screens
