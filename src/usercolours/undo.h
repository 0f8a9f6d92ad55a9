#pragma once
// Undoing a run: the previous user file, kept as USER.BAK, back under the
// name USER.LST, and the file the run made kept as USER.BAK. Only where
// USER.LST is still exactly what a run makes of USER.BAK, so that nothing
// the host wrote since is lost; and with a run's care: USER.LST held by
// its open mode and against every opener while the undo reads and
// changes names, and given back unchanged to a process that opens or
// replaces it meanwhile.
//
// The steps are the caller's to take in order, each failing as a value:
// OpenForUndo, CompareUserFileWithBackup, ForeseeUndo, then, for a real
// undo, PutPreviousUserFileBack.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

#include "usercolours/user_directory.h"

namespace usercolours {

// What an undo found, or why it stopped.
struct UndoStop {
  // 1 where every name is as it was; otherwise the DOS error of an
  // operation that failed once the names had begun to change.
  int exitCode;
  // As the run would show it ("Unable to access USER.LST!"), or the
  // fatal stop's line for a failed operation.
  std::string message;
  // Why, on which file, for the operator; for a stop halfway, also where
  // each file is.
  std::string why;
};

// USER.LST and USER.BAK read through side by side, in the pass's blocks.
struct RunComparison {
  std::uint64_t userRecords = 0;
  std::uint64_t backupRecords = 0;
  // The bytes after the last whole record, which a run does not copy.
  std::size_t userFragment = 0;
  std::size_t backupFragment = 0;
  // Among the records both files hold, those whose bytes outside the
  // colours differ, and those that differ in their colours alone from
  // USER.BAK's record with its first record's colours.
  std::uint64_t differBeyondColours = 0;
  std::uint64_t differInColours = 0;

  // Whether USER.LST is byte for byte what a run makes of USER.BAK: its
  // whole records with the first one's colours, and no fragment.
  bool Matches() const {
    return userRecords == backupRecords && userFragment == 0 && differBeyondColours == 0 && differInColours == 0;
  }
};

// The directory open, as for a run: USER.LST opened with the open mode
// and held against every opener (`held` as OpenAndHoldUserFile gives it,
// with `holdWhy` where it is false), then USER.BAK opened with the open
// mode. A USER.BAK that is USER.LST under a second name is no previous
// file, and is refused before it is opened.
std::optional<UndoStop> OpenForUndo(UserDirectory& directory, std::uint8_t openMode, bool& held,
                                    std::string& holdWhy);

// Reads both files through from their starts. Stops, letting go of
// USER.LST at once, where another process asks to open it meanwhile.
std::optional<UndoStop> CompareUserFileWithBackup(UserDirectory& directory, RunComparison& comparison);

// Whether the account may put the two files under each other's names,
// foreseen as the run foresees its rotation.
std::optional<UndoStop> ForeseeUndo(UserDirectory& directory);

// How the names changed.
enum class UndoWay {
  Exchanged,  // in one exchange of the two names
  Renamed,    // USER.BAK renamed over USER.LST, the run's file kept under NEWUSER.LST meanwhile
};

// USER.BAK's file in USER.LST's place and USER.LST's as USER.BAK: in one
// exchange of the names where the file system can. Where it cannot,
// USER.LST gets a second name, NEWUSER.LST, USER.BAK is renamed over
// USER.LST in one step, and NEWUSER.LST is renamed USER.BAK; USER.LST
// is there at every instant, and the run's file has a name at every
// instant (a kill in the last moment leaves it as NEWUSER.LST, with no
// USER.BAK). A process that opens or replaces USER.LST meanwhile gets the
// names put back as they were, and the undo stops.
std::optional<UndoStop> PutPreviousUserFileBack(UserDirectory& directory, UndoWay& way);

}  // namespace usercolours
