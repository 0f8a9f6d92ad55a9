// `vextint --check` on real hosts made by our own tool: what it says, its
// exit code, and that it leaves every file and directory as it found it,
// to the byte and to the nanosecond of every modification and change
// time. After the check the same host is run for real, which must go
// ahead exactly when the check said it would, and stop with the message
// the check gave.

#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <utility>
#include <vector>

#include "host/files/posix/landlock.h"
#include "host/files/posix/system_call_filter.h"
#include "program_run.h"
#include "support/emulator.h"
#include "support/file_attributes.h"
#include "support/kept_open.h"
#include "support/other_processes.h"
#include "support/scratch_disk.h"
#include "support/temp_dir.h"
#include "support/user_files.h"

namespace e2e {
namespace {

namespace fs = std::filesystem;

constexpr int ExitReportedFailure = 1;

// What the check says, line by line, with "{root}" for the host's root
// (drive C:), "{mono}" and "{ansi}" for the first record's colours.
struct CheckCase {
  const char* name;
  std::vector<std::string> toolOptions;
  // Puts the host into the state the case is about; what it returns
  // (another process's hold) lives as long as the run.
  using Arrangement = std::function<std::shared_ptr<void>(const SampleHost&)>;
  Arrangement arrange;
  int exitCode;
  std::vector<std::string> said;
  // Only a file system that leases files can show it.
  bool needsLease = false;
  // Checked and run by another account than the test's (root): USER.LST
  // as the run leaves it, and what the run says on standard error where
  // it goes ahead.
  std::optional<testsupport::TestAccount> account = std::nullopt;
  std::string permissionsAfterRun = "";
  std::vector<std::string> runLog = {};
};

void PrintTo(const CheckCase& c, std::ostream* out) { *out << c.name; }

std::shared_ptr<void> Nothing(const SampleHost&) { return nullptr; }

const std::string StatusLine =
    "STATUS.DAT: {root}/HOST/STATUS.DAT (C:\\HOST\\STATUS.DAT), its first record of 6253 bytes read";
const std::string FirstOnly =
    "User directory: {root}/HOST/DATA (C:\\HOST\\DATA\\), the first one in STATUS.DAT, whose flag allows no "
    "alternate";
// As far as this machine's kernel can take a run's reach away.
const std::string Confined = "Confinement: {confinement}";
const std::string Colours[] = {"New colours, the first record's, Black And White:{mono}",
                               "New colours, the first record's, ANSI:{ansi}"};
const std::string NoNewUserFile = "NEWUSER.LST: {root}/HOST/DATA/NEWUSER.LST, none";
const std::string NoBackup = "USER.BAK: {root}/HOST/DATA/USER.BAK, none; a run makes it";
// As the account that runs the tests made the host, and makes NEWUSER.LST.
const std::string Access =
    "Access: NEWUSER.LST gets the owner and group {owners} of the file it is made from, its access list and its "
    "permission bits";
const std::string Held =
    "Hold: USER.LST can be held against every other opener, so that no host process can write it unnoticed "
    "during a run";
const std::string GoesAhead = "A run would go ahead.";

// USER.LST as an earlier run left it, USER.BAK the file it was made from:
// a run finds nothing to change.
std::shared_ptr<void> RewrittenByAnEarlierRun(const SampleHost& host) {
  const std::string original = ReadFile(host.UserFile());
  testsupport::WriteFile(host.UserDirectory() / "USER.BAK", original);
  testsupport::WriteFile(host.UserFile(), WithFirstRecordsColours(original));
  return nullptr;
}
const std::string NothingToChangeSaid[] = {
    StatusLine, FirstOnly, Confined, "USER.LST: {root}/HOST/DATA/USER.LST, 24 records, no trailing fragment", Colours[0],
    Colours[1],
    "Nothing to change: every record has the first record's colours already, so a run keeps USER.LST and USER.BAK "
    "as they are",
    NoNewUserFile, Access, "USER.BAK: {root}/HOST/DATA/USER.BAK, which a run leaves as it is", Held, GoesAhead};

const CheckCase CheckCases[] = {
    {"TheFirstDirectory", {}, Nothing, 0,
     {StatusLine, FirstOnly, Confined, "USER.LST: {root}/HOST/DATA/USER.LST, 24 records, no trailing fragment", Colours[0],
      Colours[1], NoNewUserFile, Access, NoBackup, Held, GoesAhead}},
    {"TheFirstDirectoryThoughTheFlagAllowsTheAlternate", {"--flag", "1"}, Nothing, 0,
     {StatusLine,
      "User directory: {root}/HOST/DATA (C:\\HOST\\DATA\\), the first one in STATUS.DAT, which holds a USER.LST "
      "(the flag allows the alternate, C:\\HOST\\ALTDATA\\)",
      Confined,
      "USER.LST: {root}/HOST/DATA/USER.LST, 24 records, no trailing fragment", Colours[0], Colours[1],
      NoNewUserFile, Access, NoBackup, Held, GoesAhead}},
    {"TheAlternateDirectoryByTheFlag", {"--alternate"}, Nothing, 0,
     {StatusLine,
      "User directory: {root}/HOST/ALTDATA (C:\\HOST\\ALTDATA\\), the alternate one: STATUS.DAT's flag allows "
      "it, and the first, C:\\HOST\\DATA\\, holds no USER.LST",
      Confined,
      "USER.LST: {root}/HOST/ALTDATA/USER.LST, 24 records, no trailing fragment", Colours[0], Colours[1],
      "NEWUSER.LST: {root}/HOST/ALTDATA/NEWUSER.LST, none", Access,
      "USER.BAK: {root}/HOST/ALTDATA/USER.BAK, none; a run makes it", Held, GoesAhead}},
    {"ATrailingFragmentAndWhatAnEarlierRunLeft", {"--records", "52", "--fragment", "100"},
     [](const SampleHost& host) -> std::shared_ptr<void> {
       testsupport::WriteFile(host.UserDirectory() / "USER.BAK", "an earlier run's backup");
       testsupport::WriteFile(host.UserDirectory() / "NEWUSER.LST", "an earlier run's new file");
       return nullptr;
     },
     0,
     {StatusLine, FirstOnly, Confined,
      "USER.LST: {root}/HOST/DATA/USER.LST, 52 records and a trailing fragment of 100 bytes, which a run does not "
      "copy (it stays in USER.BAK)",
      Colours[0], Colours[1], "NEWUSER.LST: {root}/HOST/DATA/NEWUSER.LST, left by an earlier run, which a run removes",
      Access,
      "USER.BAK: {root}/HOST/DATA/USER.BAK, an old one, which a run replaces", Held, GoesAhead}},
    {"AnEmptyUserFile", {"--records", "0"}, Nothing, 0,
     {StatusLine, FirstOnly, Confined, "USER.LST: {root}/HOST/DATA/USER.LST, 0 records, no trailing fragment",
      "New colours: none, as USER.LST holds no whole record",
      "Nothing to change: USER.LST is empty, so a run keeps USER.LST as it is and makes no USER.BAK", NoNewUserFile,
      Access, "USER.BAK: {root}/HOST/DATA/USER.BAK, none; a run with nothing to change makes none", Held, GoesAhead}},
    {"AUserFileAnEarlierRunRewrote", {}, RewrittenByAnEarlierRun, 0,
     {std::begin(NothingToChangeSaid), std::end(NothingToChangeSaid)}},
    {"AMissingUserFile", {},
     [](const SampleHost& host) -> std::shared_ptr<void> {
       fs::remove(host.UserFile());
       return nullptr;
     },
     ExitReportedFailure,
     {StatusLine, FirstOnly, Confined,
      "A run would stop: Unable to access USER.LST! ({root}/HOST/DATA/USER.LST: No such file or directory)"}},
    {"AUserFileAnotherProgramHoldsWithALock", {},
     [](const SampleHost& host) -> std::shared_ptr<void> {
       auto holder = std::make_shared<testsupport::LockHolder>(host.UserFile().string());
       EXPECT_TRUE(holder->Locked());
       return holder;
     },
     ExitReportedFailure,
     {StatusLine, FirstOnly, Confined,
      "A run would stop: Unable to access USER.LST! ({root}/HOST/DATA/USER.LST: held by another process)"}},
    {"AUserFileOpenInAnotherProcessWithoutALock", {},
     [](const SampleHost& host) -> std::shared_ptr<void> {
       auto open = std::make_shared<testsupport::KeptOpenElsewhere>(host.UserFile().string());
       EXPECT_TRUE(open->Opened());
       return open;
     },
     ExitReportedFailure,
     {StatusLine, FirstOnly, Confined,
      "A run would stop: Unable to access USER.LST! ({root}/HOST/DATA/USER.LST: open in another process)"},
     true},
    {"ADirectoryUnderNewUserLst", {},
     [](const SampleHost& host) -> std::shared_ptr<void> {
       fs::create_directories(host.UserDirectory() / "NEWUSER.LST/KEPT");
       return nullptr;
     },
     ExitReportedFailure,
     {StatusLine, FirstOnly, Confined, "USER.LST: {root}/HOST/DATA/USER.LST, 24 records, no trailing fragment", Colours[0],
      Colours[1],
      "A run would stop: Unable to create NEWUSER.LST! ({root}/HOST/DATA/NEWUSER.LST: a directory, which a run "
      "cannot remove)"}},
    // What a run killed in the instant after its exchange of names leaves
    // where another program saved USER.LST by rename just before it: the
    // save under NEWUSER.LST, and the note of the exchange, which names
    // two other files.
    {"ASaveAStoppedExchangePutUnderNewUserLst", {},
     [](const SampleHost& host) -> std::shared_ptr<void> {
       testsupport::WriteFile(host.UserDirectory() / "NEWUSER.LST", "the records another program saved");
       testsupport::WriteFile(host.UserDirectory() / ".vextint-exchange", "NEWUSER.LST\n1:1\n1:2\n");
       return nullptr;
     },
     ExitReportedFailure,
     {StatusLine, FirstOnly, Confined, "USER.LST: {root}/HOST/DATA/USER.LST, 24 records, no trailing fragment", Colours[0],
      Colours[1],
      "A run would stop: Unable to create NEWUSER.LST! ({root}/HOST/DATA/NEWUSER.LST: another program's file, saved "
      "as USER.LST in the instant a stopped run put its new file in USER.LST's place, which a run never removes: see "
      "whether it is to be USER.LST again, then move it away)"}},
    // The same where an undo was killed in the instant after its exchange
    // of USER.LST and USER.BAK: the save under USER.BAK.
    {"ASaveAStoppedUndoPutUnderUserBak", {},
     [](const SampleHost& host) -> std::shared_ptr<void> {
       testsupport::WriteFile(host.UserDirectory() / "USER.BAK", "the records another program saved");
       testsupport::WriteFile(host.UserDirectory() / ".vextint-exchange", "USER.BAK\n1:1\n1:2\n");
       return nullptr;
     },
     ExitReportedFailure,
     {StatusLine, FirstOnly, Confined, "USER.LST: {root}/HOST/DATA/USER.LST, 24 records, no trailing fragment", Colours[0],
      Colours[1],
      "A run would stop: Unable to create NEWUSER.LST! ({root}/HOST/DATA/USER.BAK: another program's file, saved as "
      "USER.LST in the instant a stopped undo put USER.BAK in its place, which a run never removes: see whether it is "
      "to be USER.LST again, then move it away)"}},
    // A note cut short names no entry and no file, so it cannot tell whose
    // the backup a run would replace is: it keeps it until it is removed.
    {"ANoteOfAStoppedExchangeCutShort", {},
     [](const SampleHost& host) -> std::shared_ptr<void> {
       testsupport::WriteFile(host.UserDirectory() / "USER.BAK", "an earlier run's backup");
       testsupport::WriteFile(host.UserDirectory() / ".vextint-exchange", "NEWUSER.LST\n1:");
       return nullptr;
     },
     ExitReportedFailure,
     {StatusLine, FirstOnly, Confined, "USER.LST: {root}/HOST/DATA/USER.LST, 24 records, no trailing fragment", Colours[0],
      Colours[1],
      "A run would stop: Unable to create NEWUSER.LST! ({root}/HOST/DATA/USER.BAK: perhaps another program's file: "
      "the note of a stopped exchange, {root}/HOST/DATA/.vextint-exchange, is not whole and cannot tell; see whether "
      "it is to be USER.LST again, then remove the note)"}},
    {"ADirectoryUnderUserBak", {},
     [](const SampleHost& host) -> std::shared_ptr<void> {
       fs::create_directories(host.UserDirectory() / "USER.BAK");
       return nullptr;
     },
     ExitReportedFailure,
     {StatusLine, FirstOnly, Confined, "USER.LST: {root}/HOST/DATA/USER.LST, 24 records, no trailing fragment", Colours[0],
      Colours[1], NoNewUserFile, Access,
      "A run would stop: Runtime error 005 at Erase C:\\HOST\\DATA\\USER.BAK. ({root}/HOST/DATA/USER.BAK: a "
      "directory, which a run cannot remove)"}},
    // A run writes a note of its exchange of names under .vextint-exchange
    // and removes a stopped run's: a directory there would stop it only
    // once USER.BAK had been replaced. A link there is no run's note, and
    // goes by its name as a stopped run's note does, never followed. With
    // nothing to change, a run writes no note.
    {"ADirectoryUnderTheNameOfTheNoteOfAnExchange", {},
     [](const SampleHost& host) -> std::shared_ptr<void> {
       fs::create_directory(host.UserDirectory() / ".vextint-exchange");
       return nullptr;
     },
     ExitReportedFailure,
     {StatusLine, FirstOnly, Confined, "USER.LST: {root}/HOST/DATA/USER.LST, 24 records, no trailing fragment", Colours[0],
      Colours[1],
      NoNewUserFile, Access, NoBackup,
      "A run would stop: Runtime error 005 at Rename C:\\HOST\\DATA\\NEWUSER.LST. "
      "({root}/HOST/DATA/.vextint-exchange: Is a directory)"}},
    {"ALinkUnderTheNameOfTheNoteOfAnExchange", {},
     [](const SampleHost& host) -> std::shared_ptr<void> {
       testsupport::WriteFile(host.UserDirectory() / "USER.BAK", "an earlier run's backup");
       fs::create_symlink("../STATUS.DAT", host.UserDirectory() / ".vextint-exchange");
       return nullptr;
     },
     0,
     {StatusLine, FirstOnly, Confined, "USER.LST: {root}/HOST/DATA/USER.LST, 24 records, no trailing fragment", Colours[0],
      Colours[1], NoNewUserFile, Access, "USER.BAK: {root}/HOST/DATA/USER.BAK, an old one, which a run replaces", Held,
      GoesAhead}},
    {"ADirectoryUnderTheNameOfTheNoteWhereThereIsNothingToChange", {},
     [](const SampleHost& host) -> std::shared_ptr<void> {
       fs::create_directory(host.UserDirectory() / ".vextint-exchange");
       return RewrittenByAnEarlierRun(host);
     },
     0, {std::begin(NothingToChangeSaid), std::end(NothingToChangeSaid)}},
};

// What the check says of its confinement on this machine's kernel.
std::string ConfinementHere() {
  host::files::posix::ConfinementReach reach;
  reach.kernel = host::files::posix::PlatformLandlock().Ask();
  reach.confined = reach.kernel.abi > 0;
  host::files::posix::FilterReach filter;
  filter.kernelError = host::files::posix::PlatformSystemCallFilter().Ask();
  filter.inForce = filter.kernelError == 0;
  return host::files::posix::DescribeReach(reach) + "; " + host::files::posix::DescribeFilter(filter) +
         (reach.confined || filter.inForce ? "" : "; a run goes on unconfined");
}

// The owner and group of the host's files, by number, as the check gives them.
std::string OwnersOf(const SampleHost& host) {
  struct stat status {};
  if (stat(host.Root().c_str(), &status) != 0) return "<unknown>";
  return std::to_string(status.st_uid) + ":" + std::to_string(status.st_gid);
}

// The host's own account, the sysop who runs the job, and the sysop's
// group, by number: they need not exist.
constexpr uid_t HostAccount = 4101, Sysop = 4102;
constexpr gid_t Users = 4100;
const testsupport::TestAccount SysopAccount{Sysop, {Users}};

// Lets the sysop reach the host, whose directories the test made its own
// alone, and gives USER.LST to the owner and group with the mode and
// setfacl's entries.
void OpenTheHostToTheSysop(const SampleHost& host, uid_t owner, gid_t group, mode_t mode, const std::string& entries) {
  for (const fs::path& directory : {host.Root(), host.Root() / "HOST", host.UserDirectory()})
    fs::permissions(directory, fs::perms(0755));
  ASSERT_EQ(chown(host.UserFile().c_str(), owner, group), 0);
  ASSERT_EQ(chmod(host.UserFile().c_str(), mode), 0);
  if (!entries.empty()) {
    ASSERT_TRUE(testsupport::AddAccessEntries(host.UserFile().string(), entries));
  }
}

void MakeSticky(const SampleHost& host) { fs::permissions(host.UserDirectory(), fs::perms(01777)); }

const std::string SysopsBackupInAStickyDirectory =
    "({root}/HOST/DATA/USER.BAK: Operation not permitted: a sticky directory, where only 4101, its owner, or 0, the "
    "directory's, may remove or replace it)";
const std::string Rebuilt =
    "stays this account's, 4102:4100, as the owner and group 4101:4101 of the file it is made from cannot be given "
    "it; an access list gives every account the access that file gives it";

const std::string OwnerWouldLoseTheRightToReplace =
    "A run would stop: Unable to create NEWUSER.LST! ({root}/HOST/DATA/NEWUSER.LST: cannot be given the owner and "
    "group 4101:4101 of the file it is made from, only 4102:4100, and in its sticky directory 4101 could then no "
    "longer remove or replace it; run it as 4101 or as root)";

const std::string SysopsOwnAccess =
    "Access: NEWUSER.LST gets the owner and group 4102:4100 of the file it is made from, its access list and its "
    "permission bits";
const std::string NotHeldNorFlushed =
    "({root}/HOST/DATA: this account may search it but not list it, so it can be neither held against another run "
    "nor flushed)";
const std::string UnlistedSaid[] = {
    StatusLine, FirstOnly, Confined, "USER.LST: {root}/HOST/DATA/USER.LST, 24 records, no trailing fragment",
    Colours[0], Colours[1], NoNewUserFile, SysopsOwnAccess, NoBackup, Held,
    "Directory: a run can neither hold it against a second run nor flush its new names to the disk " +
        NotHeldNorFlushed +
        ": USER.LST's lock alone keeps a second run out, and the names reach the disk when the system writes them",
    GoesAhead};
const std::vector<std::string> UnlistedLog = {
    "The user directory is not held against a second run, which USER.LST's lock alone keeps out, and its new names "
    "are not flushed to the disk " + NotHeldNorFlushed,
    "What a stopped run may have left in the user file's directory was not looked through ({root}/HOST/DATA: "
    "Permission denied)"};

// Runs by an account that does not own USER.LST, or may not write its
// directory as a run needs to.
const CheckCase OtherAccountCases[] = {
    {"ARunByAnAccountThatDoesNotOwnUserLst", {},
     [](const SampleHost& host) -> std::shared_ptr<void> {
       OpenTheHostToTheSysop(host, HostAccount, HostAccount, 0660, "u:4102:rw-");
       EXPECT_TRUE(testsupport::AddAccessEntries(host.UserDirectory().string(), "u:4102:rwx"));
       return nullptr;
     },
     0,
     {StatusLine, FirstOnly, Confined, "USER.LST: {root}/HOST/DATA/USER.LST, 24 records, no trailing fragment",
      Colours[0], Colours[1], NoNewUserFile, "Access: NEWUSER.LST " + Rebuilt, NoBackup,
      "Hold: USER.LST can be held by its lock alone ({root}/HOST/DATA/USER.LST: Permission denied): a host process "
      "that opens it without a lock during a run goes unnoticed",
      GoesAhead},
     false, SysopAccount,
     "4102 4100 432\nuser::rw-\nuser:4101:rw-\nuser:4102:rw-\ngroup::---\ngroup:4101:rw-\nmask::rw-\nother::---\n\n",
     {"USER.LST is held by its lock alone: a process that opens it without a lock goes unnoticed "
      "({root}/HOST/DATA/USER.LST: Permission denied)",
      "The new USER.LST keeps every account's access by an access list ({root}/HOST/DATA/NEWUSER.LST: " + Rebuilt +
          ")"}},
    // The directory is opened for searching alone: it can be neither held
    // nor flushed, and the run does the job all the same, and says so.
    {"ADirectoryTheAccountMaySearchButNotList", {},
     [](const SampleHost& host) -> std::shared_ptr<void> {
       OpenTheHostToTheSysop(host, Sysop, Users, 0600, "");
       fs::permissions(host.UserDirectory(), fs::perms(0733));
       return nullptr;
     },
     0, {std::begin(UnlistedSaid), std::end(UnlistedSaid)}, false, SysopAccount, "4102 4100 384\nuser::rw-\ngroup::---\nother::---\n\n",
     UnlistedLog},
    {"ADirectoryWhoseAccessListLetsTheAccountSearchButNotList", {},
     [](const SampleHost& host) -> std::shared_ptr<void> {
       OpenTheHostToTheSysop(host, Sysop, Users, 0600, "");
       fs::permissions(host.UserDirectory(), fs::perms(0700));
       EXPECT_TRUE(testsupport::AddAccessEntries(host.UserDirectory().string(), "u:4102:-wx"));
       return nullptr;
     },
     0, {std::begin(UnlistedSaid), std::end(UnlistedSaid)}, false, SysopAccount, "4102 4100 384\nuser::rw-\ngroup::---\nother::---\n\n",
     UnlistedLog},
    {"ADirectoryTheAccountMayNotWrite", {},
     [](const SampleHost& host) -> std::shared_ptr<void> {
       OpenTheHostToTheSysop(host, Sysop, Users, 0600, "");
       return nullptr;
     },
     ExitReportedFailure,
     {StatusLine, FirstOnly, Confined, "USER.LST: {root}/HOST/DATA/USER.LST, 24 records, no trailing fragment",
      Colours[0], Colours[1],
      "A run would stop: Unable to create NEWUSER.LST! ({root}/HOST/DATA/NEWUSER.LST: Permission denied)"},
     false, SysopAccount},
    {"AStickyDirectoryWithAnotherAccountsBackup", {},
     [](const SampleHost& host) -> std::shared_ptr<void> {
       OpenTheHostToTheSysop(host, Sysop, Users, 0600, "");
       MakeSticky(host);
       testsupport::WriteFile(host.UserDirectory() / "USER.BAK", "the host's own backup");
       EXPECT_EQ(chown((host.UserDirectory() / "USER.BAK").c_str(), HostAccount, HostAccount), 0);
       return nullptr;
     },
     ExitReportedFailure,
     {StatusLine, FirstOnly, Confined, "USER.LST: {root}/HOST/DATA/USER.LST, 24 records, no trailing fragment",
      Colours[0], Colours[1], NoNewUserFile,
      SysopsOwnAccess,
      "A run would stop: Runtime error 005 at Erase C:\\HOST\\DATA\\USER.BAK. " + SysopsBackupInAStickyDirectory},
     false, SysopAccount},
    // A new USER.LST of the sysop's would keep its owner from saving over
    // it or removing it: the run is refused before NEWUSER.LST holds a
    // record, whether the sysop could replace USER.LST (its own directory)
    // or not (root's).
    {"AStickyDirectoryWithAnotherAccountsUserFile", {},
     [](const SampleHost& host) -> std::shared_ptr<void> {
       OpenTheHostToTheSysop(host, HostAccount, HostAccount, 0660, "u:4102:rw-");
       MakeSticky(host);
       return nullptr;
     },
     ExitReportedFailure,
     {StatusLine, FirstOnly, Confined, "USER.LST: {root}/HOST/DATA/USER.LST, 24 records, no trailing fragment",
      Colours[0], Colours[1], NoNewUserFile, OwnerWouldLoseTheRightToReplace},
     false, SysopAccount},
    // Nor may the sysop's run remove or replace another account's note of
    // an exchange there, or write its own in its place.
    {"AStickyDirectoryWithAnotherAccountsNoteOfAnExchange", {},
     [](const SampleHost& host) -> std::shared_ptr<void> {
       OpenTheHostToTheSysop(host, Sysop, Users, 0600, "");
       MakeSticky(host);
       const fs::path note = host.UserDirectory() / ".vextint-exchange";
       testsupport::WriteFile(note, "another account's file");
       EXPECT_EQ(chown(note.c_str(), HostAccount, HostAccount), 0);
       return nullptr;
     },
     ExitReportedFailure,
     {StatusLine, FirstOnly, Confined, "USER.LST: {root}/HOST/DATA/USER.LST, 24 records, no trailing fragment",
      Colours[0], Colours[1], NoNewUserFile, SysopsOwnAccess, NoBackup,
      "A run would stop: Runtime error 005 at Rename C:\\HOST\\DATA\\NEWUSER.LST. ({root}/HOST/DATA/.vextint-exchange: "
      "Operation not permitted: a sticky directory, where only 4101, its owner, or 0, the directory's, may remove or "
      "replace it)"},
     false, SysopAccount},
    {"TheSysopsStickyDirectoryWithAnotherAccountsUserFile", {},
     [](const SampleHost& host) -> std::shared_ptr<void> {
       OpenTheHostToTheSysop(host, HostAccount, HostAccount, 0666, "");
       MakeSticky(host);
       EXPECT_EQ(chown(host.UserDirectory().c_str(), Sysop, Users), 0);
       return nullptr;
     },
     ExitReportedFailure,
     {StatusLine, FirstOnly, Confined, "USER.LST: {root}/HOST/DATA/USER.LST, 24 records, no trailing fragment",
      Colours[0], Colours[1], NoNewUserFile, OwnerWouldLoseTheRightToReplace},
     false, SysopAccount},
};

// The user directory on a file system that keeps the immutable and
// append-only attributes, the temporary directory's where it does, else a
// tmpfs mounted over it; the attributes set on the entry ("" for the
// directory) for the run's life.
struct AttributedHost {
  std::optional<testsupport::DiskOver> disk;
  std::optional<testsupport::FileAttributesSet> attributes;
};

CheckCase::Arrangement WithAttributes(const char* entry, int attributes) {
  return [entry, attributes](const SampleHost& host) -> std::shared_ptr<void> {
    auto held = std::make_shared<AttributedHost>();
    const std::string dir = host.UserDirectory().string();
    if (std::string_view(entry) == "USER.BAK") testsupport::WriteFile(dir + "/USER.BAK", "the previous user file");
    if (!testsupport::FileAttributesCanBeSetIn(dir)) {
      EXPECT_TRUE(held->disk.emplace(host.UserDirectory(), "size=1m").Ready());
    }
    EXPECT_TRUE(held->attributes.emplace(*entry == '\0' ? dir : dir + "/" + entry, attributes).Set());
    return held;
  };
}

const std::string FirstSteps[] = {StatusLine, FirstOnly, Confined,
                                  "USER.LST: {root}/HOST/DATA/USER.LST, 24 records, no trailing fragment",
                                  Colours[0], Colours[1]};
std::vector<std::string> AfterTheFirstSteps(std::vector<std::string> lines) {
  lines.insert(lines.begin(), std::begin(FirstSteps), std::end(FirstSteps));
  return lines;
}
const std::string NotPermitted = "Operation not permitted: ";

// What the file system keeps a run from, foreseen by the check with the
// run's own message: the immutable and append-only attributes of USER.LST,
// USER.BAK and the directory, and a disk too small for the copy. Declared
// only where the test can arrange that file system (it takes root).
std::vector<CheckCase> FileSystemCasesHere() {
  if (geteuid() != 0) return {};
  const testsupport::TempDir probe;
  testsupport::WriteFile(probe / "USER.LST", "records");
  bool attributes = testsupport::FileAttributesCanBeSetIn(probe.Path().string());
  bool smallDisks = false;
  {
    const testsupport::DiskOver disk(probe.Path(), "size=64k");
    smallDisks = disk.Ready();
    attributes = attributes || (smallDisks && testsupport::FileAttributesCanBeSetIn(probe.Path().string()));
  }
  std::vector<CheckCase> cases;
  if (attributes) {
    cases.push_back({"AnImmutableUserLst", {}, WithAttributes("USER.LST", testsupport::Immutable), ExitReportedFailure,
                     {StatusLine, FirstOnly, Confined,
                      "A run would stop: Unable to access USER.LST! ({root}/HOST/DATA/USER.LST: " + NotPermitted +
                          "an immutable file)"}});
    for (const auto& [name, attribute, words] :
         {std::tuple{"AnImmutableBackup", testsupport::Immutable, "an immutable file"},
          std::tuple{"AnAppendOnlyBackup", testsupport::AppendOnly, "an append-only file"}})
      cases.push_back({name, {}, WithAttributes("USER.BAK", attribute), ExitReportedFailure,
                       AfterTheFirstSteps({NoNewUserFile, Access,
                                           "A run would stop: Runtime error 005 at Erase C:\\HOST\\DATA\\USER.BAK. "
                                           "({root}/HOST/DATA/USER.BAK: " + NotPermitted + words +
                                               ", which can be neither removed nor replaced)"})});
    cases.push_back({"AnAppendOnlyDirectory", {}, WithAttributes("", testsupport::AppendOnly), ExitReportedFailure,
                     AfterTheFirstSteps({"A run would stop: Unable to create NEWUSER.LST! "
                                         "({root}/HOST/DATA/NEWUSER.LST: " + NotPermitted +
                                         "an append-only directory, where no file can be removed or renamed, not "
                                         "even one that a run makes there)"})});
    cases.push_back({"AnImmutableDirectory", {}, WithAttributes("", testsupport::Immutable), ExitReportedFailure,
                     AfterTheFirstSteps({"A run would stop: Unable to create NEWUSER.LST! "
                                         "({root}/HOST/DATA/NEWUSER.LST: " + NotPermitted +
                                         "an immutable directory, where no file can be made, removed or renamed)"})});
  }
  // The user file fills four of the disk's five pages.
  if (smallDisks)
    cases.push_back({"ADiskTooSmallForTheCopy", {},
                     [](const SampleHost& host) -> std::shared_ptr<void> {
                       auto disk = std::make_shared<testsupport::DiskOver>(host.UserDirectory(), "size=20k");
                       EXPECT_TRUE(disk->Ready());
                       return disk;
                     },
                     ExitReportedFailure,
                     AfterTheFirstSteps({NoNewUserFile, Access,
                                         "A run would stop: Unable to write NEWUSER.LST! "
                                         "({root}/HOST/DATA/NEWUSER.LST: No space left on device: 4096 bytes free on "
                                         "its disk, for a file of 14040)"})});
  return cases;
}

std::string Filled(std::string line, const SampleHost& host, const std::string& userFile) {
  const std::pair<std::string, std::string> fills[] = {
      {"{root}", host.Root().string()},
      {"{owners}", OwnersOf(host)},
      {"{mono}", userFile.size() >= UserRecordSize ? ColourNumbersOf(userFile, 0) : ""},
      {"{ansi}", userFile.size() >= UserRecordSize ? ColourNumbersOf(userFile, 10) : ""},
      {"{confinement}", ConfinementHere()},
  };
  for (const auto& [mark, text] : fills)
    for (std::size_t at; (at = line.find(mark)) != std::string::npos;) line.replace(at, mark.size(), text);
  return line;
}

std::string Joined(const std::vector<std::string>& lines) {
  std::string text;
  for (const std::string& line : lines) text += line + "\n";
  return text;
}

// The message a line of the check's or the run's gives, without its why.
std::string MessageOf(const std::string& line) { return line.substr(0, line.find(" (")); }

class CheckOnARealHost : public ::testing::TestWithParam<CheckCase> {
 protected:
  // The check's or the run's standard output and error, kept outside the
  // host so that the host's own files are all that the snapshot sees.
  RunOptions WithOutputs(RunOptions options) {
    options.redirectOutputTo = outputs_ / "stdout.txt";
    options.redirectErrorsTo = outputs_ / "stderr.txt";
    return options;
  }
  std::string Output() const { return ReadFile(outputs_ / "stdout.txt"); }
  std::string Errors() const { return ReadFile(outputs_ / "stderr.txt"); }

  // Another account may not reach the build tree (a clone in root's home,
  // as on a fresh machine), so it runs a copy that every account can.
  RunOptions AsAccount(RunOptions options, const std::optional<testsupport::TestAccount>& account) {
    options.account = account;
    if (!account) return options;
    const fs::path copy = programs_.Path() / "vextint";
    if (!fs::exists(copy)) fs::copy_file(ProgramPath(), copy);
    fs::permissions(programs_.Path(), fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                                          fs::perms::others_read | fs::perms::others_exec);
    options.command = testsupport::ProgramCommand(copy.string());
    return options;
  }

  testsupport::TempDir outputs_;
  testsupport::TempDir programs_;
};

TEST_P(CheckOnARealHost, SaysWhatARunWouldDoChangesNothingAndTheRunAgrees) {
  const CheckCase& c = GetParam();
  std::vector<std::string> options = c.toolOptions;
  options.insert(options.end(), {"--drive", "C"});
  SampleHost host(options);
  const bool leases = testsupport::LeasesWorkIn(host.UserDirectory().string());
  if (c.needsLease && !leases) GTEST_SKIP() << "the temporary directory's file system does not lease files";
  if (c.account && geteuid() != 0) GTEST_SKIP() << "making another account's host, and becoming it, needs root";
  const std::shared_ptr<void> arranged = c.arrange(host);
  const std::string userFile = fs::exists(host.UserFile()) ? ReadFile(host.UserFile()) : "";
  const FileStates before = StatesUnder(host.Root());

  const bool newUserFileBefore = fs::exists(host.UserDirectory() / "NEWUSER.LST");
  const auto backupNow = [&] {
    const fs::path backup = host.UserDirectory() / "USER.BAK";
    return fs::is_regular_file(fs::symlink_status(backup)) ? std::optional(ReadFile(backup)) : std::nullopt;
  };
  const std::optional<std::string> backupBefore = backupNow();
  ProgramRun check(AsAccount(WithOutputs(OptionsWith({"--check", host.Parameter()}, &host)), c.account));
  ASSERT_EQ(check.ExitCode(), c.exitCode);
  std::vector<std::string> said;
  for (const std::string& line : c.said) said.push_back(Filled(line, host, userFile));
  // Where the file system cannot lease, the hold is the lock's alone, for
  // a reason of the system's.
  const std::string lockAlone = "Hold: USER.LST can be held by its lock alone (";
  const std::size_t holdAt = Output().find("\nHold: ");
  if (!leases && holdAt != std::string::npos && Output().compare(holdAt + 1, lockAlone.size(), lockAlone) == 0)
    std::replace(said.begin(), said.end(), Held, Output().substr(holdAt + 1, Output().find('\n', holdAt + 1) - holdAt - 1));
  EXPECT_EQ(Output(), Joined(said));
  EXPECT_EQ(Errors(), "");
  // No screen: not a byte reached the terminal.
  EXPECT_EQ(check.Session().RawOutput(), "");
  EXPECT_EQ(StatesUnder(host.Root()), before);

  // The run itself, on the fast clock where it can have it (a sanitized
  // build sits through the holds only in the other end-to-end tests).
  if (!FastClockAvailable()) return;
  ProgramRun run(AsAccount(WithOutputs(OptionsWith({host.Parameter()}, &host, true)), c.account));
  const std::optional<int> ran = run.ExitCode();
  ASSERT_TRUE(ran.has_value()) << run.Picture();
  EXPECT_EQ(*ran == 0, c.exitCode == 0) << "the run ended with " << *ran << ":\n" << Errors();
  // The run's line of the message comes last, after the one that says
  // why the hold is the lock's alone where the file system cannot lease.
  const std::string errors = Errors();
  const std::size_t lastLine = errors.empty() ? 0 : errors.rfind('\n', errors.size() - 2) + 1;
  const std::string runsLine = errors.substr(lastLine, errors.size() - lastLine - (errors.empty() ? 0 : 1));
  if (c.exitCode == 0) {
    // The run says what it did, as the check foresaw it.
    const bool nothingToChange = std::any_of(said.begin(), said.end(), [](const std::string& line) {
      return line.starts_with("Nothing to change: ");
    });
    EXPECT_TRUE(runsLine.starts_with(nothingToChange ? "Nothing to change: " : "Done: ")) << errors;
    const std::string earlier = errors.substr(0, lastLine);
    std::vector<std::string> log;
    for (const std::string& line : c.runLog) log.push_back(Filled(line, host, userFile));
    if (!log.empty() && leases) {
      EXPECT_EQ(earlier, Joined(log));
    } else {
      EXPECT_TRUE(earlier.empty() || (!leases && earlier.starts_with("USER.LST is held by its lock alone"))) << errors;
    }
  } else {
    EXPECT_EQ(MessageOf(runsLine), MessageOf(said.back().substr(std::string("A run would stop: ").size())));
    // A run that stops leaves no new file of its own behind, and changes
    // no name: USER.BAK is as it was.
    EXPECT_EQ(fs::exists(host.UserDirectory() / "NEWUSER.LST"), newUserFileBefore);
    EXPECT_EQ(backupNow(), backupBefore);
    EXPECT_TRUE(fs::exists(host.UserFile()) ? ReadFile(host.UserFile()) == userFile : userFile.empty());
  }
  if (!c.permissionsAfterRun.empty()) {
    EXPECT_EQ(testsupport::PermissionsOf(host.UserFile().string()), c.permissionsAfterRun);
  }
}

INSTANTIATE_TEST_SUITE_P(EndToEndCheck, CheckOnARealHost, ::testing::ValuesIn(CheckCases),
                         [](const auto& info) { return std::string(info.param.name); });
INSTANTIATE_TEST_SUITE_P(EndToEndCheckByAnotherAccount, CheckOnARealHost, ::testing::ValuesIn(OtherAccountCases),
                         [](const auto& info) { return std::string(info.param.name); });
INSTANTIATE_TEST_SUITE_P(EndToEndCheckOnItsFileSystem, CheckOnARealHost, ::testing::ValuesIn(FileSystemCasesHere()),
                         [](const auto& info) { return std::string(info.param.name); });

// Two hosts whose directories differ only in case, side by side: the
// directory as typed is the one checked and run, where the upper-cased
// name would find the other. Where neither is spelt as typed, the
// refusal names the part at fault and says what to type.
TEST(EndToEndCheck, TakesTheDirectoryAsTypedBesideOneThatDiffersFromItOnlyInCase) {
  SampleHost lower, upper({"--seed", "2"});
  const testsupport::TempDir hosts;
  fs::create_directory_symlink(lower.Root(), hosts.Path() / "host");
  fs::create_directory_symlink(upper.Root(), hosts.Path() / "HOST");
  fs::create_directory(hosts.Path() / "twins");
  fs::create_directory_symlink(lower.Root(), hosts.Path() / "twins/Host");
  fs::create_directory_symlink(upper.Root(), hosts.Path() / "twins/host");
  const testsupport::TempDir outputs;
  const auto checked = [&](const std::string& directory) {
    RunOptions options = OptionsWith({"--check", directory});
    options.redirectOutputTo = outputs / "stdout.txt";
    ProgramRun check(options);
    const std::optional<int> exitCode = check.ExitCode();
    return std::pair{exitCode, ReadFile(outputs / "stdout.txt")};
  };
  for (const auto& [typed, host] : {std::pair{"host", &lower}, std::pair{"HOST", &upper}}) {
    SCOPED_TRACE(typed);
    const std::string directory = hosts / typed;
    const auto [exitCode, said] = checked(directory);
    EXPECT_EQ(exitCode, 0) << said;
    std::string upperCased = directory;
    std::transform(upperCased.begin(), upperCased.end(), upperCased.begin(), ::toupper);
    EXPECT_TRUE(said.starts_with("STATUS.DAT: " + directory + "/STATUS.DAT (" + upperCased +
                                 "/STATUS.DAT), its first record of 6253 bytes read\nUser directory: " +
                                 host->UserDirectory().string() + " ("))
        << said;
  }
  const std::string twins = hosts / "twins";
  const auto [exitCode, said] = checked(twins + "/HOST");
  EXPECT_EQ(exitCode, ExitReportedFailure);
  EXPECT_EQ(said, "A run would stop: Unable to access STATUS.DAT! (" + twins +
                      "/HOST: ambiguous: the entries Host and host differ from it only in case, and none is spelt "
                      "exactly so; name the one meant as it is spelt)\n");

  if (!FastClockAvailable()) return;
  const std::string lowerBefore = ReadFile(lower.UserFile()), upperBefore = ReadFile(upper.UserFile());
  ProgramRun run(OptionsWith({hosts / "host"}, nullptr, true));
  EXPECT_EQ(run.ExitCode(), 0) << run.Picture();
  EXPECT_TRUE(ReadFile(lower.UserFile()) == WithFirstRecordsColours(lowerBefore));
  EXPECT_TRUE(ReadFile(upper.UserFile()) == upperBefore) << "the run changed the other host's USER.LST";
}

// A copy of a host still names the original's directories in its
// STATUS.DAT: the check and the run's last line say so, and the run does
// change the original's USER.LST. A host that names its directories the
// DOS way is tried on its copy by a drive setting that maps the copy.
TEST(EndToEndCheck, SaysWhereACopyOfAHostNamesTheOriginalsUserDirectory) {
  SampleHost original;
  const testsupport::TempDir copies;
  const fs::path copy = copies.Path() / "copy";
  fs::copy(original.Root(), copy, fs::copy_options::recursive);
  const testsupport::TempDir outputs;
  const auto checked = [&](const RunOptions& options) {
    RunOptions withOutput = options;
    withOutput.redirectOutputTo = outputs / "stdout.txt";
    ProgramRun check(withOutput);
    EXPECT_EQ(check.ExitCode(), 0);
    return ReadFile(outputs / "stdout.txt");
  };
  const std::string outside = "STATUS.DAT here names " + original.UserDirectory().string() + ", outside " +
                              copy.string();
  const std::string onCopy = checked(OptionsWith({"--check", copy.string()}));
  EXPECT_NE(onCopy.find("\nOutside: " + outside + ": a run changes that directory's USER.LST\n"), std::string::npos)
      << onCopy;
  EXPECT_EQ(checked(OptionsWith({"--check", original.Parameter()})).find("Outside: "), std::string::npos);

  SampleHost onDrive({"--drive", "C"});
  const fs::path driveCopy = copies.Path() / "drive";
  fs::copy(onDrive.Root(), driveCopy, fs::copy_options::recursive);
  RunOptions mapped = OptionsWith({"--check", onDrive.Parameter()});
  mapped.environment = {{"VEXTINT_DRIVE_C", driveCopy.string()}};
  const std::string onMappedCopy = checked(mapped);
  EXPECT_EQ(onMappedCopy.find("Outside: "), std::string::npos) << onMappedCopy;
  EXPECT_NE(onMappedCopy.find("\nUser directory: " + (driveCopy / "HOST/DATA").string() + " ("), std::string::npos)
      << onMappedCopy;

  if (!FastClockAvailable()) return;
  const std::string before = ReadFile(original.UserFile());
  RunOptions run = OptionsWith({copy.string()}, nullptr, true);
  run.redirectErrorsTo = outputs / "stderr.txt";
  ProgramRun ran(run);
  EXPECT_EQ(ran.ExitCode(), 0) << ran.Picture();
  EXPECT_TRUE(ReadFile(outputs / "stderr.txt").ends_with(". " + outside + ": this run changed that directory's USER.LST\n"))
      << ReadFile(outputs / "stderr.txt");
  EXPECT_TRUE(ReadFile(original.UserFile()) == WithFirstRecordsColours(before));
  EXPECT_TRUE(ReadFile(copy / "DATA/USER.LST") == before) << "the copy's USER.LST changed";
}

// Where standard output is a terminal, the new colours are also shown as
// the pass shows them: each slot's digit in its own colours.
TEST(EndToEndCheck, ShowsTheNewColoursAsASwatchRowWhereTheOutputIsATerminal) {
  SampleHost host({"--drive", "C"});
  const std::string userFile = ReadFile(host.UserFile());
  ProgramRun check(OptionsWith({"--check", host.Parameter()}, &host));
  ASSERT_EQ(check.ExitCode(), 0) << check.Picture();
  const int swatchRow = SwatchRowOf(check.Screen());
  ASSERT_GT(swatchRow, 0) << check.Picture();
  EXPECT_TRUE(RowHas(check.Screen(), swatchRow - 1, "New colours, the first record's, ANSI:")) << check.Picture();
  for (std::size_t slot = 0; slot < 20; ++slot) {
    const int column = static_cast<int>(slot < 10 ? 1 + 3 * slot : 34 + 3 * (slot - 10));
    const auto attribute = static_cast<std::uint8_t>(userFile[ColoursOffset + slot]);
    EXPECT_EQ(check.Screen().AttributeAt(column, swatchRow), attribute) << "slot " << slot;
  }
  // The line gives the terminal its own colours back, and nothing of a
  // screen was sent: every escape sequence sets colours, none clears,
  // moves the cursor or sets a mode.
  EXPECT_TRUE(check.Screen().CellAt(1, swatchRow + 1).defaultForeground);
  const std::string& raw = check.Session().RawOutput();
  for (std::size_t at = raw.find('\x1b'); at != std::string::npos; at = raw.find('\x1b', at + 1)) {
    const std::size_t end = raw.find_first_not_of("0123456789;", at + 2);
    EXPECT_TRUE(raw.compare(at, 2, "\x1b[") == 0 && end != std::string::npos && raw[end] == 'm')
        << testing::PrintToString(raw.substr(at, 12));
  }
}

}  // namespace
}  // namespace e2e
