// What the colour pass costs on a large user file, inside this process,
// beside what the same job costs done the plainest way. Each repetition
// runs four contenders on the same freshly laid USER.LST, one after the
// other in an order that turns with the repetition:
//
// - the pass, with every record's display going through the real
//   terminal device in 24-bit colour into a pseudo-terminal (whose output
//   a thread drains, and whose pauses cost nothing), timed from the open
//   of USER.LST to the return of the directory flush after the rename;
// - the minimal C-style transform of minimal_transform.h, doing the same
//   job with the same flushes: the disk set to work every 4 MB as the
//   pass's file service does, the new file flushed and renamed over
//   USER.LST, the directory flushed;
// - a flushed copy of the file in the same blocks, as dd conv=fsync
//   makes it;
// - a copy that only copies, as dd makes it without conv=fsync.
//
// The machine is shared and its disk noisy, so the figures are the
// medians of the ratios taken within one repetition, never ratios of
// times taken apart. "loop" is the copying alone: from the open of
// USER.LST to the start of the flush. process_bench holds the program
// against the same contenders as whole processes.
//
// Run: build/bench/colour_pass_bench

#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <stdlib.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "console/console.h"
#include "hostconfig/status_file.h"
#include "minimal_transform.h"
#include "output_check.h"
#include "host/files/file_service.h"
#include "host/terminal/posix/terminal_device.h"
#include "support/console_on.h"
#include "support/faulty_files.h"
#include "support/forwarding_files.h"
#include "support/confinement_answers.h"
#include "support/temp_dir.h"
#include "support/user_files.h"
#include "usercolours/colour_pass.h"
#include "usercolours/user_record.h"

namespace {

// The pass runs in this process, which must not confine itself; the child
// whose peak memory is measured is confined, as a run is.
const testsupport::TestProcessUnconfined unconfined;

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

using testsupport::RecordSize;
using testsupport::RecordsPerBlock;

double SecondsBetween(Clock::time_point from, Clock::time_point to) {
  return std::chrono::duration<double>(to - from).count();
}

double Median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  const std::size_t middle = values.size() / 2;
  return values.size() % 2 == 1 ? values[middle] : (values[middle - 1] + values[middle]) / 2;
}

// A directory of the benchmark's own on the disk under TMPDIR, holding
// the untouched user file from which every run starts.
class BenchHost {
 public:
  explicit BenchHost(std::size_t records) { WriteUserFile(Path("PRISTINE.LST"), records); }

  // USER.LST as it was and nothing else of an earlier run; on the disk,
  // so that no run shares the disk with the write-back of its setup.
  void Reset() const {
    std::error_code ignored;
    for (const char* name : {"USER.BAK", "NEWUSER.LST", "COPY.LST"}) fs::remove(Path(name), ignored);
    fs::copy_file(Path("PRISTINE.LST"), Path("USER.LST"), fs::copy_options::overwrite_existing);
    sync();
  }
  fs::path Path(const char* name) const { return directory_.Path() / name; }
  std::string Directory() const { return directory_.Path().string(); }
  std::string DirectoryText() const { return Directory() + "/"; }

 private:
  // Written a record at a time: the benchmark holds no copy of the file.
  static void WriteUserFile(const fs::path& path, std::size_t records) {
    FILE* file = std::fopen(path.c_str(), "wb");
    if (file == nullptr) throw std::runtime_error("cannot write " + path.string());
    for (std::size_t k = 0; k < records; ++k) {
      const std::string record = testsupport::UserRecordBytes(k);
      std::fwrite(record.data(), 1, record.size(), file);
    }
    std::fclose(file);
  }

  testsupport::TempDir directory_;
};

// A pseudo-terminal of 80x25 whose output a thread reads and throws away,
// as a terminal that keeps up would.
class DrainedTerminal {
 public:
  DrainedTerminal() {
    master_ = posix_openpt(O_RDWR | O_NOCTTY);
    if (master_ < 0 || grantpt(master_) != 0 || unlockpt(master_) != 0)
      throw std::runtime_error("no pseudo-terminal");
    slave_ = open(ptsname(master_), O_RDWR | O_NOCTTY);
    winsize size{};
    size.ws_col = 80;
    size.ws_row = 25;
    ioctl(slave_, TIOCSWINSZ, &size);
    drain_ = std::thread([this] {
      char buffer[65536];
      while (read(master_, buffer, sizeof buffer) > 0) {
      }
    });
  }
  ~DrainedTerminal() {
    close(master_);
    drain_.join();
  }
  // The device owns the slave side from here on.
  int TakeSlave() { return slave_; }

 private:
  int master_ = -1;
  int slave_ = -1;
  std::thread drain_;
};

// The real terminal device for everything drawn; pauses are counted, not
// slept, so that the figure is the pass's own work.
class VirtualClockTerminal final : public host::terminal::ConsoleDevice {
 public:
  explicit VirtualClockTerminal(std::unique_ptr<host::terminal::ConsoleDevice> terminal)
      : terminal_(std::move(terminal)) {}
  void ScreenChanged(const host::terminal::ScreenImage& screen) override { terminal_->ScreenChanged(screen); }
  int WritesPerCheck() const override { return terminal_->WritesPerCheck(); }
  void FrameEnded(const host::terminal::ScreenImage& screen) override { terminal_->FrameEnded(screen); }
  void WaitComing(const host::terminal::ScreenImage& screen) override { terminal_->WaitComing(screen); }
  void Present(const host::terminal::ScreenImage& screen) override { terminal_->Present(screen); }
  void Beep() override { terminal_->Beep(); }
  void PauseMs(std::uint32_t milliseconds) override { pausedMs += milliseconds; }
  bool KeyWaiting() override { return false; }
  std::uint8_t ReadKeyCode() override { return 0; }
  bool BreakRequested() override { return terminal_->BreakRequested(); }
  std::uint32_t TimeOfDayMs() override { return 12 * 3600 * 1000; }
  void Restore() noexcept override { terminal_->Restore(); }

  std::uint64_t pausedMs = 0;

 private:
  std::unique_ptr<host::terminal::ConsoleDevice> terminal_;
};

// The host's file service, with the moments that bound the pass noted on
// the way: the open of USER.LST (the pass's first open when no probe
// comes before it), the start of the flush and the return of the
// directory flush.
class TimedFiles final : public testsupport::ForwardingFiles {
 public:
  Clock::time_point opened, flushing, done;

  Outcome OpenIn(DirectoryHandle directory, std::string_view entry, std::uint8_t mode, FileHandle& handle) override {
    if (!openSeen_) opened = Clock::now();
    openSeen_ = true;
    return ForwardingFiles::OpenIn(directory, entry, mode, handle);
  }
  Outcome Flush(FileHandle handle) override {
    flushing = Clock::now();
    return ForwardingFiles::Flush(handle);
  }
  Outcome FlushDirectory(DirectoryHandle directory) override {
    Outcome outcome = ForwardingFiles::FlushDirectory(directory);
    done = Clock::now();
    return outcome;
  }

 private:
  bool openSeen_ = false;
};

struct Timing {
  double whole = 0;  // seconds
  double loop = 0;   // seconds; 0 where there is no loop to tell apart
};

Timing TimePass(const BenchHost& host, const hostconfig::StatusRecord& status) {
  TimedFiles timed;
  {
    const testsupport::InstalledFiles installed(timed);
    hostconfig::OpenMode = hostconfig::ShareCompatible;
    usercolours::ChangeAllUserColours(status);
  }
  bench::ExpectOutput(host.Path("PRISTINE.LST"), host.Path("USER.LST"), true, "the pass's USER.LST");
  bench::ExpectOutput(host.Path("PRISTINE.LST"), host.Path("USER.BAK"), false, "the pass's USER.BAK");
  return {SecondsBetween(timed.opened, timed.done), SecondsBetween(timed.opened, timed.flushing)};
}

void Check(const std::string& failure) {
  if (!failure.empty()) throw std::runtime_error(failure);
}

Timing TimeTransform(const BenchHost& host) {
  Clock::time_point flushing;
  const Clock::time_point start = Clock::now();
  Check(bench::TransformUserFile(host.Directory(), &flushing));
  const Clock::time_point done = Clock::now();
  bench::ExpectOutput(host.Path("PRISTINE.LST"), host.Path("USER.LST"), true, "the transform's USER.LST");
  return {SecondsBetween(start, done), SecondsBetween(start, flushing)};
}

// dd bs=29835 of USER.LST, with conv=fsync when flushed.
Timing TimeCopy(const BenchHost& host, bool flushed) {
  const Clock::time_point start = Clock::now();
  Check(bench::CopyFile(host.Path("USER.LST"), host.Path("COPY.LST"), flushed));
  const Clock::time_point done = Clock::now();
  bench::ExpectOutput(host.Path("PRISTINE.LST"), host.Path("COPY.LST"), false, "the copy");
  return {SecondsBetween(start, done), 0};
}

enum Contender { Pass, Transform, FlushedCopy, PlainCopy, ContenderCount };

struct Series {
  std::vector<double> passToTransform, loopToTransformLoop, passToFlushedCopy, passToPlainCopy;
  std::vector<double> passMs, transformMs, flushedCopyMs, plainCopyMs, passLoopUs, transformLoopUs;
};

Timing Time(Contender contender, const BenchHost& host, const hostconfig::StatusRecord& status) {
  host.Reset();
  switch (contender) {
    case Pass: return TimePass(host, status);
    case Transform: return TimeTransform(host);
    case FlushedCopy: return TimeCopy(host, true);
    default: return TimeCopy(host, false);
  }
}

// One repetition: the contenders on the same file, the first of them
// chosen by the repetition's number.
void RunRepetition(int repetition, const BenchHost& host, const hostconfig::StatusRecord& status,
                   std::size_t records, Series& series) {
  std::array<Timing, ContenderCount> times;
  for (int turn = 0; turn < ContenderCount; ++turn) {
    const auto contender = static_cast<Contender>((repetition + turn) % ContenderCount);
    times[contender] = Time(contender, host, status);
  }
  const Timing& pass = times[Pass];
  const double perRecordUs = 1e6 / static_cast<double>(records);
  series.passToTransform.push_back(pass.whole / times[Transform].whole);
  series.loopToTransformLoop.push_back(pass.loop / times[Transform].loop);
  series.passToFlushedCopy.push_back(pass.whole / times[FlushedCopy].whole);
  series.passToPlainCopy.push_back(pass.whole / times[PlainCopy].whole);
  series.passMs.push_back(pass.whole * 1e3);
  series.transformMs.push_back(times[Transform].whole * 1e3);
  series.flushedCopyMs.push_back(times[FlushedCopy].whole * 1e3);
  series.plainCopyMs.push_back(times[PlainCopy].whole * 1e3);
  series.passLoopUs.push_back(pass.loop * perRecordUs);
  series.transformLoopUs.push_back(times[Transform].loop * perRecordUs);
}

void BM_PassBesideCopies(benchmark::State& state) {
  const auto records = static_cast<std::size_t>(state.range(0));
  BenchHost host(records);
  DrainedTerminal pty;
  auto terminal = host::terminal::posix::OpenTerminalConsoleOn(pty.TakeSlave(), host::terminal::ColourMode::TrueColour);
  if (!terminal) {
    state.SkipWithError("the pseudo-terminal is not a terminal");
    return;
  }
  VirtualClockTerminal device(std::move(terminal));
  const testsupport::ConsoleOn started(device);
  const hostconfig::StatusRecord status = testsupport::StatusFor(host.DirectoryText());

  Series series;
  int repetition = 0;
  for (auto _ : state) {
    RunRepetition(repetition++, host, status, records, series);
    state.SetIterationTime(series.passMs.back() / 1e3);
  }
  state.counters["pass/transform"] = Median(series.passToTransform);
  state.counters["loop/transform_loop"] = Median(series.loopToTransformLoop);
  state.counters["pass/dd_fsync"] = Median(series.passToFlushedCopy);
  state.counters["pass/dd"] = Median(series.passToPlainCopy);
  state.counters["pass_ms"] = Median(series.passMs);
  state.counters["transform_ms"] = Median(series.transformMs);
  state.counters["dd_fsync_ms"] = Median(series.flushedCopyMs);
  state.counters["dd_ms"] = Median(series.plainCopyMs);
  state.counters["pass_loop_us_rec"] = Median(series.passLoopUs);
  state.counters["transform_loop_us_rec"] = Median(series.transformLoopUs);

  // Counted on one more run, whose twin keeps a log line a call. The
  // program's own peak size is process_bench's.
  testsupport::FaultyFiles counter;
  {
    const testsupport::InstalledFiles installed(counter);
    host.Reset();
    hostconfig::OpenMode = hostconfig::ShareCompatible;
    usercolours::ChangeAllUserColours(status);
  }
  const double blocks = static_cast<double>((records + RecordsPerBlock - 1) / RecordsPerBlock);
  state.counters["reads_per_block"] = counter.Calls(testsupport::FileOperation::Read) / blocks;
  state.counters["writes_per_block"] = counter.Calls(testsupport::FileOperation::Write) / blocks;
  state.counters["hold_checks_per_block"] = counter.Calls(testsupport::FileOperation::CheckHold) / blocks;
  state.counters["file_MB"] = static_cast<double>(records * RecordSize) / 1e6;
}
// Fewer repetitions of the larger file: each one writes some 3 GB.
BENCHMARK(BM_PassBesideCopies)->Arg(300000)->Iterations(15)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PassBesideCopies)->Arg(1000000)->Iterations(7)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace
