#pragma once
// The host's configuration file STATUS.DAT, and the process-wide open mode.
// The driver loads the record; the colour pass then reads its user
// directories from it and opens every file with the open mode.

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

// The DOS open-mode byte of every open of an existing file; it starts at 2
// (read and write, compatibility sharing).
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
// Does LoadStatusRecord's work (the same name, share modes, attempts, read
// and close) but neither reports nor stops: it returns what
// LoadStatusRecord would report, in order, or nothing when the record is
// loaded, and then LoadedStatusDirectory is the directory it was found in.
// `hostPath` is set to where STATUS.DAT was found on this machine, or to
// the name as formed when it was not found.
std::vector<StatusReport> ReadStatusRecord(console::PString directory, std::string& hostPath);
// The directory of the STATUS.DAT found at `hostPath`, resolved.
std::string StatusDirectoryAt(const std::string& hostPath);

}  // namespace hostconfig
