// The real program on this machine's kernel, watched by strace from its
// start to its end: it confines itself once it holds the user directory
// and puts its system-call filter on before it opens USER.LST, and
// nothing it does after that is refused, so that a confined run draws,
// times and reports as an unconfined one would. Where the kernel has no
// Landlock, or strace cannot trace here, there is nothing to watch.

#include <unistd.h>

#include <gtest/gtest.h>

#include <cctype>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "host/files/posix/landlock.h"
#include "host/files/posix/system_call_filter.h"
#include "program_run.h"
#include "support/emulator.h"

namespace e2e {
namespace {

namespace fs = std::filesystem;

constexpr const char* Strace = "/usr/bin/strace";
// A time zone read from a file of its own, where the machine has it.
constexpr const char* ZoneName = "Europe/Berlin";
const fs::path ZoneFile = fs::path("/usr/share/zoneinfo") / ZoneName;

std::vector<std::string> LinesOf(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream stream(text);
  for (std::string line; std::getline(stream, line);) lines.push_back(line);
  return lines;
}

// The trace's line numbers of the restriction, of the filter's load, of
// USER.LST's open and of the last open of the time zone; -1 for one that
// is not there.
struct Milestones {
  long restricted = -1;
  long filtered = -1;
  long userFileOpened = -1;
  long zoneRead = -1;
};

Milestones MilestonesIn(const std::vector<std::string>& trace) {
  Milestones found;
  for (long number = 0; number < static_cast<long>(trace.size()); ++number) {
    const std::string& line = trace[static_cast<std::size_t>(number)];
    if (found.restricted < 0 && line.find("landlock_restrict_self(") != std::string::npos &&
        line.ends_with(" = 0"))
      found.restricted = number;
    if (found.filtered < 0 && line.find("seccomp(SECCOMP_SET_MODE_FILTER, ") != std::string::npos &&
        line.ends_with(" = 0"))
      found.filtered = number;
    if (found.userFileOpened < 0 && line.find("openat(") != std::string::npos &&
        line.find("\"USER.LST\"") != std::string::npos)
      found.userFileOpened = number;
    if (line.find("open") != std::string::npos &&
        (line.find("zoneinfo") != std::string::npos || line.find("/etc/localtime") != std::string::npos))
      found.zoneRead = number;
  }
  return found;
}

// Every call after the restriction that a refusal ended, as Landlock
// refuses: a confined run should meet none.
std::string RefusedAfter(const std::vector<std::string>& trace, long restricted) {
  std::string refused;
  for (std::size_t number = static_cast<std::size_t>(restricted) + 1; number < trace.size(); ++number) {
    const std::string& line = trace[number];
    for (const char* refusal : {"= -1 EACCES", "= -1 EPERM", "= -1 EXDEV"})
      if (line.find(refusal) != std::string::npos) refused += line + "\n";
  }
  return refused;
}

// One run of the program under strace, and what it is to show.
struct TracedRun {
  const char* name;
  std::vector<std::string> (*arguments)(const SampleHost& host);
  void (*arrange)(const SampleHost& host);
  bool showsTheCredits;  // which wait for a key
  int exitCode;
  const char* inOutput;  // what standard output holds (the check's line)
  const char* inErrors;  // what standard error holds (the system's reason)
};

std::vector<std::string> Run(const SampleHost& host) { return {host.Parameter()}; }
std::vector<std::string> Check(const SampleHost& host) { return {"--check", host.Parameter()}; }
void AsMade(const SampleHost&) {}
// A directory under USER.BAK, which the rotation cannot remove: a fatal
// stop after the restriction, which names the system's reason.
void DirectoryUnderBackup(const SampleHost& host) { fs::create_directory(host.UserDirectory() / "USER.BAK"); }

const TracedRun TracedRuns[] = {
    {"a whole run", Run, AsMade, true, 0, "", ""},
    {"a run stopped by what the system refuses", Run, DirectoryUnderBackup, false, 5, "",
     "USER.BAK: Is a directory)"},
    {"the check", Check, AsMade, false, 0, "Confinement: beneath the user directory, by Landlock ABI", ""},
};

void PrintTo(const TracedRun& traced, std::ostream* out) { *out << traced.name; }

class EndToEndConfinement : public ::testing::TestWithParam<TracedRun> {
 protected:
  void SetUp() override {
    if (host::files::posix::PlatformLandlock().Ask().abi <= 0) GTEST_SKIP() << "this kernel has no Landlock";
    if (access(Strace, X_OK) != 0 || std::system("/usr/bin/strace -o /dev/null /bin/true 2>/dev/null") != 0)
      GTEST_SKIP() << "strace cannot trace here";
  }

  RunOptions TracedOptions(const SampleHost& host, const TracedRun& traced) const {
    RunOptions options = OptionsWith(traced.arguments(host), &host);
    options.command = {Strace, "-f", "-o", (host.Root() / "trace.txt").string(), "--"};
    for (const std::string& word : testsupport::ProgramCommand(ProgramPath())) options.command.push_back(word);
    options.redirectOutputTo = (host.Root() / "stdout.txt").string();
    options.redirectErrorsTo = (host.Root() / "stderr.txt").string();
    if (fs::exists(ZoneFile)) options.environment.emplace_back("TZ", ZoneName);
#ifdef __SANITIZE_ADDRESS__
    // The leak check at the exit cannot run under a tracer.
    options.environment.emplace_back("ASAN_OPTIONS", "detect_leaks=0");
#endif
    return options;
  }
};

TEST_P(EndToEndConfinement, ConfinesItselfBeforeUserLstAndIsRefusedNothingAfter) {
  const TracedRun& traced = GetParam();
  SampleHost host({"--records", "3"});
  traced.arrange(host);
  ProgramRun run(TracedOptions(host, traced));
  if (traced.showsTheCredits) {
    ASSERT_TRUE(run.WaitForText(22, "Any key = exit")) << run.Picture();
    run.Type("y");
  }
  EXPECT_EQ(run.ExitCode(), traced.exitCode) << run.Picture();

  const std::vector<std::string> trace = LinesOf(ReadFile(host.Root() / "trace.txt"));
  const Milestones milestones = MilestonesIn(trace);
  ASSERT_GE(milestones.restricted, 0) << "no restriction in the trace";
  EXPECT_GT(milestones.userFileOpened, milestones.restricted);
  if (host::files::posix::PlatformSystemCallFilter().Ask() == 0) {
    EXPECT_GT(milestones.filtered, milestones.restricted);
    EXPECT_LT(milestones.filtered, milestones.userFileOpened);
  }
  // The closing screen's clock needs the time zone; it was taken first.
  EXPECT_GE(milestones.zoneRead, 0);
  EXPECT_LT(milestones.zoneRead, milestones.restricted);
  EXPECT_EQ(RefusedAfter(trace, milestones.restricted), "");
  EXPECT_NE(ReadFile(host.Root() / "stdout.txt").find(traced.inOutput), std::string::npos);
  EXPECT_NE(ReadFile(host.Root() / "stderr.txt").find(traced.inErrors), std::string::npos);
}

INSTANTIATE_TEST_SUITE_P(EveryWayOut, EndToEndConfinement, ::testing::ValuesIn(TracedRuns),
                         [](const ::testing::TestParamInfo<TracedRun>& info) {
                           std::string name;
                           for (const char c : std::string(info.param.name))
                             if (std::isalnum(static_cast<unsigned char>(c))) name += c;
                           return name;
                         });

}  // namespace
}  // namespace e2e
