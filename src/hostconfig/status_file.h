#pragma once
// The host's configuration file STATUS.DAT, and the process-wide open mode.
// Beneath the colour pass, which reads its user directories from the
// record and opens every file with the open mode; the driver above loads
// the record.

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "console/pstring.h"

namespace hostconfig {

inline constexpr std::size_t StatusRecordSize = 6253;
// Length-prefixed directory texts and a flag; each directory text carries
// its own trailing separator.
inline constexpr std::size_t AlternateUserFileDirectoryOffset = 762;
inline constexpr std::size_t UserFileDirectoryOffset = 814;
inline constexpr std::size_t AlternateDirectoryFlagOffset = 3636;

// The first record of STATUS.DAT; every byte but the three fields is opaque.
struct StatusRecord {
  std::array<std::uint8_t, StatusRecordSize> bytes{};
};

console::PString AlternateUserFileDirectory(const StatusRecord& record);
console::PString UserFileDirectory(const StatusRecord& record);
std::uint8_t AlternateDirectoryFlag(const StatusRecord& record);

// Share-mode numbers of SelectShareMode.
inline constexpr std::uint8_t ShareReadDenyWrite = 0;
inline constexpr std::uint8_t ShareWriteDenyAll = 1;
inline constexpr std::uint8_t ShareCompatible = 2;
inline constexpr std::uint8_t ShareReadDenyNone = 3;
inline constexpr std::uint8_t ShareWriteDenyNone = 4;

// The mode byte of every open of an existing file; starts at 2.
extern std::uint8_t OpenMode;
extern StatusRecord LoadedStatusRecord;
// The directory LoadedStatusRecord was read from, as the file service
// resolves it (FileService::ResolvedHostPath), to tell whether the user
// directory that it names lies within it.
extern std::string LoadedStatusDirectory;

void SelectShareMode(std::uint8_t number);
// Fills LoadedStatusRecord from directory + "\STATUS.DAT" and leaves
// OpenMode at 2, or reports the failure and stops the program. The
// directory is the parameter as the sysop typed it.
void LoadStatusRecord(console::PString directory);

// A message a load reports, and why, for the operator's log.
struct StatusReport {
  console::PString message;
  std::string why;
};
// LoadStatusRecord's work (the same name, share modes, attempts, read and
// close), reporting nothing and stopping nowhere: what it would report
// comes back in order, nothing when the record is loaded, and then
// LoadedStatusDirectory is where it was found. `hostPath` is where
// STATUS.DAT was found on this machine (the name as formed when it was
// not).
std::vector<StatusReport> ReadStatusRecord(console::PString directory, std::string& hostPath);
// The directory of the STATUS.DAT found at `hostPath`, resolved.
std::string StatusDirectoryAt(const std::string& hostPath);

}  // namespace hostconfig
