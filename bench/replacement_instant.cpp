// How wide the instants are around the rename that puts the new USER.LST
// in place, where the system cannot replace a file that is open (Wine
// among them) and the run closes USER.LST for the rename. The pass runs
// in this process on real files, through a file service that notes when
// each call returned:
//
// - closed: from the end of the run's last look at the held USER.LST
//   (its stamp and digest, taken right before it is closed) to the end
//   of the rename. A program that writes USER.LST in it is found by the look
//   that follows, and the file it wrote is put back.
// - exposed: where such a write was found, from the end of the rename to
//   the end of the rename that puts the written file back. A second
//   write in it, to the new USER.LST, would be replaced by the file put
//   back.
// - look: where nothing was written, from the end of the rename to the
//   end of the look at the old file, which is read whole and held against
//   the digest of what the run read.
//
// The write comes from this process, right before the rename, as a host
// program's would: open, write one record, close. Each case runs many
// times; the figures are the median and the slowest, in microseconds.
//
// Run: cmake/wine-run build-windows/wine-prefix build-windows/bench/replacement_instant.exe

#include <windows.h>

#include <fcntl.h>
#include <io.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "hostconfig/status_file.h"
#include "support/console_on.h"
#include "support/faulty_files.h"
#include "support/forwarding_files.h"
#include "support/memory_console.h"
#include "support/stops.h"
#include "support/temp_dir.h"
#include "support/user_files.h"
#include "usercolours/colour_pass.h"

namespace {

using Clock = std::chrono::steady_clock;
using testsupport::FileOperation;

// When each call of interest returned.
struct Moments {
  std::optional<Clock::time_point> noted;     // the held USER.LST's digest, before it is closed
  std::optional<Clock::time_point> renamed;   // NEWUSER.LST renamed over USER.LST
  std::optional<Clock::time_point> looked;    // the old file closed again after the look
  std::optional<Clock::time_point> putBack;   // the old file renamed back over USER.LST
};

class TimedFiles final : public testsupport::ForwardingFiles {
 public:
  TimedFiles(FileService& real, Moments& moments) : ForwardingFiles(real), moments_(moments) {}

 protected:
  Outcome Pass(const testsupport::FileCall& call, const testsupport::RealCall& real) override {
    const Outcome outcome = real();
    const Clock::time_point now = Clock::now();
    const std::string_view entry = call.Subject().text;
    if (call.operation == FileOperation::Digest && !moments_.noted) moments_.noted = now;
    if (call.operation == FileOperation::Rename && entry == "NEWUSER.LST") moments_.renamed = now;
    if (call.operation == FileOperation::Rename && entry == "USER.BAK") moments_.putBack = now;
    if (call.operation == FileOperation::Open && entry == "USER.BAK") lookOpen_ = true;
    if (call.operation == FileOperation::Close && lookOpen_ && !moments_.looked) moments_.looked = now;
    return outcome;
  }

 private:
  Moments& moments_;
  bool lookOpen_ = false;
};

// A host program's write of one record: open, write, close.
void WriteAsAHostDoes(const std::string& path) {
  const HANDLE file = CreateFileA(path.c_str(), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                  nullptr, OPEN_EXISTING, 0, nullptr);
  if (file == INVALID_HANDLE_VALUE) return;
  OVERLAPPED at{};
  at.Offset = 585;
  DWORD wrote = 0;
  WriteFile(file, "WRITTEN", 7, &wrote, &at);
  CloseHandle(file);
}

// The same write, its file's last write time set back as it was.
void WriteKeepingTheTime(const std::string& path) {
  WIN32_FILE_ATTRIBUTE_DATA before{};
  GetFileAttributesExA(path.c_str(), GetFileExInfoStandard, &before);
  WriteAsAHostDoes(path);
  const HANDLE file = CreateFileA(path.c_str(), FILE_WRITE_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                  OPEN_EXISTING, 0, nullptr);
  SetFileTime(file, nullptr, nullptr, &before.ftLastWriteTime);
  CloseHandle(file);
}

enum class Write { None, Record, RecordKeepingTheTime };

// One run of the pass on a fresh host directory; false where it never
// closed USER.LST for the rename (a system that replaces open files).
bool TimedRun(const testsupport::TempDir& drive, const std::string& old, Write write, Moments& moments) {
  const std::string dir = drive / "HOST";
  testsupport::WriteFile(dir + "/USER.LST", old);
  testsupport::WriteFile(dir + "/USER.BAK", testsupport::PreviousBackup);
  testsupport::MemoryConsole screen;
  const testsupport::ConsoleOn started(screen);
  testsupport::FaultyFiles faulty;
  TimedFiles timed(faulty, moments);
  const testsupport::InstalledFiles installed(timed);
  hostconfig::OpenMode = hostconfig::ShareCompatible;
  const std::string user = dir + "/USER.LST";
  if (write == Write::Record) faulty.RunBefore(FileOperation::Rename, "NEWUSER.LST", 1, [&] { WriteAsAHostDoes(user); });
  if (write == Write::RecordKeepingTheTime)
    faulty.RunBefore(FileOperation::Rename, "NEWUSER.LST", 1, [&] { WriteKeepingTheTime(user); });
  testsupport::ExitCodeOf([&] { usercolours::ChangeAllUserColours(testsupport::StatusFor("X:\\HOST\\")); });
  std::filesystem::remove_all(dir);
  return moments.noted && moments.renamed;
}

double Microseconds(Clock::time_point from, Clock::time_point to) {
  return std::chrono::duration<double, std::micro>(to - from).count();
}

void Report(const char* what, std::vector<double> widths) {
  if (widths.empty()) return;
  std::sort(widths.begin(), widths.end());
  std::printf("  %-8s median %9.0f us, slowest %9.0f us (%zu runs)\n", what, widths[widths.size() / 2],
              widths.back(), widths.size());
}

struct Case {
  const char* name;
  std::size_t records;
  Write write;
  int runs;
};

}  // namespace

int main() {
  testsupport::TempDir drive;
  const testsupport::DriveSetting setting('X', drive.Path().string());
  const Case cases[] = {
      {"52 records, nothing written", 52, Write::None, 200},
      {"52 records, a record written in the moment", 52, Write::Record, 200},
      {"100000 records, nothing written", 100000, Write::None, 20},
      {"100000 records, a record written in the moment", 100000, Write::Record, 20},
      {"100000 records, a record written, its time set back", 100000, Write::RecordKeepingTheTime, 20},
  };
  // The pass's lines for the operator would fill the report.
  const int errors = _dup(2);
  for (const Case& c : cases) {
    const std::string old = testsupport::UserFileOf(c.records, 11);
    std::vector<double> closed, exposed, look;
    for (int run = 0; run < c.runs; ++run) {
      Moments moments;
      const int nowhere = _open("NUL", _O_WRONLY);
      _dup2(nowhere, 2);
      const bool closedForRename = TimedRun(drive, old, c.write, moments);
      _dup2(errors, 2);
      _close(nowhere);
      if (!closedForRename) {
        std::printf("This system replaces an open file: the run never closes USER.LST for the rename.\n");
        return 0;
      }
      closed.push_back(Microseconds(*moments.noted, *moments.renamed));
      if (moments.putBack) exposed.push_back(Microseconds(*moments.renamed, *moments.putBack));
      else if (moments.looked) look.push_back(Microseconds(*moments.renamed, *moments.looked));
    }
    std::printf("%s:\n", c.name);
    Report("closed", closed);
    Report("exposed", exposed);
    Report("look", look);
  }
  return 0;
}
