#pragma once
// A run's first steps as the check and the undo take them, by the run's
// own code, each said on standard output as it is taken: the one
// parameter, STATUS.DAT, the choice of the user directory, its open and
// the confinement to it. A step where a run would stop ends with the line
// of the stop, after the caller's words for it ("A run would stop: ").

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "usercolours/user_directory.h"

namespace control {

// One line of standard output, as PlainText shows it (host/runtime/stops.h),
// ended whatever it holds.
void Say(const std::string& line);

// The last line of a stop: `stopping`, the message a run would show, and
// why. Gives exit code 1.
int SayStop(std::string_view stopping, std::string_view message, std::string_view why);

// The run's start-up check without its screen, on the operands after
// the options: the one parameter (a wrong count or an unknown option
// says the usage, then `usageStop`), then STATUS.DAT into the loaded
// record. Exit code 0 once the record is loaded.
int LoadStatusRecordAsARunDoes(const std::vector<std::string>& arguments, std::string_view unknownOption,
                               std::string_view usageStop, std::string_view stopping);

// The user directory a run chooses, opened and confined as a run opens
// and confines it, then `rest` in it; its exit code, or 1 where a run
// would stop before. A directory outside the one given (STATUS.DAT of a
// copy of a host names the original's) is said to be where `changer`
// ("a run") changes USER.LST.
int InUserDirectoryAsARunOpensIt(std::string_view stopping, std::string_view changer,
                                 const std::function<int(usercolours::UserDirectory&)>& rest);

}  // namespace control
