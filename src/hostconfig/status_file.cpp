#include "hostconfig/status_file.h"

#include "hostconfig/error_exit.h"
#include "host/files/record_file.h"
#include "host/runtime/stops.h"

namespace hostconfig {

std::uint8_t OpenMode = 2;
StatusRecord LoadedStatusRecord;
std::string LoadedStatusDirectory;

namespace {

// Another program may have STATUS.DAT open in a mode that refuses ours for
// a moment while it rewrites it, so the open is tried several times.
constexpr int StatusOpenAttempts = 11;
constexpr std::string_view StatusFileName = "\\STATUS.DAT";

// The DOS open-mode byte for each share-mode number: with sharing (DOS 3
// and later) and without it (earlier versions).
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

constexpr const char* AccessFailure = "Unable to access STATUS.DAT!";
constexpr const char* ReadFailure = "Unable to read STATUS.DAT!";
constexpr const char* CloseFailure = "Unable to close STATUS.DAT!";

// The attempts follow one another without a pause; the result is the last
// attempt's.
host::files::Outcome OpenStatusFile(host::files::RecordFile& statusFile) {
  host::files::Outcome opened;
  for (int attempt = 0; attempt < StatusOpenAttempts; ++attempt)
    if (!(opened = statusFile.Reset(OpenMode))) break;
  return opened;
}

// The first record, or why it cannot be read: a read that fails, or a
// file too short to hold it.
bool ReadFirstRecord(host::files::RecordFile& statusFile, const std::string& hostPath, std::string& why) {
  std::size_t moved = 0;
  if (const auto error = statusFile.BlockRead(LoadedStatusRecord.bytes.data(), 1, moved)) {
    why = host::files::Explained(error);
    return false;
  }
  why = hostPath + ": shorter than its first record of " + std::to_string(StatusRecordSize) + " bytes";
  return moved == 1;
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

std::vector<StatusReport> ReadStatusRecord(console::PString directory, std::string& hostPath) {
  hostPath = directory.Str() + std::string(StatusFileName);
  // A directory too long for the whole name would have the name cut short,
  // and a cut name can lead to some other file (a directory text of 255
  // characters may itself be a longer parameter that was already cut).
  if (directory.Length() + StatusFileName.size() > console::TextLimit)
    return {{AccessFailure, hostPath + ": a name longer than " + std::to_string(console::TextLimit) + " characters"}};
  host::files::RecordFile statusFile(StatusRecordSize);
  statusFile.Bind(hostPath);
  SelectShareMode(ShareReadDenyNone);
  if (const auto error = OpenStatusFile(statusFile)) return {{AccessFailure, host::files::Explained(error)}};
  hostPath = host::files::Files().HostPathOf(statusFile.Handle());
  SelectShareMode(ShareCompatible);
  std::vector<StatusReport> reports;
  std::string why;
  if (!ReadFirstRecord(statusFile, hostPath, why)) reports.push_back({ReadFailure, why});
  if (const auto error = statusFile.Close()) reports.push_back({CloseFailure, host::files::Explained(error)});
  LoadedStatusDirectory = reports.empty() ? StatusDirectoryAt(hostPath) : "";
  return reports;
}

// hostPath ends in the entry as the directory spells it: STATUS.DAT in
// whatever case.
std::string StatusDirectoryAt(const std::string& hostPath) {
  const std::size_t entry = StatusFileName.size() - 1;
  if (hostPath.size() <= entry) return "";
  return host::files::Files().ResolvedHostPath(hostPath.substr(0, hostPath.size() - entry));
}

// A failure to load STATUS.DAT is reported and stops the program at once,
// without ErrorExit's pause and clear, so the message stays on the screen.
void LoadStatusRecord(console::PString directory) {
  std::string hostPath;
  const std::vector<StatusReport> reports = ReadStatusRecord(directory, hostPath);
  for (const StatusReport& report : reports) ReportFailure(report.message, report.why);
  if (!reports.empty()) host::runtime::Stop(host::runtime::ExitReportedFailure);
}

}  // namespace hostconfig
