#pragma once

#include "console/pstring.h"

namespace screens {

// Draws the opening box on rows 1-6 and leaves it up for one second.
// Afterwards the window is row 25, white on black.
void ShowBanner(console::PString description, console::PString programName,
                console::PString hostVersion, console::PString releaseDate,
                console::PString programVersion);

}  // namespace screens
