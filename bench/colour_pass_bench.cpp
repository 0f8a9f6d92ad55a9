// What the colour pass costs on a large user file, beside what the disk
// alone costs: BM_ColourPass rewrites USER.LST with every record's display
// going through the real terminal device into a pseudo-terminal (whose
// output a thread drains, and whose pauses cost nothing), and BM_CopyFile
// copies the same file in blocks of the same size and flushes the copy to
// the disk, as the pass flushes NEWUSER.LST. The pass must stay within 1.5
// times the copy, do one read and one write a block, and hold no more
// memory for a larger file.
//
// Run: build/bench/colour_pass_bench --benchmark_filter='ColourPass|CopyFile'

#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <stdlib.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "console/console.h"
#include "control/status_file.h"
#include "host/files/file_service.h"
#include "host/terminal/posix/terminal_device.h"
#include "support/console_on.h"
#include "support/faulty_files.h"
#include "support/temp_dir.h"
#include "support/user_files.h"
#include "usercolours/colour_pass.h"
#include "usercolours/user_record.h"

namespace {

namespace fs = std::filesystem;

using testsupport::RecordSize;
using testsupport::RecordsPerBlock;

// A directory of the benchmark's own on the disk under TMPDIR, holding
// the untouched user file from which every run starts.
class BenchHost {
 public:
  explicit BenchHost(std::size_t records) { WriteUserFile(Path("PRISTINE.LST"), records); }

  // USER.LST as it was, and no backup; on the disk, so that the timed run
  // does not share the disk with the write-back of its own setup.
  void Reset() const {
    std::error_code ignored;
    fs::remove(Path("USER.BAK"), ignored);
    fs::copy_file(Path("PRISTINE.LST"), Path("USER.LST"), fs::copy_options::overwrite_existing);
    sync();
  }
  fs::path Path(const char* name) const { return directory_.Path() / name; }
  std::string DirectoryText() const { return directory_.Path().string() + "/"; }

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

// The peak resident size of a process that does one run and nothing else:
// a child of this one, so that it starts from the same baseline for every
// file size and no earlier benchmark's peak hides its own.
template <typename Run>
double PeakOfOneRunMegabytes(const Run& run) {
  const pid_t child = fork();
  if (child == 0) {
    run();
    _exit(0);
  }
  int status = 0;
  rusage usage{};
  wait4(child, &status, 0, &usage);
  return static_cast<double>(usage.ru_maxrss) / 1024.0;
}

void BM_ColourPass(benchmark::State& state) {
  const auto records = static_cast<std::size_t>(state.range(0));
  BenchHost host(records);
  DrainedTerminal pty;
  auto terminal = host::terminal::posix::OpenTerminalConsoleOn(pty.TakeSlave(), host::terminal::ColourMode::Sixteen);
  if (!terminal) {
    state.SkipWithError("the pseudo-terminal is not a terminal");
    return;
  }
  VirtualClockTerminal device(std::move(terminal));
  const testsupport::ConsoleOn started(device);
  const control::StatusRecord status = testsupport::StatusFor(host.DirectoryText());
  auto runPass = [&] {
    host.Reset();
    control::OpenMode = control::ShareCompatible;
    usercolours::ChangeAllUserColours(status);
  };
  for (auto _ : state) {
    state.PauseTiming();
    host.Reset();
    state.ResumeTiming();
    control::OpenMode = control::ShareCompatible;
    usercolours::ChangeAllUserColours(status);
  }
  state.counters["peak_rss_MB"] = PeakOfOneRunMegabytes(runPass);
  // Counted on one more run, whose twin keeps a log line a call.
  testsupport::FaultyFiles counter;
  {
    const testsupport::InstalledFiles installed(counter);
    runPass();
  }
  const double blocks = static_cast<double>((records + RecordsPerBlock - 1) / RecordsPerBlock);
  state.counters["reads_per_block"] = counter.Calls(testsupport::FileOperation::Read) / blocks;
  state.counters["writes_per_block"] = counter.Calls(testsupport::FileOperation::Write) / blocks;
  state.counters["file_MB"] = static_cast<double>(records * RecordSize) / 1e6;
  state.SetBytesProcessed(static_cast<std::int64_t>(records * RecordSize) * state.iterations());
}
BENCHMARK(BM_ColourPass)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond)->UseRealTime();

// The disk's share: the same bytes read and written in the pass's blocks,
// and the copy flushed.
void BM_CopyFile(benchmark::State& state) {
  const auto records = static_cast<std::size_t>(state.range(0));
  BenchHost host(records);
  std::vector<char> block(RecordsPerBlock * RecordSize);
  for (auto _ : state) {
    state.PauseTiming();
    sync();
    state.ResumeTiming();
    const int from = open(host.Path("PRISTINE.LST").c_str(), O_RDONLY);
    const int to = open(host.Path("COPY.LST").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    ssize_t got = 0;
    while ((got = read(from, block.data(), block.size())) > 0)
      if (write(to, block.data(), static_cast<std::size_t>(got)) != got) state.SkipWithError("write");
    if (fsync(to) != 0) state.SkipWithError("fsync");
    close(to);
    close(from);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(records * RecordSize) * state.iterations());
}
BENCHMARK(BM_CopyFile)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
