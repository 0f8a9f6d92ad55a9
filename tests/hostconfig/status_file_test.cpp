#include "hostconfig/status_file.h"

#ifndef _WIN32
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>
#endif

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "console/console.h"
#include "support/console_on.h"
#include "support/faulty_files.h"
#include "support/memory_console.h"
#include "support/screen_dump.h"
#include "support/stops.h"
#include "support/system_words.h"
#include "support/temp_dir.h"

namespace {

using testsupport::FileOperation;
using testsupport::TempDir;
using testsupport::WriteFile;
using testsupport::ExitCodeOf;

// Bytes that differ from record to record and from file to file, so that
// a record read from the wrong place or the wrong file shows.
std::string StatusBytes(std::size_t size, int seed) {
  std::string bytes(size, '\0');
  for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<char>((i * 31 + seed) % 251);
  return bytes;
}

std::string Loaded() {
  const auto& bytes = hostconfig::LoadedStatusRecord.bytes;
  return std::string(bytes.begin(), bytes.end());
}

std::string Padded(const std::string& text) { return text + std::string(80 - text.size(), ' ') + "\n"; }

// Every load runs on real files under drive C:, through the fault twin,
// which passes each call on to the host's files and counts it.
class StatusFileTest : public ::testing::Test {
 protected:
  StatusFileTest() : drive_('C', dir_.Path().string()) {
    hostconfig::OpenMode = 2;
    hostconfig::LoadedStatusRecord = {};
  }

  // The exit code of the stop LoadStatusRecord ends in; -1 when it returns.
  int Load(const std::string& directory) {
    testing::internal::CaptureStderr();
    const int exitCode = ExitCodeOf([&] { hostconfig::LoadStatusRecord(console::PString(directory)); });
    log_ = testing::internal::GetCapturedStderr();
    return exitCode;
  }
  static std::string Rows1To2() { return testsupport::DumpText(console::Screen(), 1, 2); }

  TempDir dir_;
  testsupport::DriveSetting drive_;
  testsupport::MemoryConsole twin_;
  testsupport::ConsoleOn console_{twin_};
  testsupport::FaultyFiles files_;
  testsupport::InstalledFiles installed_{files_};
  std::string log_;
};

TEST_F(StatusFileTest, MissingFileIsTriedElevenTimesAtOnceThenReportedOnTheFirstRow) {
  std::filesystem::create_directory(dir_.Path() / "HOST");
  EXPECT_EQ(Load("C:\\HOST"), 1);
  EXPECT_EQ(files_.Calls(FileOperation::Open), 11);
  EXPECT_EQ(files_.Log(), std::vector<std::string>(11, "Open C:\\HOST\\STATUS.DAT"));
  EXPECT_TRUE(twin_.Pauses().empty());
  EXPECT_EQ(twin_.Beeps(), 3);
  EXPECT_EQ(Rows1To2(), Padded("Unable to access STATUS.DAT!") + Padded(""));
  EXPECT_EQ(console::Screen().At(1, 1).attribute, 0x07);
  // The log says why, on the file as this machine names it.
  EXPECT_EQ(log_, "Unable to access STATUS.DAT! (" + (dir_ / "HOST/STATUS.DAT") + ": " +
                      testsupport::MissingFileWords() + ")\n");
}

TEST_F(StatusFileTest, UsesTheFirst6253BytesAndFailsOnAShorterFile) {
  struct Case {
    std::size_t size;
    bool loads;
  };
  for (const Case& c : {Case{0, false}, Case{6252, false}, Case{6253, true},
                        Case{2 * 6253 + 17, true}}) {
    SCOPED_TRACE(testing::Message() << c.size << " bytes");
    console::InitConsole();
    const int beepsBefore = twin_.Beeps();
    const int closesBefore = files_.Calls(FileOperation::Close);
    const std::string bytes = StatusBytes(c.size, static_cast<int>(c.size));
    WriteFile(dir_ / "STATUS.DAT", bytes);
    hostconfig::OpenMode = 0x40;

    const int exitCode = Load("C:");
    EXPECT_EQ(files_.Calls(FileOperation::Close), closesBefore + 1);
    if (c.loads) {
      EXPECT_EQ(exitCode, -1);
      EXPECT_EQ(Loaded(), bytes.substr(0, 6253));
      EXPECT_EQ(hostconfig::OpenMode, 2);
      EXPECT_EQ(twin_.Beeps(), beepsBefore);
      EXPECT_EQ(Rows1To2(), Padded("") + Padded(""));
      EXPECT_EQ(log_, "");
    } else {
      EXPECT_EQ(exitCode, 1);
      EXPECT_EQ(twin_.Beeps(), beepsBefore + 3);
      EXPECT_EQ(Rows1To2(), Padded("Unable to read STATUS.DAT!") + Padded(""));
      EXPECT_EQ(log_, "Unable to read STATUS.DAT! (" + (dir_ / "STATUS.DAT") +
                          ": shorter than its first record of 6253 bytes)\n");
    }
  }
}

TEST_F(StatusFileTest, FormsTheNameFromTheDirectoryAndFindsItWhateverTheHostsCase) {
  struct Case {
    std::string directory;
    std::string hostFile;  // under drive C:
    std::string dosName;   // as the program formed it
  };
  std::vector<Case> cases = {
      {"C:\\HOST", "HOST/STATUS.DAT", "C:\\HOST\\STATUS.DAT"},
      {"C:", "STATUS.DAT", "C:\\STATUS.DAT"},
      // The separator is always added; the doubled one counts once.
      {"C:\\SLASH\\", "SLASH/STATUS.DAT", "C:\\SLASH\\\\STATUS.DAT"},
      {"C:\\BBS\\DATA", "bbs/data/status.dat", "C:\\BBS\\DATA\\STATUS.DAT"},
  };
#ifndef _WIN32
  // A name without a drive is a host path. (On Windows every absolute
  // path has a drive, and C: is the test's own here.)
  const std::string absolute = (dir_.Path() / "abs").string();
  cases.push_back({absolute, "abs/Status.Dat", absolute + "\\STATUS.DAT"});
#endif
  int seed = 1;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.directory);
    const std::string bytes = StatusBytes(6253, seed++);
    WriteFile(dir_ / c.hostFile, bytes);
    const std::size_t logged = files_.Log().size();
    EXPECT_EQ(Load(c.directory), -1);
    ASSERT_GT(files_.Log().size(), logged);
    EXPECT_EQ(files_.Log()[logged], "Open " + c.dosName);
    EXPECT_EQ(Loaded(), bytes);
  }
}

// 244 characters make, with "\STATUS.DAT", a name of exactly 255; one
// more and the name would be cut, so nothing is opened at all.
TEST_F(StatusFileTest, RefusesADirectoryTooLongForTheWholeName) {
  const std::string longest = "C:\\" + std::string(241, 'D');
  const std::string bytes = StatusBytes(6253, 7);
  WriteFile(dir_ / (std::string(241, 'D') + "/STATUS.DAT"), bytes);
  EXPECT_EQ(Load(longest), -1);
  EXPECT_EQ(Loaded(), bytes);

  for (const std::string& tooLong : {longest + "E", std::string(255, 'F')}) {
    const int opensBefore = files_.Calls(FileOperation::Open);
    console::InitConsole();
    EXPECT_EQ(Load(tooLong), 1);
    EXPECT_EQ(files_.Calls(FileOperation::Open), opensBefore);
    EXPECT_EQ(Rows1To2(), Padded("Unable to access STATUS.DAT!") + Padded(""));
  }
}

TEST_F(StatusFileTest, RetriesAFailingOpenUpToElevenAttemptsInAll) {
  struct Case {
    int failures;
    bool loads;
  };
  WriteFile(dir_ / "STATUS.DAT", StatusBytes(6253, 3));
  for (const Case& c : {Case{2, true}, Case{10, true}, Case{11, false}}) {
    SCOPED_TRACE(testing::Message() << c.failures << " failed opens");
    console::InitConsole();
    files_.Clear();
    for (int nth = 1; nth <= c.failures; ++nth)
      files_.Fail(FileOperation::Open, "STATUS.DAT", host::files::DosAccessDenied, nth);
    const int opensBefore = files_.Calls(FileOperation::Open);
    EXPECT_EQ(Load("C:"), c.loads ? -1 : 1);
    EXPECT_EQ(files_.Calls(FileOperation::Open) - opensBefore, c.loads ? c.failures + 1 : 11);
    EXPECT_EQ(Rows1To2().substr(0, 28), c.loads ? std::string(28, ' ') : "Unable to access STATUS.DAT!");
  }
}

// After a good read the close is reported alone; after a failed read the
// file is still closed, and a failing close is reported under the read.
TEST_F(StatusFileTest, ReportsAFailingCloseAfterTheReadWhateverItsOutcome) {
  const std::string readFailure = "Unable to read STATUS.DAT!";
  const std::string closeFailure = "Unable to close STATUS.DAT!";
  const std::string path = dir_ / "STATUS.DAT";
  const std::string readWhy = " (" + path + ": shorter than its first record of 6253 bytes)";
  const std::string closeWhy = " (" + path + ": drive not ready)";
  struct Case {
    std::size_t size;
    std::vector<std::string> messages;
  };
  for (const Case& c : {Case{6253, {closeFailure, ""}}, Case{6252, {readFailure, closeFailure}}}) {
    SCOPED_TRACE(testing::Message() << c.size << " bytes");
    console::InitConsole();
    const int beepsBefore = twin_.Beeps();
    WriteFile(dir_ / "STATUS.DAT", StatusBytes(c.size, 4));
    files_.Fail(FileOperation::Close, "STATUS.DAT", host::files::DosDriveNotReady);
    EXPECT_EQ(Load("C:"), 1);
    EXPECT_EQ(Rows1To2(), Padded(c.messages[0]) + Padded(c.messages[1]));
    const bool both = !c.messages[1].empty();
    EXPECT_EQ(twin_.Beeps() - beepsBefore, both ? 6 : 3);
    EXPECT_EQ(log_, both ? readFailure + readWhy + "\n" + closeFailure + closeWhy + "\n" : closeFailure + closeWhy + "\n");
  }
}

#ifndef _WIN32
// The host reads STATUS.DAT under a shared lock (others may not write).
// From version 3 on the load opens it leaving others unrestricted, so it
// gets in beside the host; before version 3 there is no sharing, the open
// asks for the file alone and cannot get it. The open mode is 2 after a
// load either way. (Windows has no mode that asks for a file alone but
// deny all, which no version chooses: its compatibility mode lets others
// read.)
TEST_F(StatusFileTest, OpensBesideAReaderOnlyWhereTheSystemKnowsSharing) {
  const std::string path = dir_ / "STATUS.DAT";
  WriteFile(path, StatusBytes(6253, 6));
  const int reader = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_GE(reader, 0);
  ASSERT_EQ(flock(reader, LOCK_SH), 0);

  files_.SetMajorDosVersion(5);
  EXPECT_EQ(Load("C:"), -1);
  EXPECT_EQ(hostconfig::OpenMode, 2);

  files_.SetMajorDosVersion(2);
  console::InitConsole();
  EXPECT_EQ(Load("C:"), 1);
  EXPECT_EQ(Rows1To2(), Padded("Unable to access STATUS.DAT!") + Padded(""));

  close(reader);
  EXPECT_EQ(Load("C:"), -1);
  EXPECT_EQ(hostconfig::OpenMode, 2);
}
#endif

TEST(SelectShareMode, SetsTheOpenModeOfTheSystemsVersion) {
  struct Case {
    std::uint8_t number;
    std::uint8_t version2;
    std::uint8_t version5;
  };
  constexpr std::uint8_t Unchanged = 0x99;
  testsupport::FaultyFiles files;
  const testsupport::InstalledFiles installed(files);
  for (const Case& c : {Case{0, 0x00, 0x20}, Case{1, 0x01, 0x11}, Case{2, 0x02, 0x02},
                        Case{3, 0x00, 0x40}, Case{4, 0x01, 0x41}, Case{5, Unchanged, Unchanged},
                        Case{255, Unchanged, Unchanged}}) {
    for (const std::uint8_t version : {2, 5}) {
      files.SetMajorDosVersion(version);
      hostconfig::OpenMode = Unchanged;
      hostconfig::SelectShareMode(c.number);
      EXPECT_EQ(hostconfig::OpenMode, version == 2 ? c.version2 : c.version5)
          << "number " << int(c.number) << " on version " << int(version);
    }
  }
  // Version 3 is the first with sharing.
  files.SetMajorDosVersion(3);
  hostconfig::SelectShareMode(0);
  EXPECT_EQ(hostconfig::OpenMode, 0x20);
}

}  // namespace
