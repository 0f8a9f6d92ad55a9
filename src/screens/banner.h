#pragma once

#include "console/pstring.h"

namespace screens {

// The opening box on rows 1-6, held for one second. Leaves window row 25,
// white on black in force.
void ShowBanner(console::PString description, console::PString programName,
                console::PString hostVersion, console::PString releaseDate,
                console::PString programVersion);

}  // namespace screens
