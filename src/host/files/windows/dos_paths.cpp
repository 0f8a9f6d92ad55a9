#include "host/files/windows/dos_paths.h"

#include <windows.h>

#include <algorithm>

#include "host/files/dos_names.h"
#include "host/files/system_files.h"

namespace host::files::windows {
namespace {

constexpr UINT HostCodePage = 437;
constexpr const char* NotAFilesName = "a name of a device or a volume, not of a file";
constexpr const char* ShareLeftOut = "a network name needs a server and a share: \\\\SERVER\\SHARE";
constexpr const char* DeviceForDirectory = "a device, not a directory";

std::wstring Widened(std::string_view text, UINT codePage) {
  if (text.empty()) return {};
  const int size = static_cast<int>(text.size());
  std::wstring wide(static_cast<std::size_t>(MultiByteToWideChar(codePage, 0, text.data(), size, nullptr, 0)), L'\0');
  MultiByteToWideChar(codePage, 0, text.data(), size, wide.data(), static_cast<int>(wide.size()));
  return wide;
}

bool IsSeparator(wchar_t c) { return c == L'\\' || c == L'/'; }

bool IsAsciiLetter(wchar_t c) { return (c >= L'A' && c <= L'Z') || (c >= L'a' && c <= L'z'); }

bool StartsWithDrive(std::wstring_view path) { return path.size() >= 2 && IsAsciiLetter(path[0]) && path[1] == L':'; }

void AppendPart(std::wstring& path, const std::wstring& part) {
  if (!path.empty() && !IsSeparator(path.back()) && path.back() != L':') path += L'\\';
  path += part;
}

std::wstring_view LastPartOf(std::wstring_view path) {
  while (!path.empty() && IsSeparator(path.back())) path.remove_suffix(1);
  const std::size_t separator = path.find_last_of(L"\\/");
  return separator == std::wstring_view::npos ? path : path.substr(separator + 1);
}

// A name as the DOS rules split it, and the Windows path its parts are
// joined to. `name` views into `text` where the parts are not cut from
// the name as given; the two are filled in place, never moved.
struct Rooted {
  std::string text;
  DosNameParts name;
  std::wstring root;
};

// A drive's setting may separate with either character, as Windows takes
// both; the path is written with the backslash throughout, as the log then
// shows it. The setting names a folder: were its last part a device's
// name, opening the folder (HoldDirectory) would open the device.
Outcome RootOfDrive(char letter, bool mapped, std::wstring& root) {
  const std::string setting = mapped ? DriveDirectory(letter) : "";
  if (setting.empty()) {
    root = {static_cast<wchar_t>(letter), L':', L'\\'};
    return {};
  }
  root = Widened(setting, CP_ACP);
  std::replace(root.begin(), root.end(), L'/', L'\\');
  if (root.starts_with(L"\\\\.\\")) return Refusal(DosPathNotFound, NotAFilesName);
  if (StartsWithDrive(root) && (root.size() == 2 || root[2] != L'\\')) root.insert(2, L"\\");
  if (IsWindowsDevice(LastPartOf(root))) return Refusal(DosPathNotFound, DeviceForDirectory);
  return {};
}

bool IsDots(std::string_view part) { return part == "." || part == ".."; }

Outcome RootOfShare(const DosNameParts& name, const std::wstring& prefix, std::wstring& root) {
  if (name.server.empty() || name.share.empty() || IsDots(name.server) || IsDots(name.share))
    return Refusal(DosPathNotFound, ShareLeftOut);
  root = prefix + Widened(name.server, HostCodePage) + L"\\" + Widened(name.share, HostCodePage);
  return {};
}

// What follows "\\?\": a drive, or "UNC\" and a share.
Outcome CutUnparsedName(std::string_view rest, Rooted& rooted) {
  const auto separator = [](char c) { return c == '\\' || c == '/'; };
  while (!rest.empty() && separator(rest[0])) rest.remove_prefix(1);
  const bool onDrive = rest.size() >= 2 && IsAsciiLetter(static_cast<unsigned char>(rest[0])) && rest[1] == ':' &&
                       (rest.size() == 2 || separator(rest[2]));
  const bool onShare = rest.size() > 4 && EqualWithoutCase(rest.substr(0, 3), "UNC") && separator(rest[3]);
  if (!onDrive && !onShare) return Refusal(DosPathNotFound, NotAFilesName);
  rooted.text = onDrive ? std::string(rest) : "\\\\" + std::string(rest.substr(4));
  rooted.name = SplitDosName(rooted.text);
  if (onShare) return RootOfShare(rooted.name, L"\\\\?\\UNC\\", rooted.root);
  rooted.root = L"\\\\?\\" + std::wstring{static_cast<wchar_t>(rooted.name.drive), L':', L'\\'};
  return {};
}

// Where the name's parts start from.
Outcome CutName(std::string_view dosName, Rooted& rooted) {
  rooted.name = SplitDosName(dosName);
  const DosNameParts& name = rooted.name;
  if (name.network && name.server == "?")
    return CutUnparsedName(dosName.substr(static_cast<std::size_t>(name.server.data() - dosName.data()) + 1), rooted);
  if (name.network && name.server == ".") return Refusal(DosPathNotFound, NotAFilesName);
  if (name.network) return RootOfShare(name, L"\\\\", rooted.root);
  if (name.drive != 0) return RootOfDrive(name.drive, true, rooted.root);
  rooted.root = name.fromRoot ? L"\\" : L"";
  return {};
}

// The parts joined to the root, each refused where Windows would open a
// device under it; `path.reached` then ends in that part.
Outcome JoinParts(const Rooted& rooted, WidePath& path) {
  const std::vector<std::string_view>& parts = rooted.name.parts;
  const std::size_t directoryParts =
      rooted.name.namesDirectory ? parts.size() : parts.empty() ? 0 : parts.size() - 1;
  std::wstring directory = rooted.root;
  for (std::size_t i = 0; i < parts.size(); ++i) {
    const std::wstring part = Widened(parts[i], HostCodePage);
    std::wstring& joined = i < directoryParts ? directory : path.file;
    if (i == directoryParts) joined = directory;
    AppendPart(joined, part);
    if (!IsWindowsDevice(part)) continue;
    path.reached = joined;
    return i < directoryParts ? Refusal(DosPathNotFound, DeviceForDirectory) : NotRegular(EntryType::Device);
  }
  path.directory = directory.empty() ? L"." : directory;
  return {};
}

}  // namespace

Outcome MapDosName(std::string_view dosName, WidePath& path) {
  path = WidePath{};
  if (dosName.find('\0') != std::string_view::npos) return Refusal(DosPathNotFound, "the name holds a NUL character");
  if (dosName.empty()) return Refusal(DosFileNotFound, "an empty name");
  Rooted rooted;
  if (Outcome refused = CutName(dosName, rooted)) {
    path.reached = rooted.root.empty() ? Widened(dosName, HostCodePage) : rooted.root;
    return refused;
  }
  return JoinParts(rooted, path);
}

std::wstring FromSystemCodePage(std::string_view text) { return Widened(text, CP_ACP); }

// Windows takes the superscript digits for the ports' numbers as well,
// and opens the console under CONIN$ and CONOUT$. Only ASCII spells a
// device's name; any other character is none of these.
bool IsWindowsDevice(std::wstring_view part) {
  std::string narrow;
  for (wchar_t c : part) {
    if (c == L'\u00B9') c = L'1';
    if (c == L'\u00B2') c = L'2';
    if (c == L'\u00B3') c = L'3';
    narrow += c < 0x80 ? static_cast<char>(c) : '?';
  }
  const std::string_view base = DeviceNameOf(narrow);
  return IsDeviceName(narrow) || EqualWithoutCase(base, "CONIN$") || EqualWithoutCase(base, "CONOUT$");
}

}  // namespace host::files::windows
