// The program as the sysop runs it, beside the plainest programs doing
// the same job or less, each a process of its own. Each repetition runs
// four contenders on the same freshly laid USER.LST of a sample host (made
// by our make_sample_host), one after the other in an order that turns
// with the repetition:
//
// - vextint itself, in a pseudo-terminal of 80x25 with COLORTERM=truecolor,
//   so that every frame goes out in 24-bit colour to a terminal whose
//   output this process reads away;
// - minimal_transform, the plainest C program doing the same job with the
//   same flushes: the disk set to work every 4 MB, the new file flushed,
//   renamed over USER.LST, the directory flushed;
// - dd bs=29835 conv=fsync, a flushed copy of USER.LST in the same blocks;
// - dd bs=29835, a copy that only copies.
//
// The program holds its screens for fixed times that no other contender
// has (the banner a second before it opens USER.LST, the last record two
// seconds after the rename, the credits until a key, which is typed as
// soon as the rename is seen). So every contender is timed as an
// outside observer sees its files, by a watch on the directory (inotify):
// from the open of USER.LST to the moment its result has its name, the
// rename onto USER.LST or, for dd, the close of the copy after its flush.
// The CPU time (user and system) and the peak resident size of each
// process are its whole life's, from wait4; the bytes vextint sent its
// terminal are its whole run's too, the banner and the credits included.
// The CPU time within the window is read from the process's own CPU clock
// as each of its two events is seen: the whole life's holds work that
// lies outside the window and differs between contenders (the program's
// start and screens; the transform's last close of the old USER.LST, which
// frees its blocks and drops its pages from the cache, where the program
// keeps it as USER.BAK).
//
// After every run each output is compared byte for byte with what it
// must be: USER.LST with every record carrying the first record's twenty
// colour bytes and the rest of every byte unchanged, USER.BAK (the
// program's backup) and the copies equal to the file as it was.
//
// The machine is shared, its disk noisy: the figures are the medians of
// the ratios taken within one repetition, never ratios of times taken
// apart.
//
// Run: build/bench/process_bench

#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/inotify.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <map>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "output_check.h"
#include "support/temp_dir.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr std::size_t RecordSize = 585;
constexpr const char* BlockSize = "bs=29835";
// Longer than any run of 1,000,000 records with its holds, on a busy machine.
constexpr auto RunLimit = std::chrono::seconds(300);

double Median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  const std::size_t middle = values.size() / 2;
  return values.size() % 2 == 1 ? values[middle] : (values[middle - 1] + values[middle]) / 2;
}

double SecondsOf(const timeval& time) { return static_cast<double>(time.tv_sec) + time.tv_usec / 1e6; }

// What a process's run gave: its time as the directory watch saw it,
// and its whole life's CPU time and peak size.
struct RunFigures {
  double windowSeconds = 0;
  double cpuSeconds = 0;
  double peakMegabytes = 0;
  double terminalKilobytes = 0;  // what the program sent its terminal, start to end
  std::optional<double> windowCpuSeconds;  // where the process's clock could be read at both events
};

// The moments that bound a run, as the directory shows them: the first
// open of USER.LST and the event by which the run's result has its name.
class DirectoryWatch {
 public:
  DirectoryWatch(const fs::path& directory, std::uint32_t finishEvent, std::string finishName)
      : finishEvent_(finishEvent), finishName_(std::move(finishName)) {
    descriptor_ = inotify_init1(IN_CLOEXEC | IN_NONBLOCK);
    if (descriptor_ < 0 || inotify_add_watch(descriptor_, directory.c_str(), IN_OPEN | finishEvent) < 0)
      throw std::runtime_error("no watch on " + directory.string());
  }
  ~DirectoryWatch() { close(descriptor_); }
  DirectoryWatch(const DirectoryWatch&) = delete;
  DirectoryWatch& operator=(const DirectoryWatch&) = delete;

  int Descriptor() const { return descriptor_; }
  // The process whose CPU clock is read at the two events.
  void Follow(pid_t process) {
    clockid_t clock;
    if (clock_getcpuclockid(process, &clock) == 0) clock_ = clock;
  }
  // Reads what has come, timing it now: the caller polls the watch, so
  // that now is within a wake-up of the event.
  void Take() {
    alignas(inotify_event) char buffer[4096];
    ssize_t got;
    while ((got = read(descriptor_, buffer, sizeof buffer)) > 0) {
      const Clock::time_point now = Clock::now();
      for (char* at = buffer; at < buffer + got;) {
        const auto* event = reinterpret_cast<const inotify_event*>(at);
        Note(*event, now);
        at += sizeof(inotify_event) + event->len;
      }
    }
  }
  bool Finished() const { return finished_.has_value(); }
  double Seconds() const {
    if (!opened_ || !finished_) throw std::runtime_error("the watch saw no whole run");
    return std::chrono::duration<double>(*finished_ - *opened_).count();
  }
  std::optional<double> CpuSeconds() const {
    if (!cpuAtOpen_ || !cpuAtFinish_) return std::nullopt;
    return *cpuAtFinish_ - *cpuAtOpen_;
  }

 private:
  void Note(const inotify_event& event, Clock::time_point now) {
    const std::string name = event.len > 0 ? event.name : "";
    if ((event.mask & IN_OPEN) != 0 && name == "USER.LST" && !opened_) {
      opened_ = now;
      cpuAtOpen_ = CpuNow();
    }
    if ((event.mask & finishEvent_) != 0 && name == finishName_ && opened_ && !finished_) {
      finished_ = now;
      cpuAtFinish_ = CpuNow();
    }
  }
  // Nothing once the process has been reaped, or where it was never told.
  std::optional<double> CpuNow() const {
    timespec cpu{};
    if (!clock_ || clock_gettime(*clock_, &cpu) != 0) return std::nullopt;
    return static_cast<double>(cpu.tv_sec) + static_cast<double>(cpu.tv_nsec) / 1e9;
  }

  int descriptor_ = -1;
  std::uint32_t finishEvent_;
  std::string finishName_;
  std::optional<Clock::time_point> opened_, finished_;
  std::optional<clockid_t> clock_;
  std::optional<double> cpuAtOpen_, cpuAtFinish_;
};

// Whether the child has ended; its figures then.
bool Reaped(pid_t child, RunFigures& figures) {
  int status = 0;
  rusage usage{};
  if (wait4(child, &status, WNOHANG, &usage) != child) return false;
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
    throw std::runtime_error("a contender failed, status " + std::to_string(status));
  figures.cpuSeconds = SecondsOf(usage.ru_utime) + SecondsOf(usage.ru_stime);
  figures.peakMegabytes = static_cast<double>(usage.ru_maxrss) / 1024.0;
  return true;
}

// A program without a terminal: standard input and output on /dev/null.
// Forked, not spawned: a child that shares this process's memory until
// its exec would report this process's peak as its own.
RunFigures RunPlain(const std::vector<std::string>& command, DirectoryWatch& watch) {
  std::vector<char*> argv;
  for (const std::string& word : command) argv.push_back(const_cast<char*>(word.c_str()));
  argv.push_back(nullptr);
  const pid_t child = fork();
  if (child < 0) throw std::runtime_error("cannot start " + command[0]);
  if (child == 0) {
    const int nothing = open("/dev/null", O_RDWR);
    dup2(nothing, STDIN_FILENO);
    dup2(nothing, STDOUT_FILENO);
    execvp(argv[0], argv.data());
    _exit(127);
  }
  watch.Follow(child);
  RunFigures figures;
  const Clock::time_point limit = Clock::now() + RunLimit;
  while (!Reaped(child, figures)) {
    if (Clock::now() > limit) throw std::runtime_error(command[0] + " does not end");
    pollfd ready{watch.Descriptor(), POLLIN, 0};
    poll(&ready, 1, 5);
    watch.Take();
  }
  watch.Take();
  figures.windowSeconds = watch.Seconds();
  figures.windowCpuSeconds = watch.CpuSeconds();
  return figures;
}

// In the child of forkpty, which made it a session leader on the
// terminal: the settings of a sysop's 24-bit colour terminal.
[[noreturn]] void StartProgram(const std::string& program, const std::string& parameter) {
  setenv("TERM", "xterm-256color", 1);
  setenv("COLORTERM", "truecolor", 1);
  setenv("LANG", "C.UTF-8", 1);
  unsetenv("LC_ALL");
  execl(program.c_str(), program.c_str(), parameter.c_str(), static_cast<char*>(nullptr));
  _exit(127);
}

// The output that came, read away as a terminal that keeps up reads it;
// how many bytes it was.
std::size_t DrainTerminal(int master) {
  char buffer[65536];
  std::size_t drained = 0;
  for (ssize_t got; (got = read(master, buffer, sizeof buffer)) > 0;) drained += static_cast<std::size_t>(got);
  return drained;
}

// The program in a pseudo-terminal; a key is typed once its result has
// its name, to end the credits' wait.
RunFigures RunInTerminal(const std::string& program, const std::string& parameter, DirectoryWatch& watch) {
  int master = -1;
  winsize size{};
  size.ws_row = 25;
  size.ws_col = 80;
  const pid_t child = forkpty(&master, nullptr, nullptr, &size);
  if (child < 0) throw std::runtime_error("no pseudo-terminal");
  if (child == 0) StartProgram(program, parameter);
  fcntl(master, F_SETFL, fcntl(master, F_GETFL) | O_NONBLOCK);
  watch.Follow(child);
  RunFigures figures;
  std::size_t sent = 0;
  bool keyTyped = false;
  const Clock::time_point limit = Clock::now() + RunLimit;
  while (!Reaped(child, figures)) {
    if (Clock::now() > limit) {
      kill(child, SIGKILL);
      throw std::runtime_error("vextint does not end");
    }
    std::array<pollfd, 2> ready{{{watch.Descriptor(), POLLIN, 0}, {master, POLLIN, 0}}};
    poll(ready.data(), ready.size(), 5);
    watch.Take();
    sent += DrainTerminal(master);
    if (watch.Finished() && !keyTyped) keyTyped = write(master, "\r", 1) == 1;
  }
  close(master);
  figures.windowSeconds = watch.Seconds();
  figures.windowCpuSeconds = watch.CpuSeconds();
  figures.terminalKilobytes = static_cast<double>(sent) / 1e3;
  return figures;
}

// A sample host of our own making under TMPDIR, with the untouched user
// file from which every run starts.
class BenchHost {
 public:
  explicit BenchHost(std::size_t records) {
    const std::string command = BuildDirectory() + "/make_sample_host --records " + std::to_string(records) +
                                " " + root_.Path().string();
    FILE* tool = popen(command.c_str(), "r");
    if (tool == nullptr) throw std::runtime_error("cannot run make_sample_host");
    char line[4096];
    while (std::fgets(line, sizeof line, tool) != nullptr) parameter_ = line;
    if (pclose(tool) != 0 || parameter_.empty()) throw std::runtime_error("make_sample_host failed");
    parameter_.erase(parameter_.find_last_not_of("\r\n") + 1);
    fs::copy_file(UserFile(), Pristine());
  }

  static std::string BuildDirectory() { return VEXTINT_BUILD_DIRECTORY; }
  const std::string& Parameter() const { return parameter_; }
  fs::path Data() const { return root_.Path() / "DATA"; }
  fs::path UserFile() const { return Data() / "USER.LST"; }
  fs::path Pristine() const { return root_.Path() / "PRISTINE.LST"; }

  // USER.LST as it was and nothing of an earlier run; on the disk, so
  // that no run shares the disk with the write-back of its setup.
  void Reset() const {
    std::error_code ignored;
    for (const char* name : {"USER.BAK", "NEWUSER.LST", "COPY.LST"}) fs::remove(Data() / name, ignored);
    fs::copy_file(Pristine(), UserFile(), fs::copy_options::overwrite_existing);
    sync();
  }

 private:
  testsupport::TempDir root_;
  std::string parameter_;
};

enum Contender { Program, Transform, FlushedCopy, PlainCopy, ContenderCount };
constexpr std::array<const char*, ContenderCount> ContenderNames = {"vextint", "transform", "dd_fsync", "dd"};

RunFigures RunProgram(const BenchHost& host) {
  DirectoryWatch watch(host.Data(), IN_MOVED_TO, "USER.LST");
  const RunFigures figures = RunInTerminal(BenchHost::BuildDirectory() + "/vextint", host.Parameter(), watch);
  bench::ExpectOutput(host.Pristine(), host.UserFile(), true, "vextint's USER.LST");
  bench::ExpectOutput(host.Pristine(), host.Data() / "USER.BAK", false, "vextint's USER.BAK");
  if (fs::exists(host.Data() / "NEWUSER.LST")) throw std::runtime_error("vextint left NEWUSER.LST");
  return figures;
}

RunFigures RunTransform(const BenchHost& host) {
  DirectoryWatch watch(host.Data(), IN_MOVED_TO, "USER.LST");
  const RunFigures figures = RunPlain({MINIMAL_TRANSFORM, host.Data().string()}, watch);
  bench::ExpectOutput(host.Pristine(), host.UserFile(), true, "minimal_transform's USER.LST");
  return figures;
}

RunFigures RunCopy(const BenchHost& host, bool flushed) {
  DirectoryWatch watch(host.Data(), IN_CLOSE_WRITE, "COPY.LST");
  std::vector<std::string> command = {"dd", "if=" + host.UserFile().string(),
                                      "of=" + (host.Data() / "COPY.LST").string(), BlockSize, "status=none"};
  if (flushed) command.push_back("conv=fsync");
  const RunFigures figures = RunPlain(command, watch);
  bench::ExpectOutput(host.Pristine(), host.Data() / "COPY.LST", false, "dd's copy");
  return figures;
}

RunFigures Run(Contender contender, const BenchHost& host) {
  host.Reset();
  switch (contender) {
    case Program: return RunProgram(host);
    case Transform: return RunTransform(host);
    case FlushedCopy: return RunCopy(host, true);
    default: return RunCopy(host, false);
  }
}

using Series = std::map<std::string, std::vector<double>>;

// One repetition: every contender on the same file, the first of them
// chosen by the repetition's number; the ratios of this repetition.
void RunRepetition(int repetition, const BenchHost& host, Series& series) {
  std::array<RunFigures, ContenderCount> figures;
  for (int turn = 0; turn < ContenderCount; ++turn) {
    const auto contender = static_cast<Contender>((repetition + turn) % ContenderCount);
    figures[contender] = Run(contender, host);
  }
  const RunFigures& program = figures[Program];
  for (int other = Transform; other < ContenderCount; ++other) {
    const std::string name = ContenderNames[static_cast<std::size_t>(other)];
    series["vextint/" + name].push_back(program.windowSeconds / figures[other].windowSeconds);
    series["cpu_vextint/" + name].push_back(program.cpuSeconds / figures[other].cpuSeconds);
  }
  for (int contender = Program; contender < ContenderCount; ++contender) {
    const std::string name = ContenderNames[static_cast<std::size_t>(contender)];
    series[name + "_ms"].push_back(figures[contender].windowSeconds * 1e3);
    series[name + "_peak_MB"].push_back(figures[contender].peakMegabytes);
  }
  series["vextint_terminal_kB"].push_back(program.terminalKilobytes);
  const RunFigures& transform = figures[Transform];
  if (program.windowCpuSeconds && transform.windowCpuSeconds) {
    series["cpu_window_vextint/transform"].push_back(*program.windowCpuSeconds / *transform.windowCpuSeconds);
    series["vextint_window_cpu_ms"].push_back(*program.windowCpuSeconds * 1e3);
    series["transform_window_cpu_ms"].push_back(*transform.windowCpuSeconds * 1e3);
  }
}

void BM_ProcessesSideBySide(benchmark::State& state) {
  const auto records = static_cast<std::size_t>(state.range(0));
  const BenchHost host(records);
  Series series;
  int repetition = 0;
  for (auto _ : state) {
    RunRepetition(repetition++, host, series);
    state.SetIterationTime(series["vextint_ms"].back() / 1e3);
  }
  for (const auto& [name, values] : series) state.counters[name] = Median(values);
  state.counters["file_MB"] = static_cast<double>(records * RecordSize) / 1e6;
}
// Fewer repetitions of the larger file: each one writes some 3 GB.
BENCHMARK(BM_ProcessesSideBySide)->Arg(300000)->Iterations(12)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ProcessesSideBySide)->Arg(1000000)->Iterations(8)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace
