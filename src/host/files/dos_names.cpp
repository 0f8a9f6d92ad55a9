/*
 * Takes DOS names apart as text, without touching the file system, and answers questions about the
 * pieces. SplitDosName cuts the name at its separators, sets a drive or a server and share aside,
 * and resolves dots only for those two kinds; EntryOf reads its result. The device tests work on a
 * single part, and the drive functions look up or name an environment setting. The pieces are
 * views into the caller's text, so that text must outlive them.
 */
#include "host/files/dos_names.h"

#include <cstddef>
#include <cstdlib>
#include <initializer_list>

namespace host::files {
namespace {

bool IsSeparator(char c) { return c == '\\' || c == '/'; }

bool IsAsciiLetter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

// Folds ASCII only, whatever the locale: bytes above 127 must match exactly.
char FoldCase(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; }

std::string DriveSetting(char letter) { return std::string("VEXTINT_DRIVE_") + FoldCase(letter); }

bool HasDrive(std::string_view name) { return name.size() >= 2 && IsAsciiLetter(name[0]) && name[1] == ':'; }

std::vector<std::string_view> SplitParts(std::string_view rest) {
  std::vector<std::string_view> parts;
  std::size_t start = 0;
  while (start < rest.size()) {
    std::size_t end = start;
    while (end < rest.size() && !IsSeparator(rest[end])) ++end;
    if (end > start) parts.push_back(rest.substr(start, end - start));
    // Steps over the separator; after the last part this may be one past the size, which ends the
    // loop.
    start = end + 1;
  }
  return parts;
}

// Resolves "." and ".." as DOS does on a drive or a share: in the text,
// with ".." at the root staying there, so that a drive's name never leads
// above the directory its setting maps, nor a network name off its share.
// A name that ends in either one names a directory.
void ResolveWithinRoot(DosNameParts& name) {
  std::vector<std::string_view> resolved;
  for (std::string_view part : name.parts) {
    if (part == "..") {
      if (!resolved.empty()) resolved.pop_back();
    } else if (part != ".") {
      resolved.push_back(part);
    }
  }
  // Looks at the parts as written, before they are replaced: "C:\HOST\.." leaves no parts but
  // still names a directory.
  if (!name.parts.empty() && (name.parts.back() == "." || name.parts.back() == ".."))
    name.namesDirectory = true;
  name.parts = std::move(resolved);
}

bool StartsAsNetworkName(std::string_view name) { return name.size() >= 2 && IsSeparator(name[0]) && IsSeparator(name[1]); }

// The server and the share are the first two parts, as written; what
// follows them lies on the share.
void TakeServerAndShare(DosNameParts& name) {
  name.network = true;
  // Counts what was there to take: "\\SRV" alone fills the server, leaves the share empty and
  // erases one part.
  std::size_t taken = 0;
  for (std::string_view* root : {&name.server, &name.share})
    if (taken < name.parts.size()) *root = name.parts[taken++];
  name.parts.erase(name.parts.begin(), name.parts.begin() + static_cast<std::ptrdiff_t>(taken));
}

bool IsNumberedDevice(std::string_view base) {
  // The length test comes first, so that base[3] exists; it also rules out "COM10".
  return base.size() == 4 && (EqualWithoutCase(base.substr(0, 3), "COM") || EqualWithoutCase(base.substr(0, 3), "LPT")) &&
         base[3] >= '1' && base[3] <= '9';
}

}  // namespace

DosNameParts SplitDosName(std::string_view dosName) {
  DosNameParts name;
  std::string_view rest = dosName;
  if (HasDrive(dosName)) {
    name.drive = dosName[0];
    rest.remove_prefix(2);
  } else {
    name.fromRoot = IsSeparator(dosName[0]) && !StartsAsNetworkName(dosName);
  }
  name.parts = SplitParts(rest);
  name.namesDirectory = !rest.empty() && IsSeparator(rest.back());
  if (StartsAsNetworkName(dosName)) TakeServerAndShare(name);
  // Runs after the server and share are taken out of the parts, or ".." could remove them:
  // "\\S\H\..\X" keeps S and H, with X beneath.
  if (name.drive != 0 || name.network) ResolveWithinRoot(name);
  return name;
}

std::string EntryOf(std::string_view dosName) {
  // SplitDosName reads the first character, so an empty name must stop here.
  if (dosName.empty()) return "";
  const DosNameParts name = SplitDosName(dosName);
  if (name.namesDirectory || name.parts.empty()) return "";
  return std::string(name.parts.back());
}

std::string UpToNul(std::string_view text) { return std::string(text.substr(0, text.find('\0'))); }

bool EqualWithoutCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (FoldCase(a[i]) != FoldCase(b[i])) return false;
  return true;
}

std::string ShownDosName(std::string_view dosName) {
  const std::size_t first = dosName.find_first_of("\\/");
  if (first == std::string_view::npos) return std::string(dosName);
  const char separator = dosName[first];
  std::string shown(dosName.substr(0, first));
  const std::size_t kept = StartsAsNetworkName(dosName) ? 2 : 1;
  std::size_t run = 0;
  for (std::size_t at = first; at < dosName.size(); ++at) {
    if (!IsSeparator(dosName[at])) {
      shown += dosName[at];
      run = 0;
    } else if (run++ < (at < kept ? kept : 1)) {
      shown += separator;
    }
  }
  return shown;
}

// DOS looks a device's name up before the directory, whatever extension
// the name has: "CON.TXT" is the console too.
std::string_view DeviceNameOf(std::string_view part) {
  // With neither character present the whole part is kept; "COM1 .TXT" gives "COM1 ", then "COM1"
  // once the blank is trimmed.
  std::string_view base = part.substr(0, part.find_first_of(".:"));
  while (!base.empty() && base.back() == ' ') base.remove_suffix(1);
  return base;
}

bool IsDeviceName(std::string_view part) {
  const std::string_view base = DeviceNameOf(part);
  for (std::string_view device : {"CON", "PRN", "AUX", "NUL"})
    if (EqualWithoutCase(base, device)) return true;
  return IsNumberedDevice(base);
}

std::string DriveDirectory(char letter) {
  const char* value = std::getenv(DriveSetting(letter).c_str());
  return value != nullptr ? value : "";
}

std::string UnmappedDriveHint(char letter) {
  const char drive = FoldCase(letter);
  // Starts from a std::string, since adding a char to a literal would move a pointer instead of
  // joining text.
  return std::string(1, drive) + ": is not mapped; set " + DriveSetting(letter) +
         " to the directory that holds drive " + drive;
}

std::string EmulatorDriveHint(char letter) {
  const char drive = FoldCase(letter);
  return std::string("if ") + drive + ": is an emulator's drive, set " + DriveSetting(letter) +
         " to the folder that holds it";
}

}  // namespace host::files
