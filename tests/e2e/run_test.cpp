// A whole run as the sysop sees it, in a real terminal: the banner, the
// colour display held after the last record, the credits box and its
// wait, the blank screen, and the user files on disk afterwards.

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <regex>
#include <string>

#include "program_run.h"
#include "support/other_processes.h"
#include "support/screen_picture.h"

namespace e2e {
namespace {

const std::filesystem::path GoldenDir = std::filesystem::path(__FILE__).parent_path() / "golden";
constexpr int Records = 60;
constexpr std::uint8_t WhiteOnBlack = 0x0F;
constexpr std::uint8_t WhiteOnBlue = 0x1F;
constexpr std::uint8_t WhiteOnRed = 0x4F;
constexpr std::uint8_t LightGreenOnRed = 0x4A;
constexpr std::uint8_t DarkGreyOnGreen = 0x28;

bool AttributeIs(const testsupport::TerminalEmulator& screen, int column, int row,
                 std::uint8_t attribute) {
  return screen.AttributeAt(column, row) == attribute;
}

bool ShowsCreditsBox(const testsupport::TerminalEmulator& screen) {
  return RowHas(screen, 22, "Any key = exit, <ESC> = pause, or wait for timeout....") &&
         screen.CellText(3, 2) == "╔" && AttributeIs(screen, 3, 2, WhiteOnRed) &&
         RowHas(screen, 3, "VEXTINT.EXE(c)") && RowHas(screen, 3, "For Vex v2.6e") &&
         AttributeIs(screen, 20, 22, LightGreenOnRed) && screen.CellText(1, 1) == "▓" &&
         AttributeIs(screen, 1, 1, DarkGreyOnGreen);
}

bool BlankWhiteOnBlack(const testsupport::TerminalEmulator& screen) {
  return ScreenIsBlank(screen) && AttributeIs(screen, 1, 1, WhiteOnBlack) &&
         AttributeIs(screen, 80, 25, WhiteOnBlack);
}

// The line a run that did the job ends with, on the terminal or in the log.
std::string DoneLine(const SampleHost& host, int records, const std::string& fragment = "") {
  return "Done: " + std::to_string(records) + " records rewritten with the first record's colours in " +
         host.UserFile().string() + "; the previous user file is " + (host.UserDirectory() / "USER.BAK").string() +
         fragment;
}

// The screen blank white on black as the credits leave it, and on it, once
// the terminal is given back, what the run did, where the cursor stood:
// at the top.
std::string LeftBlankButForFaults(const testsupport::TerminalEmulator& screen, const std::string& line) {
  std::string faults = LastWordsFaults(screen, 1, {line});
  if (!AttributeIs(screen, 80, 25, WhiteOnBlack)) faults += "the screen is not cleared white on black";
  return faults;
}

// At real speed, on a host that names its files on drive C as it would
// under DOS: the one run whose holds are the real ones.
TEST(EndToEndRun, ShowsEveryScreenInTurnAndRewritesEveryRecord) {
  SampleHost host({"--records", std::to_string(Records), "--drive", "C", "--fragment", "100"});
  const std::string before = ReadFile(host.UserFile());
  ProgramRun run(OptionsWith({host.Parameter()}, &host));

  ASSERT_TRUE(run.WaitFor([](const testsupport::TerminalEmulator& screen) {
    return RowHas(screen, 2, "VEXTINT.EXE(c) Version 1.0") &&
           RowHas(screen, 4, "Globally Changes All User Colors for V.E.X. v2.6e") &&
           screen.CellText(1, 1) == "╔" && AttributeIs(screen, 40, 4, WhiteOnBlue);
  })) << "no banner:\n" << run.Picture();

  const std::string lastOld = ColoursOfRecord(before, Records - 1);
  const std::string newColours = ColoursOfRecord(before, 0);
  const bool held = run.WaitFor([&](const testsupport::TerminalEmulator& screen) {
    return RowHas(screen, 8, "Changing Record: " + std::to_string(Records - 1)) &&
           RowHas(screen, 16, "New Colors: ") && SwatchRowFaults(screen, 13, lastOld).empty() &&
           SwatchRowFaults(screen, 19, newColours).empty();
  });
  ASSERT_TRUE(held) << "no display of the last record: "
                    << SwatchRowFaults(run.Screen(), 13, lastOld) << "\nnew colours: "
                    << SwatchRowFaults(run.Screen(), 19, newColours) << "\n"
                    << run.Picture();
  EXPECT_TRUE(RowHas(run.Screen(), 10, "Old Colors: "));
  EXPECT_TRUE(RowHas(run.Screen(), 12, "Black And White                  ANSI"));
  EXPECT_TRUE(AttributeIs(run.Screen(), 1, 8, WhiteOnBlack));
  // The whole screen, the banner above included, as the README shows it.
  testsupport::ExpectGoldenScreen(GoldenDir / "pass_display.txt", run.Screen().Dump());

  ASSERT_TRUE(run.WaitFor(ShowsCreditsBox)) << "no credits box:\n" << run.Picture();
  const auto boxShown = std::chrono::steady_clock::now();
  run.Type("x");
  ASSERT_EQ(run.ExitCode(), 0) << run.Picture();
  // The ten-second timeout cannot have ended the wait.
  EXPECT_LT(std::chrono::steady_clock::now() - boxShown, std::chrono::seconds(8));
  EXPECT_EQ(LeftBlankButForFaults(run.Screen(), DoneLine(host, Records, ", with the trailing fragment of 100 bytes "
                                                                        "that was not copied")),
            "");

  EXPECT_TRUE(ReadFile(host.UserFile()) == WithFirstRecordsColours(before))
      << "USER.LST is not the old file with the first record's colours in every record";
  EXPECT_TRUE(ReadFile(host.UserDirectory() / "USER.BAK") == before);
  EXPECT_FALSE(std::filesystem::exists(host.UserDirectory() / "NEWUSER.LST"));
  EXPECT_EQ(TerminalGivenBackFaults(run.Screen()), "");
}

TEST(EndToEndRun, EscPausesTheWaitUntilTheNextKey) {
  SampleHost host({"--records", "3"});
  ProgramRun run(OptionsWith({host.Parameter()}, &host, true));
  ASSERT_TRUE(run.WaitFor(ShowsCreditsBox)) << run.Picture();

  run.Type("\x1b");
  ASSERT_TRUE(run.WaitFor([](const testsupport::TerminalEmulator& screen) {
    return RowHas(screen, 22, "Any key = exit") && !RowHas(screen, 22, "<ESC>") &&
           AttributeIs(screen, 40, 22, LightGreenOnRed);
  })) << "no pause prompt:\n" << run.Picture();
  // Well past the ten seconds of the wait on the child's clock.
  const auto pastTimeout =
      FastClockAvailable() ? std::chrono::seconds(2) : std::chrono::seconds(11);
  run.WaitFor([](const testsupport::TerminalEmulator&) { return false; }, pastTimeout);
  ASSERT_FALSE(run.Session().Exited()) << "the pause timed out";
  EXPECT_TRUE(RowHas(run.Screen(), 22, "Any key = exit"));

  run.Type("y");
  EXPECT_EQ(run.ExitCode(), 0);
  EXPECT_EQ(LeftBlankButForFaults(run.Screen(), DoneLine(host, 3)), "");
  EXPECT_EQ(TerminalGivenBackFaults(run.Screen()), "");
}

// Also in 24-bit colour, which the other runs do not ask for.
TEST(EndToEndRun, WaitEndsByItselfAfterTheTimeout) {
  SampleHost host({"--records", "3", "--alternate"});
  const std::string before = ReadFile(host.UserFile());
  RunOptions options = OptionsWith({host.Parameter()}, &host, true);
  options.environment.emplace_back("COLORTERM", "truecolor");
  ProgramRun run(options);
  ASSERT_TRUE(run.WaitFor(ShowsCreditsBox)) << run.Picture();
  EXPECT_EQ(run.ExitCode(), 0);
  EXPECT_EQ(LeftBlankButForFaults(run.Screen(), DoneLine(host, 3)), "");
  EXPECT_TRUE(ReadFile(host.UserFile()) == WithFirstRecordsColours(before));
  EXPECT_EQ(TerminalGivenBackFaults(run.Screen()), "");
}

// The job done twice: the first run rewrites the records and says so, the
// second finds nothing to change, shows the whole run all the same, and
// keeps the original colours in USER.BAK byte for byte. Each says what it
// did in the batch log, where standard error is one, and on the terminal
// after the screen is given back, where it is the terminal: the line that
// a second run would otherwise look the same as the first without.
TEST(EndToEndRun, ASecondRunChangesNothingAndEachRunSaysWhatItDid) {
  for (const bool logged : {true, false}) {
    SCOPED_TRACE(logged ? "standard error a log" : "standard error the terminal");
    SampleHost host({"--records", "30", "--fragment", "100"});
    const std::string before = ReadFile(host.UserFile());
    const std::filesystem::path log = host.Root() / "stderr.txt";
    const std::string userFile = host.UserFile().string();
    const std::string backup = (host.UserDirectory() / "USER.BAK").string();
    const std::string said[] = {
        DoneLine(host, 30, ", with the trailing fragment of 100 bytes that was not copied"),
        "Nothing to change: the 30 records of " + userFile + " have the first record's colours, so it and " +
            backup + " are kept as they were",
    };
    for (const std::string& line : said) {
      SCOPED_TRACE(line);
      RunOptions options = OptionsWith({host.Parameter()}, &host, true);
      if (logged) options.redirectErrorsTo = log.string();
      ProgramRun run(options);
      ASSERT_TRUE(run.WaitFor([](const testsupport::TerminalEmulator& screen) {
        return RowHas(screen, 8, "Changing Record: 29");
      })) << run.Picture();
      ASSERT_TRUE(run.WaitFor(ShowsCreditsBox)) << run.Picture();
      run.Type("x");
      ASSERT_EQ(run.ExitCode(), 0) << run.Picture();
      if (logged) {
        EXPECT_EQ(ReadFile(log), line + "\n");
        EXPECT_TRUE(BlankWhiteOnBlack(run.Screen())) << run.Picture();
      } else {
        EXPECT_EQ(LeftBlankButForFaults(run.Screen(), line), "");
      }
      EXPECT_TRUE(ReadFile(host.UserFile()) == WithFirstRecordsColours(before));
      EXPECT_TRUE(ReadFile(host.UserDirectory() / "USER.BAK") == before);
      EXPECT_FALSE(std::filesystem::exists(host.UserDirectory() / "NEWUSER.LST"));
    }
  }
}

// While nobody else opens USER.LST the run asks the kernel nothing about
// its hold of it, block after block: the lease's signal would tell it of
// an open (the stops' tests make one).
TEST(EndToEndRun, AsksTheKernelNothingAboutItsHoldWhileNobodyElseOpensTheUserFile) {
  const std::optional<std::string> strace = UsableStrace();
  if (!strace) GTEST_SKIP() << "strace is not installed (tools/install-deps installs it), or may not trace here";
  SampleHost host({"--records", "1000"});
  if (!testsupport::LeasesWorkIn(host.UserDirectory().string()))
    GTEST_SKIP() << "the temporary directory's file system does not lease files";
  const std::filesystem::path trace = host.Root() / "trace.txt";
  ProgramRun run(UnderStrace(OptionsWith({host.Parameter()}, &host), *strace, {"-e", "trace=fcntl"}, trace));
  ASSERT_TRUE(run.WaitFor(ShowsCreditsBox)) << run.Picture();
  run.Type("x");
  ASSERT_EQ(run.ExitCode(), 0) << run.Picture();
  const std::string calls = ReadFile(trace);
  EXPECT_TRUE(std::regex_search(calls, std::regex(R"(F_SETLEASE, F_WRLCK\) += 0)"))) << calls;
  EXPECT_EQ(calls.find("F_GETLEASE"), std::string::npos) << calls;
}

}  // namespace
}  // namespace e2e
