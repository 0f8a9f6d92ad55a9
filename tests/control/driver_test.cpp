#include "control/driver.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "console/console.h"
#include "hostconfig/status_file.h"
#include "host/runtime/command_line.h"
#include "support/faulty_files.h"
#include "support/confinement_answers.h"
#include "support/memory_console.h"
#include "support/screen_dump.h"
#include "support/screen_frames.h"
#include "support/screen_picture.h"
#include "support/shell_words.h"
#include "support/stops.h"
#include "support/temp_dir.h"
#include "support/user_files.h"

namespace {

// The pass runs in this process, which must not confine itself.
const testsupport::TestProcessUnconfined unconfined;

using testsupport::FileOperation;
using testsupport::ExitCodeOf;

std::vector<std::string> Parameters() {
  std::vector<std::string> parameters;
  for (int number = 1; number <= host::runtime::ParameterCount(); ++number)
    parameters.push_back(host::runtime::Parameter(number));
  return parameters;
}

TEST(CommandLine, CutsTheJoinedArgumentsAtEveryByteUpTo0x20) {
  struct Case {
    std::vector<std::string> arguments;
    std::vector<std::string> parameters;
  };
  const std::vector<Case> cases = {
      {{}, {}},
      {{"C:\\HOST"}, {"C:\\HOST"}},
      // No quoting: a directory with a blank in it arrives as two.
      {{"C:\\MY DIR"}, {"C:\\MY", "DIR"}},
      {{"  lead", "trail \t "}, {"lead", "trail"}},
      {{"a\tb\x01" "c\x1F" "d\r\ne"}, {"a", "b", "c", "d", "e"}},
      {{"", ""}, {}},
      // 0x21 and everything above 0x7E stay inside a parameter.
      {{"!\x7F\x80\x82\xFF"}, {"!\x7F\x80\x82\xFF"}},
      {{"one", "two", "three"}, {"one", "two", "three"}},
  };
  for (const Case& c : cases) {
    host::runtime::SetCommandLine(c.arguments);
    EXPECT_EQ(Parameters(), c.parameters) << testing::PrintToString(c.arguments);
  }
  for (int separator = 1; separator <= 0x20; ++separator) {
    host::runtime::SetCommandLine({std::string("x") + static_cast<char>(separator) + "y"});
    EXPECT_EQ(Parameters(), (std::vector<std::string>{"x", "y"})) << "byte " << separator;
  }
  const char* const argv[] = {"vextint", "C:\\A", "B"};
  host::runtime::SetCommandLine(3, argv);
  EXPECT_EQ(Parameters(), (std::vector<std::string>{"C:\\A", "B"}));
  EXPECT_EQ(host::runtime::Parameter(0), "");
  EXPECT_EQ(host::runtime::Parameter(3), "");
}

// The start-up check on the watched twin, with real files under drive C:
// reached through the counting fault twin.
class CheckStartupTest : public testsupport::RecordedConsoleTest {
 protected:
  CheckStartupTest() : drive_('C', dir_.Path().string()) {
    // Something on every row, row 25 included, to show what is cleared.
    for (int row = 1; row < 25; ++row) console::WriteText(console::RepeatCharacter('.', 80));
    console::WriteText(console::RepeatCharacter('.', 79));
    console::SetWindow(1, 1, 80, 25);
  }

  int Check(const std::vector<std::string>& arguments) {
    host::runtime::SetCommandLine(arguments);
    testing::internal::CaptureStderr();
    const int exitCode =
        ExitCodeOf([] { control::CheckStartup("VEXTINT", "2.6e", "17 July 93", "1.0"); });
    log_ = testing::internal::GetCapturedStderr();
    return exitCode;
  }

  testsupport::TempDir dir_;
  testsupport::DriveSetting drive_;
  testsupport::FaultyFiles files_;
  testsupport::InstalledFiles installed_{files_};
  std::string log_;
};

TEST_F(CheckStartupTest, AnyCountButOneShowsTheUsageLinesForTenSecondsAndOpensNothing) {
  const std::string line1 =
      "The first parameter passed to this program must be the path to the ";
  const std::string line4 = "Please read the documentation for correct usage of this program.";
  ASSERT_EQ(line1.size(), 67u);
  // Where several parameters came, a directory with a blank in its name is
  // the likeliest cause, and the log's last line says how to name one.
  const std::string blanks =
      "; the command line is cut at blanks, so for a directory whose name holds one, map a drive to it (" +
      testsupport::DriveForBlanks +
      ") or run \"vextint .\" in it. Names are never cut short; one longer than 255 characters is refused.";
  struct Case {
    std::vector<std::string> arguments;
    std::string given;  // as the log's last line tells it
  };
  const Case cases[] = {
      {{}, "no parameter was given)"},
      {{"C:\\MY DIR"}, "2 parameters were given: \"C:\\MY\" \"DIR\")" + blanks},
  };
  for (const auto& [arguments, given] : cases) {
    SCOPED_TRACE(testing::PrintToString(arguments));
    console::InitConsole();
    const std::size_t pausesBefore = twin_.Pauses().size();
    twin_.QueueKey(' ', twin_.NowMs());
    const std::size_t keysBefore = twin_.KeysLeft();

    EXPECT_EQ(Check(arguments), 1);
    EXPECT_EQ(files_.TotalCalls(), 0);
    EXPECT_EQ(testsupport::DumpText(console::Screen(), 8, 12),
              testsupport::Rows({line1 + std::string(13, ' '),
                                 "STATUS.DAT file." + std::string(64, ' '), std::string(80, ' '),
                                 line4 + std::string(80 - line4.size(), ' '),
                                 std::string(80, ' ')}));
    for (int column = 1; column <= 67; ++column)
      EXPECT_EQ(console::Screen().At(column, 8).attribute, 0x0F) << "column " << column;
    // A plain wait: the key stays, and the screen is left as it stood.
    ASSERT_GT(twin_.Pauses().size(), pausesBefore);
    EXPECT_EQ(twin_.Pauses().back(), 10000u);
    EXPECT_EQ(twin_.KeysLeft(), keysBefore);
    EXPECT_EQ(Frames().back(), twin_.Presented());
    // The log's copy of the first line ends at its last word.
    EXPECT_EQ(log_, line1.substr(0, 66) + "\nSTATUS.DAT file.\n" + line4 +
                        "\nUsage: vextint DIR, where DIR is the directory that holds STATUS.DAT (" + given + "\n");
  }
}

// The directory as typed is the one used: beside another that differs
// from it only in case, the upper-cased name would find the other.
TEST_F(CheckStartupTest, KeepsTheParameterUpperCasedAndLoadsTheRecordFromTheDirectoryAsTyped) {
  const std::string bytes(6253, '\x5A');
  testsupport::WriteFile(dir_ / "host/data/STATUS.DAT", bytes);
#if !defined(_WIN32)
  // Windows's folders cannot differ only in case.
  testsupport::WriteFile(dir_ / "HOST/DATA/STATUS.DAT", std::string(6253, '\x33'));
#endif
  console::SetCursorScanLines(0, 7);

  EXPECT_EQ(Check({"c:\\host\\data"}), -1);
  EXPECT_EQ(control::StatusDirectory, "C:\\HOST\\DATA");
  EXPECT_EQ(std::string(hostconfig::LoadedStatusRecord.bytes.begin(),
                        hostconfig::LoadedStatusRecord.bytes.end()),
            bytes);
  ASSERT_FALSE(files_.Log().empty());
  EXPECT_EQ(files_.Log().front(), "Open c:\\host\\data\\STATUS.DAT");
  // Rows 1-24 cleared in the start-up colours, row 25 left alone.
  EXPECT_EQ(testsupport::DumpText(console::Screen(), 24, 25),
            testsupport::Rows({std::string(80, ' '), std::string(79, '.') + " "}));
  EXPECT_EQ(console::CurrentWindow(), (console::Window{1, 1, 80, 24}));
  EXPECT_EQ(console::CursorColumn(), 1);
  EXPECT_EQ(console::CursorRow(), 1);
  EXPECT_EQ(console::Screen().cursorShape, (host::terminal::CursorShape{0, 7}));
  EXPECT_TRUE(twin_.Pauses().empty());
}

// A break stops the run at the next write or key check. Once the new user
// file is in place it still stops there, with the job done: an operator
// who trusted a failing exit code would run the job again, and the second
// run would keep the changed file as USER.BAK.
TEST(RunProgram, ABreakOnceTheNewUserFileIsInPlaceEndsWithTheJobDone) {
  // On the virtual clock the banner stands from 0 to 1000 ms, the last
  // record's display from 1000 to 3000, and the credits wait after that.
  struct Case {
    const char* moment;
    std::uint64_t atMs;
    int exitCode;
    bool rewritten;
  };
  const Case cases[] = {
      {"the banner", 500, 255, false},
      {"the last record's hold", 2000, 0, true},
      {"the credits", 5000, 0, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.moment);
    testsupport::TempDir dir;
    const testsupport::DriveSetting drive('C', dir.Path().string());
    const hostconfig::StatusRecord status = testsupport::StatusFor("C:\\DATA\\");
    testsupport::WriteFile(dir / "STATUS.DAT", std::string(status.bytes.begin(), status.bytes.end()));
    const std::string old = testsupport::UserFileOf(3);
    testsupport::WriteFile(dir / "DATA/USER.LST", old);
    host::runtime::SetCommandLine({"C:"});
    testsupport::MemoryConsole twin;
    twin.QueueBreak(c.atMs);

    EXPECT_EQ(ExitCodeOf([&] { control::RunProgram(twin); }), c.exitCode);

    // The break's "^C" is written at the cursor, and may wrap at the edge
    // of the window in force; no screen of the program has a caret.
    EXPECT_NE(testsupport::DumpText(twin.Presented()).find('^'), std::string::npos);
    EXPECT_TRUE(testsupport::ReadFile(dir / "DATA/USER.LST") == (c.rewritten ? testsupport::Rewritten(old) : old));
  }
}

}  // namespace
