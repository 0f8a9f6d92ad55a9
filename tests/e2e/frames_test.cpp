// What reaches the terminal while the pass works, frame by frame, on a
// disk made slow: strace holds up every read and every flush of the real
// program in its pseudo-terminal, and records where in the terminal's
// output each read, block write and flush of the user files began. Every
// frame must show a record's number over that record's own colours, and
// what stands while the disk keeps the run waiting must be the last
// record drawn.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <ostream>
#include <regex>
#include <string>
#include <vector>

#include "host/terminal/renderer.h"
#include "program_run.h"

namespace e2e {
namespace {

namespace fs = std::filesystem;

constexpr std::size_t RecordsPerBlock = 51;

// A moment at which the run began to wait on the disk, by how much of
// the terminal's output had been sent by then.
struct DiskWait {
  std::size_t terminalBytes;
  std::string what;  // "read", "write" or "flush"
  std::size_t block;  // the how-manieth read or write of its file, from 0
};

struct TracedRun {
  std::size_t terminalBytes = 0;
  std::vector<DiskWait> waits;
};

// strace's lines for openat, read, write and fsync, in order: which
// descriptor is which file, the bytes the terminal was sent, and where
// USER.LST was read, NEWUSER.LST written and anything flushed. A block's
// read that meets the end of the file reads on until it reads nothing:
// reads of USER.LST one after the other are one block's.
TracedRun ReadTrace(const fs::path& trace) {
  static const std::regex Opened(R"re(^openat\([^,]*, "([^"]*)".*\) += (\d+))re");
  static const std::regex Call(R"re(^(read|write|fsync)\((\d+)(?:, .*)?\) += (-?\d+)( \(DELAYED\))?$)re");
  TracedRun run;
  std::map<int, std::string> names;
  std::size_t reads = 0, writes = 0;
  std::string previous;
  std::ifstream lines(trace);
  std::smatch match;
  for (std::string line; std::getline(lines, line);) {
    if (std::regex_search(line, match, Opened)) names[std::stoi(match[2])] = fs::path(match[1].str()).filename();
    if (!std::regex_search(line, match, Call)) continue;
    const std::string call = match[1].str() + " " + names[std::stoi(match[2])];
    if (call == "write tty") run.terminalBytes += std::stoul(match[3]);
    if (call == "read USER.LST" && previous != call) run.waits.push_back({run.terminalBytes, "read", reads++});
    if (call == "write NEWUSER.LST") run.waits.push_back({run.terminalBytes, "write", writes++});
    if (match[1] == "fsync") run.waits.push_back({run.terminalBytes, "flush", 0});
    previous = call;
  }
  return run;
}

// The number of the record whose display the screen shows, if any.
std::optional<std::size_t> RecordShown(const testsupport::TerminalEmulator& screen) {
  static const std::regex Number(R"(^Changing Record: (\d+) *$)");
  std::smatch match;
  const std::string row = screen.RowText(8);
  if (!std::regex_match(row, match, Number)) return std::nullopt;
  return std::stoul(match[1]);
}

// What is wrong with the record display on the screen: its number over
// another record's colours, or new colours that are not the first
// record's. Empty for a screen that shows no record yet.
std::string DisplayFaults(const testsupport::TerminalEmulator& screen, const std::string& userFile) {
  const std::optional<std::size_t> record = RecordShown(screen);
  if (!record) return "";
  std::string faults = SwatchRowFaults(screen, 13, ColoursOfRecord(userFile, *record));
  if (!faults.empty()) faults = "record " + std::to_string(*record) + " over other colours: " + faults;
  if (!RowHas(screen, 16, "New Colors: ") || !SwatchRowFaults(screen, 19, ColoursOfRecord(userFile, 0)).empty())
    faults += "no new colours under record " + std::to_string(*record);
  return faults;
}

// The record that must stand while the run waits: none before the first
// read; the last of the block before for a read; the block's last for its
// write; the last of all for a flush, which follows them all.
std::optional<std::size_t> RecordStandingAt(const DiskWait& wait, std::size_t records) {
  const auto lastOfBlock = [&](std::size_t block) { return std::min((block + 1) * RecordsPerBlock, records) - 1; };
  if (wait.what == "read") return wait.block == 0 ? std::nullopt : std::optional(lastOfBlock(wait.block - 1));
  if (wait.what == "write") return lastOfBlock(wait.block);
  return records - 1;
}

std::vector<std::size_t> FrameEnds(const std::string& output) {
  const std::string end(host::terminal::FrameEnd);
  std::vector<std::size_t> ends;
  for (std::size_t at = output.find(end); at != std::string::npos; at = output.find(end, at + 1))
    ends.push_back(at + end.size());
  return ends;
}

struct SlowDisk {
  const char* name;
  std::vector<std::string> delays;  // strace's injections
  bool readsSlow;
};

void PrintTo(const SlowDisk& disk, std::ostream* out) { *out << disk.name; }

class EndToEndFrames : public ::testing::TestWithParam<SlowDisk> {};

// Every read 20 ms longer (a disk slower than the frames' pace) and every
// flush a fifth of a second; or the disk as it is, answering at once, but
// for the flush.
INSTANTIATE_TEST_SUITE_P(
    SlowDisks, EndToEndFrames,
    ::testing::Values(SlowDisk{"ReadsAndFlushesSlow",
                               {"-e", "inject=read:delay_exit=20000", "-e", "inject=fsync:delay_enter=200000"}, true},
                      SlowDisk{"FlushesSlow", {"-e", "inject=fsync:delay_enter=200000"}, false}),
    [](const ::testing::TestParamInfo<SlowDisk>& info) { return info.param.name; });

TEST_P(EndToEndFrames, EveryFrameShowsARecordOverItsOwnColoursAndAWaitFindsTheLastStanding) {
  const std::optional<std::string> strace = UsableStrace();
  if (!strace) GTEST_SKIP() << "strace is not installed (tools/install-deps installs it), or may not trace here";
  constexpr std::size_t Records = 600;
  SampleHost host({"--records", std::to_string(Records)});
  const std::string before = ReadFile(host.UserFile());
  const fs::path trace = host.Root() / "trace.txt";
  RunOptions options = OptionsWith({host.Parameter()}, &host);
  options.redirectErrorsTo = (host.Root() / "stderr.txt").string();
  std::vector<std::string> arguments = {"-e", "trace=openat,read,write,fsync"};
  arguments.insert(arguments.end(), GetParam().delays.begin(), GetParam().delays.end());
  ProgramRun run(UnderStrace(options, *strace, arguments, trace));
  ASSERT_TRUE(run.WaitForText(22, "Any key = exit")) << run.Picture();
  run.Type("x");
  ASSERT_EQ(run.ExitCode(), 0) << run.Picture();
  ASSERT_TRUE(ReadFile(host.UserFile()) == WithFirstRecordsColours(before));

  const std::string& output = run.Session().RawOutput();
  const TracedRun traced = ReadTrace(trace);
  ASSERT_EQ(traced.terminalBytes, output.size()) << "the trace does not account for the terminal's output";
  // Every block read, and the read that finds the end; every block
  // written; at least the new file's flush.
  const auto count = [&](const char* what) {
    return std::count_if(traced.waits.begin(), traced.waits.end(), [&](const DiskWait& w) { return w.what == what; });
  };
  const std::size_t blocks = (Records + RecordsPerBlock - 1) / RecordsPerBlock;
  ASSERT_EQ(count("read"), static_cast<long>(blocks + 1));
  ASSERT_EQ(count("write"), static_cast<long>(blocks));
  ASSERT_GE(count("flush"), 1);

  // The output frame by frame, and the disk's waits among the frames.
  const std::vector<std::size_t> ends = FrameEnds(output);
  testsupport::TerminalEmulator screen;
  std::size_t fed = 0, framesWithRecords = 0;
  auto wait = traced.waits.begin();
  for (std::size_t end : ends) {
    for (; wait != traced.waits.end() && wait->terminalBytes <= end; ++wait) {
      SCOPED_TRACE(wait->what + " " + std::to_string(wait->block));
      screen.Feed(std::string_view(output).substr(fed, wait->terminalBytes - fed));
      fed = wait->terminalBytes;
      ASSERT_TRUE(std::binary_search(ends.begin(), ends.end(), fed)) << "the disk waits in the middle of a frame";
      EXPECT_EQ(DisplayFaults(screen, before), "") << screen.DumpText();
      // On a disk that answers at once a wait may find a record of a
      // moment before standing; never one still to come.
      const std::optional<std::size_t> standing = RecordStandingAt(*wait, Records);
      if (GetParam().readsSlow || wait->what == "flush") {
        EXPECT_EQ(RecordShown(screen), standing) << screen.DumpText();
      } else if (RecordShown(screen)) {
        EXPECT_LE(RecordShown(screen), standing) << screen.DumpText();
      }
    }
    screen.Feed(std::string_view(output).substr(fed, end - fed));
    fed = end;
    if (RecordShown(screen)) ++framesWithRecords;
    ASSERT_EQ(DisplayFaults(screen, before), "") << "the frame ending at byte " << end << "\n" << screen.DumpText();
  }
  EXPECT_EQ(wait, traced.waits.end()) << "a wait after the last frame";
  // On the slow disk, the last record of every block stood while the next was read.
  if (GetParam().readsSlow) {
    EXPECT_GE(framesWithRecords, blocks);
  }
}

}  // namespace
}  // namespace e2e
