#pragma once
// Undoing a run: the previous user file, kept as USER.BAK, back under the
// name USER.LST, and the file the run made kept as USER.BAK. Only where
// USER.LST is still exactly what a run makes of USER.BAK, so that nothing
// the host wrote since is lost; and with a run's care: USER.LST held as a
// run holds it (user_directory.h) while the undo reads it and changes the
// names, and left unchanged, and closed at once, for a process that opens
// or replaces it meanwhile.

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

// How the names changed.
enum class UndoWay {
  Exchanged,  // in one exchange of the two names
  Renamed,    // USER.BAK renamed over USER.LST, the run's file kept under NEWUSER.LST meanwhile
};

// What the undo found on its way, as far as it came.
struct UndoFound {
  bool held = false;        // USER.LST held against every opener, not by its open mode alone
  std::string holdWhy;      // why not, where it is not
  std::string directoryUnheldWhy;  // why the directory cannot be held against a second run, or ""
  bool compared = false;    // both files read through
  RunComparison comparison;
  UndoWay way = UndoWay::Exchanged;
  std::string note;         // what the operator should know of an undo done, or ""
};

// The undo in the directory, which the caller has opened (and confined)
// as a run does. USER.LST is opened with the open mode and held against
// every opener, then USER.BAK with the open mode; a USER.BAK that is
// USER.LST under a second name is not a previous file. Both are read through
// side by side, and the undo goes on only where USER.LST is what a run
// makes of USER.BAK, and the account may change both names as a run
// foresees it, and write the note of the exchange and remove it again.
//
// Then, unless `foreseeOnly`, USER.BAK's file takes USER.LST's place and
// USER.LST's file the name USER.BAK: in one exchange of the names where
// the file system can. Where it cannot, USER.LST gets the second name
// NEWUSER.LST, USER.BAK is renamed over USER.LST in one step, and
// NEWUSER.LST is renamed USER.BAK: USER.LST is there at every instant,
// and so is a name for each file (a kill in the last moment leaves the
// run's file as NEWUSER.LST, with no USER.BAK).
//
// A process that opens USER.LST meanwhile, or saves another file under
// its name, has the names put back as they were, and USER.LST closed at
// once: the undo stops with nothing changed. Nothing is returned where
// the undo is done, or would go ahead; a stop with exit code 0 comes after
// a done undo.
std::optional<UndoStop> UndoInDirectory(UserDirectory& directory, std::uint8_t openMode, bool foreseeOnly,
                                        UndoFound& found);

}  // namespace usercolours
