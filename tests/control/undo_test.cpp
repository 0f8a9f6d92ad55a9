// `--undo` and `--check --undo` in this process, on real files under
// drive X:, through the fault twin: what they say on standard output,
// line by line, and their exit codes, from the usage to a stop halfway.

#include "control/undo.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "hostconfig/status_file.h"
#include "support/confinement_answers.h"
#include "support/faulty_files.h"
#include "support/stops.h"
#include "support/system_words.h"
#include "support/temp_dir.h"
#include "support/user_files.h"

namespace {

// The undo runs in this process, which must not confine itself.
const testsupport::TestProcessUnconfined unconfined;

using testsupport::FaultyFiles;
using testsupport::FileOperation;
using testsupport::ReadFile;
using testsupport::WriteFile;

#ifdef _WIN32
// Only the words Done expects depend on this: an exchange of the two names where the system has
// one, a rename of USER.BAK over USER.LST where it has none.
constexpr bool NamesExchangeHere = false;
#else
constexpr bool NamesExchangeHere = true;
#endif

// One host state with the call made on it and what must come of it. The test builds the same host
// for each case, then lets arrange alter it.
struct UndoCase {
  const char* name;
  std::vector<std::string> arguments;
  // Handed to UndoRun as its second argument: true is `--check --undo`, which must leave USER.LST
  // alone.
  bool foreseeOnly;
  // Runs once the files are written and the twin is installed, but before the test notes USER.LST,
  // so a change made here counts as the state an undo that stops must keep.
  std::function<void(const std::filesystem::path& data, FaultyFiles&)> arrange;
  int exitCode;
  // With {data} for the user directory's path and {/} for its separator;
  // {confinement} and {hold} stand for the lines that say those.
  std::vector<std::string> said;
  bool swapped;  // the previous file is USER.LST afterwards
};

// Cases with nothing to arrange name this function, since calling an empty std::function would
// throw.
void Nothing(const std::filesystem::path&, FaultyFiles&) {}

// A record the host wrote since the run.
void HostWrote(const std::filesystem::path& data, FaultyFiles&) {
  std::string file = ReadFile((data / "USER.LST").string());
  // Flips one bit in the fourth record (index 3), at its byte 10. XOR with 1 changes the byte
  // whatever it held, and the length stays the same: the file still counts 52 records, and exactly
  // 1 differs, as HostWroteSince says.
  file[3 * testsupport::RecordSize + 10] ^= 1;
  WriteFile((data / "USER.LST").string(), file);
}

const std::string StatusLine = "STATUS.DAT: {root}{/}STATUS.DAT (X:\\STATUS.DAT), its first record of 6253 bytes read";
const std::string DirectoryLine =
    "User directory: {data} (X:\\DATA\\), the first one in STATUS.DAT, whose flag allows no alternate";
// The counts come from the test body: UserFileOf(52, 11) becomes USER.BAK, fragment included, and
// its rewritten form, which has no fragment, becomes USER.LST.
const std::string Contents[] = {"USER.LST: {data}{/}USER.LST, 52 records, no trailing fragment",
                                "USER.BAK: {data}{/}USER.BAK, 52 records and a trailing fragment of 11 bytes"};
const std::string RunsFile =
    "USER.LST is what a run makes of USER.BAK: USER.BAK's 52 records, each with the colours of USER.BAK's first "
    "record";
// The std::string comes first because a literal cannot be added to the const char* that the
// conditional yields.
const std::string Done =
    std::string("Done: ") +
    (NamesExchangeHere ? "USER.LST and USER.BAK exchanged in one step"
                       : "USER.BAK renamed over USER.LST in one step, as two names cannot be exchanged here") +
    "; {data}{/}USER.LST is the previous user file again, {data}{/}USER.BAK the file the run made";
const std::string HostWroteSince = "USER.LST is not what a run makes of USER.BAK (1 record of USER.LST differs from "
                                   "USER.BAK's beyond the colours)";
const std::string Denied = host::files::DosErrorText(host::files::DosAccessDenied);

// The table copies the strings above while it is initialized, and objects in one file are
// initialized in the order they are defined, so those strings must stay above it.
const UndoCase UndoCases[] = {
    {"Done", {"X:"}, false, Nothing, 0,
     {StatusLine, DirectoryLine, "{confinement}", "{hold}", Contents[0], Contents[1], RunsFile, Done}, true},
    {"Foreseen", {"X:"}, true, Nothing, 0,
     {StatusLine, DirectoryLine, "{confinement}", "{hold}", Contents[0], Contents[1], RunsFile,
      "An undo would go ahead: USER.BAK would take USER.LST's place in one step, and USER.LST's file the name "
      "USER.BAK."},
     false},
    {"HostWroteSince", {"X:"}, false, HostWrote, 1,
     {StatusLine, DirectoryLine, "{confinement}", "{hold}", Contents[0], Contents[1], "Nothing undone: " + HostWroteSince},
     false},
    {"ForeseenHostWroteSince", {"X:"}, true, HostWrote, 1,
     {StatusLine, DirectoryLine, "{confinement}", "{hold}", Contents[0], Contents[1],
      "An undo would stop: " + HostWroteSince},
     false},
    // A copy of a host whose STATUS.DAT names the original's directory.
    {"OnACopyOfAHost", {"X:\\COPY"}, true,
     [](const std::filesystem::path& data, FaultyFiles&) {
       const hostconfig::StatusRecord status = testsupport::StatusFor("X:\\DATA\\");
       WriteFile((data.parent_path() / "COPY" / "STATUS.DAT").string(),
                 std::string(status.bytes.begin(), status.bytes.end()));
     },
     0,
     {"STATUS.DAT: {root}{/}COPY{/}STATUS.DAT (X:\\COPY\\STATUS.DAT), its first record of 6253 bytes read",
      DirectoryLine,
      "Outside: STATUS.DAT here names {data}, outside {root}{/}COPY: the undo changes that directory's USER.LST",
      "{confinement}", "{hold}", Contents[0], Contents[1], RunsFile,
      "An undo would go ahead: USER.BAK would take USER.LST's place in one step, and USER.LST's file the name "
      "USER.BAK."},
     false},
    {"NoParameter", {}, false, Nothing, 1,
     {"Usage: vextint DIR, where DIR is the directory that holds STATUS.DAT (no parameter was given)",
      "Nothing undone."},
     false},
    {"NoStatusFile", {"X:\\DATA"}, true, Nothing, 1,
     {"An undo would stop: Unable to access STATUS.DAT! ({data}{/}STATUS.DAT: " + testsupport::MissingFileWords() +
      ")"},
     false},
    {"Halfway", {"X:"}, false,
     [](const std::filesystem::path&, FaultyFiles& twin) {
       // With every exchange refused the undo has to go by renames, and the one that fails is
       // NEWUSER.LST's. By then USER.BAK has become USER.LST, so the case expects swapped to be
       // true although the exit code is 5, and the run's file is still called NEWUSER.LST.
       twin.FailEvery(FileOperation::Exchange, host::files::DosInvalidFunction);
       twin.Fail(FileOperation::Rename, "NEWUSER.LST", host::files::DosAccessDenied);
     },
     5,
     {StatusLine, DirectoryLine, "{confinement}", "{hold}", Contents[0], Contents[1], RunsFile,
      "Stopped halfway: Runtime error 005 at Rename X:\\DATA\\NEWUSER.LST. ({data}{/}NEWUSER.LST: " + Denied +
          "; USER.LST is the previous user file again; the file the run made is NEWUSER.LST, and there is no "
          "USER.BAK)"},
     true},
    // A directory that can be searched but not listed, as the twin makes
    // it: USER.LST's lock keeps a second run out, and nothing is flushed.
    {"DirectoryNotHeld", {"X:"}, false,
     [](const std::filesystem::path&, FaultyFiles& twin) {
       twin.Fail(FileOperation::CheckDirectoryHold, testsupport::TheDirectory, host::files::DosAccessDenied);
       // Since the undo already knows it cannot flush, this is told once in the Directory line
       // before the work, and no runtime error follows Done.
       twin.FailEvery(FileOperation::FlushDirectory, host::files::DosAccessDenied);
     },
     0,
     {StatusLine, DirectoryLine, "{confinement}", "{hold}",
      "Directory: the undo can neither hold it against a second run nor flush its new names to the disk ({data}: " +
          Denied + "): USER.LST's lock alone keeps a second run out, and the names reach the disk when the system "
          "writes them",
      Contents[0], Contents[1], RunsFile, Done},
     true},
    {"FlushFailsWhenDone", {"X:"}, false,
     [](const std::filesystem::path&, FaultyFiles& twin) {
       // Here the hold on the directory stands and only the flush fails. The names have changed by
       // then, so the error comes as a line after Done and the exit code stays 0.
       twin.Fail(FileOperation::FlushDirectory, testsupport::TheDirectory, host::files::DosAccessDenied);
     },
     0,
     {StatusLine, DirectoryLine, "{confinement}", "{hold}", Contents[0], Contents[1], RunsFile, Done,
      "Runtime error 005 at FlushDirectory X:\\DATA\\USER.LST. ({data}: " + Denied + ")"},
     true},
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in UndoCase's namespace; a
// failure then shows the case's name.
void PrintTo(const UndoCase& c, std::ostream* out) { *out << c.name; }

class UndoOnRealFiles : public ::testing::TestWithParam<UndoCase> {
 protected:
  // The open mode is a global, so it is set anew for every case rather than taken as an earlier
  // test left it.
  UndoOnRealFiles() { hostconfig::OpenMode = hostconfig::ShareCompatible; }

  testsupport::TempDir dir_;
  // Built from dir_ and so declared after it; destruction goes the other way, and the drive
  // setting ends before its directory does.
  testsupport::DriveSetting drive_{'X', dir_.Path().string()};
};

// The lines of the text, each without its end.
std::vector<std::string> LinesOf(const std::string& text) {
  std::vector<std::string> lines;
  // Empty lines are kept and text after the last newline is dropped: "a\n\nb" gives "a" and "". A
  // last line printed without its end therefore fails the count of lines.
  for (std::size_t at = 0, end; (end = text.find('\n', at)) != std::string::npos; at = end + 1)
    lines.push_back(text.substr(at, end - at));
  return lines;
}

// The host as a run leaves it: STATUS.DAT naming X:\DATA\, USER.LST the
// old file with the first record's colours, USER.BAK the old file.
TEST_P(UndoOnRealFiles, SaysWhatItFindsAndDoesAndEndsWithItsExitCode) {
  const UndoCase& c = GetParam();
  const std::filesystem::path data = dir_.Path() / "DATA";
  const hostconfig::StatusRecord status = testsupport::StatusFor("X:\\DATA\\");
  WriteFile(dir_ / "STATUS.DAT", std::string(status.bytes.begin(), status.bytes.end()));
  const std::string old = testsupport::UserFileOf(52, 11);
  WriteFile((data / "USER.LST").string(), testsupport::Rewritten(old));
  WriteFile((data / "USER.BAK").string(), old);
  FaultyFiles twin;
  // Declared after twin, so that it is destroyed first.
  const testsupport::InstalledFiles installed(twin);
  c.arrange(data, twin);
  // Read after arrange, so that HostWrote's changed record is part of what must be kept.
  const std::string userFile = ReadFile((data / "USER.LST").string());

  testing::internal::CaptureStdout();
  const int exitCode = testsupport::ExitCodeOf([&] { control::UndoRun(c.arguments, c.foreseeOnly); });
  const std::vector<std::string> said = LinesOf(testing::internal::GetCapturedStdout());

  EXPECT_EQ(exitCode, c.exitCode);
  // Must be an ASSERT: the loop below indexes c.said by the number of lines printed.
  ASSERT_EQ(said.size(), c.said.size()) << testing::PrintToString(said);
  const std::pair<std::string, std::string> fills[] = {
      {"{root}", dir_.Path().string()},
      {"{data}", data.string()},
      {"{/}", std::string(1, std::filesystem::path::preferred_separator)},
  };
  for (std::size_t line = 0; line < said.size(); ++line) {
    std::string expected = c.said[line];
    // Each mark is replaced until none is left: "{data}{/}USER.LST" becomes "/tmp/t/DATA/USER.LST"
    // for a root of /tmp/t. A text that held its own mark would never end the loop. {confinement}
    // and {hold} are not filled, so they reach the comparisons below whole.
    for (const auto& [mark, text] : fills)
      for (std::size_t at; (at = expected.find(mark)) != std::string::npos;) expected.replace(at, mark.size(), text);
    if (expected == "{confinement}") {
      EXPECT_TRUE(said[line].starts_with("Confinement: none: ")) << said[line];
    } else if (expected == "{hold}") {
      // Either hold will do, and only the start of the line is compared, as the rest varies with
      // the system.
      EXPECT_TRUE(said[line].starts_with("Hold: USER.LST is held against every other opener, ") ||
                  said[line].starts_with("Hold: USER.LST is held by its lock alone ("))
          << said[line];
    } else {
      EXPECT_EQ(said[line], expected);
    }
  }
  // A finished or half-finished undo must give back the old file with its 11-byte fragment;
  // otherwise USER.LST must be byte for byte as arrange left it.
  EXPECT_TRUE(ReadFile((data / "USER.LST").string()) == (c.swapped ? old : userFile));
}

// The names become part of the test names, so each must be unique and made of letters, digits and
// underscores.
INSTANTIATE_TEST_SUITE_P(Undo, UndoOnRealFiles, ::testing::ValuesIn(UndoCases),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
