#include "control/status_file.h"

#include "control/error_exit.h"
#include "host/files/record_file.h"
#include "host/runtime/stops.h"

namespace control {

std::uint8_t OpenMode = 2;
StatusRecord LoadedStatusRecord;

namespace {

// Another process may hold STATUS.DAT for a moment while it rewrites it.
constexpr int StatusOpenAttempts = 11;
constexpr std::string_view StatusFileName = "\\STATUS.DAT";

// The open-mode bytes of each share-mode number: DOS 3 and later, earlier.
struct ShareModeBytes {
  std::uint8_t withSharing;
  std::uint8_t withoutSharing;
};
constexpr ShareModeBytes ShareModes[] = {
    {0x20, 0x00},  // ShareReadDenyWrite
    {0x11, 0x01},  // ShareWriteDenyAll
    {0x02, 0x02},  // ShareCompatible
    {0x40, 0x00},  // ShareReadDenyNone
    {0x41, 0x01},  // ShareWriteDenyNone
};

console::PString LengthPrefixedText(const StatusRecord& record, std::size_t offset) {
  const std::size_t length = record.bytes[offset];
  console::PString text;
  for (std::size_t i = 0; i < length; ++i) text.Append(record.bytes[offset + 1 + i]);
  return text;
}

// The configuration stops report and end at once: no pause, the message
// stays on the screen.
[[noreturn]] void StopOnStatusFailure() { host::runtime::Stop(host::runtime::ExitReportedFailure); }

[[noreturn]] void ReportAndStop(console::PString message) {
  ReportFailure(message);
  StopOnStatusFailure();
}

// Returns only with the file open; the attempts follow one another at
// once, and the last one failing stops the program.
void OpenStatusFile(host::files::RecordFile& statusFile) {
  int failedAttempts = 0;
  while (statusFile.Reset(OpenMode) != host::files::DosOk) {
    if (++failedAttempts == StatusOpenAttempts) ReportAndStop("Unable to access STATUS.DAT!");
  }
}

}  // namespace

console::PString AlternateUserFileDirectory(const StatusRecord& record) {
  return LengthPrefixedText(record, AlternateUserFileDirectoryOffset);
}

console::PString UserFileDirectory(const StatusRecord& record) {
  return LengthPrefixedText(record, UserFileDirectoryOffset);
}

std::uint8_t AlternateDirectoryFlag(const StatusRecord& record) {
  return record.bytes[AlternateDirectoryFlagOffset];
}

void SelectShareMode(std::uint8_t number) {
  if (number >= std::size(ShareModes)) return;
  const bool sharing = host::files::Files().MajorDosVersion() >= 3;
  OpenMode = sharing ? ShareModes[number].withSharing : ShareModes[number].withoutSharing;
}

void LoadStatusRecord(console::PString directory) {
  // A directory too long for the whole name would leave it cut, and a cut
  // name can lead to some other file: a text of 255 characters may also be
  // a longer parameter that was cut already.
  if (directory.Length() + StatusFileName.size() > console::TextLimit)
    ReportAndStop("Unable to access STATUS.DAT!");
  host::files::RecordFile statusFile(StatusRecordSize);
  statusFile.Bind((directory + console::PString(StatusFileName)).View());
  SelectShareMode(ShareReadDenyNone);
  OpenStatusFile(statusFile);
  SelectShareMode(ShareCompatible);
  std::size_t moved = 0;
  const host::files::DosError readError = statusFile.BlockRead(LoadedStatusRecord.bytes.data(), 1, moved);
  if (readError != host::files::DosOk || moved != 1) {
    ReportFailure("Unable to read STATUS.DAT!");
    if (statusFile.Close() != host::files::DosOk) ReportFailure("Unable to close STATUS.DAT!");
    StopOnStatusFailure();
  }
  if (statusFile.Close() != host::files::DosOk) ReportAndStop("Unable to close STATUS.DAT!");
}

}  // namespace control
