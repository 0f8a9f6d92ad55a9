#include "host/files/dos_names.h"

#include <cstdlib>

namespace host::files {
namespace {

bool IsSeparator(char c) { return c == '\\' || c == '/'; }

bool IsAsciiLetter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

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
    start = end + 1;
  }
  return parts;
}

// "." and ".." taken as DOS takes them on a drive: by the text, and with
// ".." at the drive's root staying there, so that a drive's name never
// leads above the directory its setting maps. Either one last makes the
// name a directory.
void ResolveWithinDrive(DosNameParts& name) {
  std::vector<std::string_view> resolved;
  for (std::string_view part : name.parts) {
    if (part == "..") {
      if (!resolved.empty()) resolved.pop_back();
    } else if (part != ".") {
      resolved.push_back(part);
    }
  }
  if (!name.parts.empty() && (name.parts.back() == "." || name.parts.back() == ".."))
    name.namesDirectory = true;
  name.parts = std::move(resolved);
}

}  // namespace

DosNameParts SplitDosName(std::string_view dosName) {
  DosNameParts name;
  std::string_view rest = dosName;
  if (HasDrive(dosName)) {
    name.drive = dosName[0];
    rest.remove_prefix(2);
  } else {
    name.fromRoot = IsSeparator(dosName[0]);
  }
  name.parts = SplitParts(rest);
  name.namesDirectory = !rest.empty() && IsSeparator(rest.back());
  if (name.drive != 0) ResolveWithinDrive(name);
  return name;
}

std::string EntryOf(std::string_view dosName) {
  if (dosName.empty()) return "";
  const DosNameParts name = SplitDosName(dosName);
  if (name.namesDirectory || name.parts.empty()) return "";
  return std::string(name.parts.back());
}

bool EqualWithoutCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (FoldCase(a[i]) != FoldCase(b[i])) return false;
  return true;
}

std::string DriveDirectory(char letter) {
  const char* value = std::getenv(DriveSetting(letter).c_str());
  return value != nullptr ? value : "";
}

std::string UnmappedDriveHint(char letter) {
  const char drive = FoldCase(letter);
  return std::string(1, drive) + ": is not mapped; set " + DriveSetting(letter) +
         " to the directory that holds drive " + drive;
}

}  // namespace host::files
