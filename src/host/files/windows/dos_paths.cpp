#include "host/files/windows/dos_paths.h"

#include <windows.h>

#include <algorithm>

#include "host/files/dos_names.h"

namespace host::files::windows {
namespace {

constexpr UINT HostCodePage = 437;

std::wstring Widened(std::string_view text, UINT codePage) {
  if (text.empty()) return {};
  const int size = static_cast<int>(text.size());
  std::wstring wide(static_cast<std::size_t>(MultiByteToWideChar(codePage, 0, text.data(), size, nullptr, 0)), L'\0');
  MultiByteToWideChar(codePage, 0, text.data(), size, wide.data(), static_cast<int>(wide.size()));
  return wide;
}

void AppendPart(std::wstring& path, const std::wstring& part) {
  if (!path.empty() && path.back() != L'\\' && path.back() != L'/' && path.back() != L':') path += L'\\';
  path += part;
}

// The path a name's parts are taken from. A drive's setting may separate
// with either character, as Windows takes both; the path is written with
// the backslash throughout, as the log then shows it.
std::wstring StartOf(const DosNameParts& name) {
  if (name.drive == 0) return name.fromRoot ? L"\\" : L"";
  const std::string mapped = DriveDirectory(name.drive);
  if (mapped.empty()) return std::wstring{static_cast<wchar_t>(name.drive), L':', L'\\'};
  std::wstring start = Widened(mapped, CP_ACP);
  std::replace(start.begin(), start.end(), L'/', L'\\');
  return start;
}

}  // namespace

DosError MapDosName(std::string_view dosName, WidePath& path) {
  if (dosName.find('\0') != std::string_view::npos) return DosPathNotFound;
  if (dosName.empty()) return DosFileNotFound;
  const DosNameParts name = SplitDosName(dosName);
  std::wstring directory = StartOf(name);
  const std::size_t directoryParts =
      name.namesDirectory ? name.parts.size() : name.parts.empty() ? 0 : name.parts.size() - 1;
  for (std::size_t i = 0; i < directoryParts; ++i) AppendPart(directory, Widened(name.parts[i], HostCodePage));
  path.file.clear();
  if (directoryParts < name.parts.size()) {
    path.file = directory;
    AppendPart(path.file, Widened(name.parts.back(), HostCodePage));
  }
  path.directory = directory.empty() ? L"." : directory;
  return DosOk;
}

}  // namespace host::files::windows
