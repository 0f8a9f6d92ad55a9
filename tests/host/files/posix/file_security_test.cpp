// The permission copy of the POSIX file service. A new file made by an
// account that may not give it USER.LST's owner and group must let every
// account do exactly what USER.LST let it do, as the kernel itself
// decides it, or be refused with what to do instead; the access list is
// written in the kernel's own form, and the model of how the kernel reads
// it is held against the kernel too. The real cases become other accounts
// in child processes, which takes root.

#include "host/files/posix/access_list.h"

#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "host/files/dos_names.h"
#include "host/files/file_service.h"
#include "support/file_attributes.h"
#include "support/permissions.h"
#include "support/scratch_disk.h"
#include "support/temp_dir.h"
#include "support/user_files.h"

// A file system that answers the access-list calls with ENOSYS, as FUSE
// does for calls its file system lacks, is met in the service's own calls,
// which this test wraps at link time (-Wl,--wrap=...): each fails with the
// errno a test arranges.
int accessListFailure = 0;

extern "C" ssize_t __real_fgetxattr(int fd, const char* name, void* value, size_t size);
extern "C" ssize_t __wrap_fgetxattr(int fd, const char* name, void* value, size_t size) {
  if (accessListFailure == 0) return __real_fgetxattr(fd, name, value, size);
  errno = accessListFailure;
  return -1;
}
extern "C" int __real_fremovexattr(int fd, const char* name);
extern "C" int __wrap_fremovexattr(int fd, const char* name) {
  if (accessListFailure == 0) return __real_fremovexattr(fd, name);
  errno = accessListFailure;
  return -1;
}

namespace host::files::posix {
namespace {

using testsupport::AccessOfAccount;
using testsupport::AddAccessEntries;
using testsupport::PermissionsOf;
using testsupport::RunAsAccount;
using testsupport::TempDir;
using testsupport::TestAccount;
using testsupport::WriteFile;

constexpr std::uint8_t ReadDenyNone = 0x40;
// Accounts and groups that need not exist: USER.LST's owner and group,
// the account that runs the job, one that has nothing to do with it.
constexpr uid_t Own = 4101, Sysop = 4102, Stranger = 4103;
constexpr gid_t OwnGroup = 4101, Users = 4100, Staff = 4104, Nobody = 4199;

std::string Words(const Outcome& outcome) { return outcome.why.reason; }

// ---------------------------------------------------------------------
// The rebuilding itself, on every account of a small world.

AccessList RandomList(std::mt19937& random, uid_t owner, gid_t group) {
  auto bits = [&] { return static_cast<AccessBits>(random() % 8); };
  AccessList list{{AccessEntry::Owner, bits(), AccessEntry::NoId}};
  for (const uid_t user : {owner, uid_t{2}, uid_t{3}})
    if (random() % (user == owner ? 6 : 2) == 0) list.push_back({AccessEntry::User, bits(), user});
  list.push_back({AccessEntry::OwningGroup, bits(), AccessEntry::NoId});
  for (const gid_t named : {group, gid_t{12}, gid_t{13}, gid_t{14}})
    if (random() % (named == group ? 6 : 2) == 0) list.push_back({AccessEntry::Group, bits(), named});
  if (list.size() > 2) list.push_back({AccessEntry::Mask, bits(), AccessEntry::NoId});
  list.push_back({AccessEntry::Others, random() % 3 == 0 ? bits() : 0, AccessEntry::NoId});
  return list;
}

// Every account with every mix of the world's groups, and the new owner
// as it is.
std::vector<Account> EveryAccount(const Account& newOwner) {
  std::vector<Account> accounts{newOwner};
  for (const uid_t user : {uid_t{1}, uid_t{3}, uid_t{4}})
    for (unsigned mix = 0; mix < 16; ++mix) {
      Account account{user, {}};
      for (unsigned bit = 0; bit < 4; ++bit)
        if ((mix >> bit & 1) != 0) account.groups.push_back(11 + bit);
      accounts.push_back(account);
    }
  return accounts;
}

// Owner 1 and group 11 before; after, the file is account 2's, with the
// group 12 or the old one, or still owner 1's in another group.
TEST(RebuildAccess, LetsEveryAccountDoExactlyWhatItDidOrRefuses) {
  std::mt19937 random(18);
  int rebuilt = 0;
  for (int trial = 0; trial < 4000; ++trial) {
    const AccessList old = RandomList(random, 1, 11);
    Account newOwner{static_cast<uid_t>(random() % 4 == 0 ? 1 : 2), {}};
    for (gid_t group = 11; group <= 14; ++group)
      if (random() % 2 == 0) newOwner.groups.push_back(group);
    const Rebuilding change{1, 11, newOwner, static_cast<gid_t>(random() % 3 == 0 && newOwner.user != 1 ? 11 : 12)};
    AccessList list;
    std::string whyNot;
    if (!RebuildAccess(old, change, list, whyNot)) {
      EXPECT_FALSE(whyNot.empty());
      continue;
    }
    ++rebuilt;
    for (const Account& account : EveryAccount(newOwner))
      for (AccessBits wanted = 1; wanted <= AllAccess; ++wanted)
        ASSERT_EQ(Grants(list, newOwner.user, change.newGroup, account, wanted), Grants(old, 1, 11, account, wanted))
            << "trial " << trial << ", account " << account.user << " with " << account.groups.size()
            << " groups, wanting " << wanted;
  }
  EXPECT_GT(rebuilt, 1000);
}

// Where others get nothing, as a user file's should, the rebuilding never
// fails for an account that its own entry names.
TEST(RebuildAccess, AlwaysSucceedsWhereOthersGetNothingAndTheAccountIsNamed) {
  std::mt19937 random(1800);
  for (int trial = 0; trial < 2000; ++trial) {
    AccessList old = RandomList(random, 1, 11);
    old.back().bits = 0;
    old.insert(old.begin() + 1, {AccessEntry::User, static_cast<AccessBits>(random() % 8), 5});
    if (old[old.size() - 2].tag != AccessEntry::Mask) old.insert(old.end() - 1, {AccessEntry::Mask, 7, AccessEntry::NoId});
    // The old group named beside its own entry, with bits of its own, is
    // the one thing left that no list can keep.
    std::erase_if(old, [](const AccessEntry& entry) { return entry.tag == AccessEntry::Group && entry.id == 11; });
    AccessList list;
    std::string whyNot;
    EXPECT_TRUE(RebuildAccess(old, {1, 11, {5, {11, 13}}, 12}, list, whyNot)) << "trial " << trial << ": " << whyNot;
  }
}

TEST(RebuildAccess, RefusesWhereNoListCanKeepEveryAccountsAccess) {
  using E = AccessEntry;
  struct Case {
    const char* name;
    AccessList old;
    // The account's groups as a list rather than a vector in a table:
    // GCC 12 at -O3 takes a table's vectors for uninitialised where it
    // would destroy them after a throw (a false report).
    uid_t newUser;
    std::initializer_list<gid_t> newGroups;
    std::string whyNot;
  } const cases[] = {
      {"others may read where a group may not",
       {{E::Owner, 6, E::NoId}, {E::User, 6, 2}, {E::OwningGroup, 0, E::NoId}, {E::Mask, 6, E::NoId}, {E::Others, 4, E::NoId}},
       2, {12},
       "others may do there what a group may not, which no access list can keep from the group 12"},
      {"the account may read through one group and write through another",
       {{E::Owner, 6, E::NoId}, {E::OwningGroup, 4, E::NoId}, {E::Group, 2, 13}, {E::Mask, 6, E::NoId}, {E::Others, 0, E::NoId}},
       2, {11, 13},
       "this account's groups each give it a part of its access there, which no access list can give it as owner"},
      {"the old group named with other bits beside its own entry",
       {{E::Owner, 6, E::NoId}, {E::User, 6, 2}, {E::OwningGroup, 4, E::NoId}, {E::Group, 2, 11}, {E::Mask, 6, E::NoId},
        {E::Others, 0, E::NoId}},
       2, {12},
       "its group 11 has two entries there, which no access list can give a group that does not own the file"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    AccessList list;
    std::string whyNot;
    EXPECT_FALSE(RebuildAccess(c.old, {1, 11, {c.newUser, c.newGroups}, 12}, list, whyNot));
    EXPECT_EQ(whyNot, c.whyNot);
  }
}

// ---------------------------------------------------------------------
// Real files.

class FileSecurity : public ::testing::Test {
 protected:
  void SetUp() override {
    if (geteuid() != 0) GTEST_SKIP() << "making files of other accounts, and becoming them, needs root";
    std::filesystem::permissions(dir_.Path(), std::filesystem::perms(0777));
  }

  // USER.LST of Own's, with the mode and setfacl's entries.
  void MakeUserFile(const std::string& in, mode_t mode, const std::string& entries) {
    WriteFile(in + "/USER.LST", "records");
    ASSERT_EQ(chown((in + "/USER.LST").c_str(), Own, OwnGroup), 0);
    ASSERT_EQ(chmod((in + "/USER.LST").c_str(), mode), 0);
    if (!entries.empty()) {
      ASSERT_TRUE(AddAccessEntries(in + "/USER.LST", entries));
    }
  }

  // As the account, in D:: foresees what giving a new NEWUSER.LST
  // USER.LST's permissions would do, makes it, gives them, and copies
  // USER.LST to USER.BAK. The child ends with the copy's error; `words`
  // are its reason, or how the foresight differed.
  static int CopyAs(const TestAccount& account, std::string& words) {
    int ends[2];
    if (pipe(ends) != 0) return -1;
    const int exitCode = RunAsAccount(account, [&] {
      close(ends[0]);
      FileService& files = PlatformFiles();
      DirectoryHandle directory = NoDirectory;
      FileHandle from = NoFile, to = NoFile;
      if (files.OpenDirectoryOf("D:\\USER.LST", directory) || files.OpenIn(directory, "USER.LST", ReadDenyNone, from))
        return 98;
      const Outcome foreseen = files.ForeseePermissions(from, directory, "NEWUSER.LST");
      if (files.CreateIn(directory, "NEWUSER.LST", to)) return 99;
      const Outcome copied = files.CopyPermissions(from, to);
      // A copy of the owner and group as they are says nothing of how.
      std::string said = Words(copied);
      if (foreseen.error != copied.error || (!said.empty() && Words(foreseen) != said))
        said = "foreseen: " + Words(foreseen) + "; made: " + said;
      if (!copied && files.CopyIn(directory, from, "USER.BAK")) said += "; the copy failed";
      if (write(ends[1], said.data(), said.size()) != static_cast<ssize_t>(said.size())) return 100;
      return copied.error;
    });
    close(ends[1]);
    words.clear();
    char buffer[512];
    for (ssize_t got; (got = read(ends[0], buffer, sizeof buffer)) > 0;) words.append(buffer, static_cast<std::size_t>(got));
    close(ends[0]);
    return exitCode;
  }

  // Own and a stranger with every mix of the groups, and the account that
  // ran the copy as it ran it.
  static std::vector<TestAccount> ProbeAccounts(const TestAccount& runner) {
    std::vector<TestAccount> accounts{runner};
    const gid_t groups[] = {OwnGroup, Users, Staff};
    for (const uid_t user : {Own, Stranger})
      for (unsigned mix = 0; mix < 8; ++mix) {
        TestAccount account{user, {Nobody}};
        for (unsigned bit = 0; bit < 3; ++bit)
          if ((mix >> bit & 1) != 0) account.groups.push_back(groups[bit]);
        accounts.push_back(account);
      }
    return accounts;
  }

  TempDir dir_;
  testsupport::DriveSetting drive_{'D', dir_.Path().string()};
};

// The model of the kernel's decision that the rebuilding is checked by.
TEST_F(FileSecurity, TheKernelGrantsWhatTheModelOfItsListsGrants) {
  for (const char* entries : {"", "u:4102:rw-", "u:4102:rwx,g:4100:r--,g:4104:-w-,m::rw-", "g::---,o::r--,g:4104:rw-"}) {
    SCOPED_TRACE(entries);
    MakeUserFile(dir_.Path().string(), 0654, entries);
    char bytes[256];
    const ssize_t size = getxattr((dir_ / "USER.LST").c_str(), "system.posix_acl_access", bytes, sizeof bytes);
    AccessList list = ListOfMode(0654);
    if (size >= 0) {
      ASSERT_TRUE(DecodeAccessList(std::string_view(bytes, static_cast<std::size_t>(size)), list));
    }
    for (const TestAccount& probe : ProbeAccounts({Sysop, {Users}})) {
      const Account account{probe.user, probe.groups};
      int modelled = 0;
      for (AccessBits wanted = 1; wanted <= AllAccess; ++wanted)
        if (Grants(list, Own, OwnGroup, account, wanted)) modelled |= 1 << (wanted - 1);
      EXPECT_EQ(AccessOfAccount(probe, dir_ / "USER.LST"), modelled) << "account " << probe.user;
    }
    std::filesystem::remove(dir_ / "USER.LST");
  }
}

// The case that once went wrong first: a USER.LST of the host's account that names
// the sysop, copied by the sysop, whose group is another.
TEST_F(FileSecurity, ACopyByAnAccountThatMayNotGiveTheOwnerKeepsEveryAccountsAccess) {
  struct Case {
    const char* name;
    mode_t mode;
    const char* entries;
    uid_t runner;  // with its groups, as a list for GCC 12 (above)
    std::initializer_list<gid_t> runnerGroups;
    const char* made;         // the new file's owner and group
    std::string permissions;  // as PermissionsOf gives them
  } const cases[] = {
      {"the sysop named in USER.LST's list", 0660, "u:4102:rw-", Sysop, {Users}, "4102:4100",
       "4102 4100 432\nuser::rw-\nuser:4101:rw-\nuser:4102:rw-\ngroup::---\ngroup:4101:rw-\nmask::rw-\nother::---\n\n"},
      {"the sysop in USER.LST's group, which it can give", 0660, "", Sysop, {Users, OwnGroup}, "4102:4101",
       "4102 4101 432\nuser::rw-\nuser:4101:rw-\ngroup::rw-\nmask::rw-\nother::---\n\n"},
      {"others may read, as the groups may", 0644, "u:4102:rw-", Sysop, {Users}, "4102:4100",
       "4102 4100 436\nuser::rw-\nuser:4101:rw-\nuser:4102:rw-\ngroup::r--\ngroup:4101:r--\nmask::rw-\nother::r--\n\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    MakeUserFile(dir_.Path().string(), c.mode, c.entries);
    std::string words;
    const TestAccount runner{c.runner, c.runnerGroups};
    ASSERT_EQ(CopyAs(runner, words), DosOk) << words;
    EXPECT_EQ(words, "stays this account's, " + std::string(c.made) +
                         ", as the owner and group 4101:4101 of the file it is made from cannot be given it; an access "
                         "list gives every account the access that file gives it");
    EXPECT_EQ(PermissionsOf(dir_ / "NEWUSER.LST"), c.permissions);
    EXPECT_EQ(PermissionsOf(dir_ / "USER.BAK"), c.permissions);
    for (const TestAccount& probe : ProbeAccounts(runner))
      EXPECT_EQ(AccessOfAccount(probe, dir_ / "NEWUSER.LST"), AccessOfAccount(probe, dir_ / "USER.LST"))
          << "account " << probe.user << " with " << probe.groups.size() << " groups";
    for (const char* name : {"USER.LST", "NEWUSER.LST", "USER.BAK"}) std::filesystem::remove(dir_ / name);
  }
}

// Where no list can do it, the copy is refused before the new file is
// opened to anyone: it stays its maker's alone.
TEST_F(FileSecurity, ACopyThatCannotKeepEveryAccountsAccessIsRefusedWithWhatToDo) {
  MakeUserFile(dir_.Path().string(), 0604, "u:4102:rw-");
  std::string words;
  EXPECT_EQ(CopyAs({Sysop, {Users}}, words), DosAccessDenied);
  EXPECT_EQ(words, "cannot be given the owner and group 4101:4101 of the file it is made from, only 4102:4100, and "
                   "others may do there what a group may not, which no access list can keep from the group 4100; "
                   "run it as 4101 or as root");
  EXPECT_EQ(PermissionsOf(dir_ / "NEWUSER.LST"), "4102 4100 384\nuser::rw-\ngroup::---\nother::---\n\n");
}

// In a sticky directory only a file's owner and the directory's may
// replace it: a copy that stays the sysop's is made only where USER.LST's
// owner could still save a file over it, and is refused everywhere else.
TEST_F(FileSecurity, InAStickyDirectoryACopyOfAnotherAccountsIsMadeOnlyWhereTheOwnerMayStillReplaceIt) {
  const std::string refused = "cannot be given the owner and group 4101:4101 of the file it is made from, only "
                              "4102:4100, and in its sticky directory 4101 could then no longer remove or replace "
                              "it; run it as 4101 or as root";
  struct Case {
    const char* name;
    mode_t directoryMode;
    uid_t directoryOwner;
    DosError copied;
  } const cases[] = {
      {"not sticky", 0777, 0, DosOk},
      {"sticky, the directory of USER.LST's owner", 01777, Own, DosOk},
      {"sticky, the directory of the sysop who runs the job", 01777, Sysop, DosAccessDenied},
      {"sticky, root's directory", 01777, 0, DosAccessDenied},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_EQ(chown(dir_.Path().c_str(), c.directoryOwner, 0), 0);
    ASSERT_EQ(chmod(dir_.Path().c_str(), c.directoryMode), 0);
    MakeUserFile(dir_.Path().string(), 0666, "");
    std::string words;
    EXPECT_EQ(CopyAs({Sysop, {Users}}, words), c.copied);
    if (c.copied == DosOk) {
      // The owner saves its own file over the copy, as a host saves by
      // renaming a new file over the old.
      EXPECT_EQ(words.substr(0, 23), "stays this account's, 4");
      EXPECT_EQ(RunAsAccount({Own, {OwnGroup}}, [&] {
        WriteFile(dir_ / "SAVED.LST", "saved");
        return std::rename((dir_ / "SAVED.LST").c_str(), (dir_ / "NEWUSER.LST").c_str()) == 0 ? 0 : errno;
      }), 0);
    } else {
      EXPECT_EQ(words, refused);
      EXPECT_EQ(PermissionsOf(dir_ / "NEWUSER.LST"), "4102 4100 384\nuser::rw-\ngroup::---\nother::---\n\n");
    }
    for (const char* name : {"USER.LST", "NEWUSER.LST", "USER.BAK"}) std::filesystem::remove(dir_ / name);
  }
}

// ramfs keeps owners but no access lists.
TEST_F(FileSecurity, AFileSystemWithOwnersButNoAccessListsRefusesAnotherAccountsCopy) {
  testsupport::ScratchDisk disk(nullptr, "ramfs");
  if (!disk.Mounted()) GTEST_SKIP() << "cannot mount a file system here";
  const testsupport::DriveSetting drive('D', disk.Dir().Path().string());
  std::filesystem::permissions(disk.Dir().Path(), std::filesystem::perms(0777));
  MakeUserFile(disk.Dir().Path().string(), 0664, "");
  std::string words;
  EXPECT_EQ(CopyAs({Sysop, {Users}}, words), DosAccessDenied);
  EXPECT_EQ(words, "cannot be given the owner and group 4101:4101 of the file it is made from, only 4102:4100, and "
                   "the file system keeps no access lists to give every account its access; run it as 4101 or as "
                   "root");
  // Run by the owner, there is nothing to rebuild.
  std::filesystem::remove(disk.Dir() / "NEWUSER.LST");
  EXPECT_EQ(CopyAs({Own, {OwnGroup}}, words), DosOk) << words;
  EXPECT_EQ(PermissionsOf(disk.Dir() / "NEWUSER.LST"), PermissionsOf(disk.Dir() / "USER.LST"));
}

// A USER.LST without an access list on a file system whose access-list
// calls answer ENOSYS or EOPNOTSUPP loses nothing: there is nothing to
// copy, and the mode is still copied.
TEST_F(FileSecurity, AccessListCallsThatAFileSystemLacksDoNotStopACopyWithNothingToCopy) {
  WriteFile(dir_ / "USER.LST", "records");
  ASSERT_EQ(chmod((dir_ / "USER.LST").c_str(), 0640), 0);
  struct Case {
    int errorNumber;
    DosError outcome;
  } const cases[] = {{ENOSYS, DosOk}, {EOPNOTSUPP, DosOk}, {EIO, DosHardwareFailure}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.errorNumber);
    FileService& files = PlatformFiles();
    DirectoryHandle directory = NoDirectory;
    FileHandle from = NoFile, to = NoFile;
    ASSERT_EQ(files.OpenDirectoryOf("D:\\USER.LST", directory), DosOk);
    ASSERT_EQ(files.OpenIn(directory, "USER.LST", ReadDenyNone, from), DosOk);
    ASSERT_EQ(files.CreateIn(directory, "NEWUSER.LST", to), DosOk);
    accessListFailure = c.errorNumber;
    EXPECT_EQ(files.CopyPermissions(from, to), c.outcome);
    accessListFailure = 0;
    if (c.outcome == DosOk) {
      EXPECT_EQ(PermissionsOf(dir_ / "NEWUSER.LST"), PermissionsOf(dir_ / "USER.LST"));
    }
    files.Close(from);
    files.Close(to);
    files.DeleteIn(directory, "NEWUSER.LST");
    files.CloseDirectory(directory);
  }
}

// What the account may make, remove and replace, foreseen as the run
// then meets it: every foreseen failure is the real one, and a change
// foreseen to go through does.
TEST_F(FileSecurity, ForeseesTheChangesThatTheDirectoryRefusesTheAccountAsTheyFail) {
  const std::string open = dir_ / "OPEN", sticky = dir_ / "STICKY", closed = dir_ / "CLOSED";
  // A sticky directory of the same account as the entry's owner.
  const std::string stickyOwn = dir_ / "OWNSTICK";
  for (const std::string& path : {open, sticky, closed, stickyOwn}) std::filesystem::create_directory(path);
  ASSERT_EQ(chmod(open.c_str(), 0777), 0);
  ASSERT_EQ(chmod(sticky.c_str(), 01777), 0);
  ASSERT_EQ(chmod(closed.c_str(), 0755), 0);
  ASSERT_EQ(chmod(stickyOwn.c_str(), 01777), 0);
  ASSERT_EQ(chown(stickyOwn.c_str(), Own, OwnGroup), 0);
  for (const std::string& path :
       {sticky + "/OWNS.BAK", sticky + "/OTHERS.BAK", open + "/OTHERS.BAK", stickyOwn + "/OTHERS.BAK"}) {
    WriteFile(path, "x");
    ASSERT_EQ(chown(path.c_str(), path.find("OWNS.") != std::string::npos ? Sysop : Own, OwnGroup), 0);
  }
  struct Case {
    const char* dosName;
    DosError foreseen;
    std::string reason;
  } const cases[] = {
      {"D:\\OPEN\\NEW.LST", DosOk, ""},
      {"D:\\OPEN\\OTHERS.BAK", DosOk, ""},
      {"D:\\STICKY\\NEW.LST", DosOk, ""},
      {"D:\\STICKY\\OWNS.BAK", DosOk, ""},
      {"D:\\STICKY\\OTHERS.BAK", DosAccessDenied,
       "Operation not permitted: a sticky directory, where only 4101, its owner, or 0, the directory's, may remove "
       "or replace it"},
      {"D:\\OWNSTICK\\OTHERS.BAK", DosAccessDenied,
       "Operation not permitted: a sticky directory, where only 4101, its owner and the directory's, may remove or "
       "replace it"},
      {"D:\\CLOSED\\NEW.LST", DosAccessDenied, "Permission denied"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.dosName);
    const int exitCode = RunAsAccount({Sysop, {Users}}, [&] {
      FileService& files = PlatformFiles();
      DirectoryHandle directory = NoDirectory;
      if (files.OpenDirectoryOf(c.dosName, directory)) return 98;
      const std::string entry = EntryOf(c.dosName);
      const Outcome foreseen = files.ForeseeChangeIn(directory, entry);
      if (foreseen.error != c.foreseen || foreseen.why.reason != c.reason) return 99;
      // Made where it is missing, removed where it stands.
      FileHandle made = NoFile;
      const Outcome changed =
          entry == "NEW.LST" ? files.CreateIn(directory, entry, made) : files.DeleteIn(directory, entry);
      return changed.error;
    });
    EXPECT_EQ(exitCode, c.foreseen);
  }
}

// What the immutable and append-only attributes refuse, foreseen as the
// change then fails: a file that has either can be neither removed nor
// replaced (nor opened to be written), an immutable directory takes no
// change, and an append-only one takes a new file but lets go of none, so
// that a file a run made there could never take USER.LST's place or be
// removed again. Where neither the temporary directory's file system nor
// a tmpfs of the test's own keeps the attributes, the test is not
// declared.
enum class AttributesKept { InTheTemporaryDirectory, OnATmpfs };

std::vector<AttributesKept> WhereAttributesAreKept() {
  if (geteuid() != 0) return {};
  if (testsupport::FileAttributesCanBeSetIn(TempDir().Path().string())) return {AttributesKept::InTheTemporaryDirectory};
  const testsupport::ScratchDisk disk("size=64k");
  if (disk.Mounted() && testsupport::FileAttributesCanBeSetIn(disk.Dir().Path().string())) return {AttributesKept::OnATmpfs};
  return {};
}

class FileAttributesForesight : public ::testing::TestWithParam<AttributesKept> {};
GTEST_ALLOW_UNINSTANTIATED_PARAMETERIZED_TEST(FileAttributesForesight);

TEST_P(FileAttributesForesight, ForeseesWhatTheAttributesRefuseAsTheChangeThenFails) {
  std::optional<testsupport::ScratchDisk> disk;
  TempDir temporary;
  std::string root = temporary.Path().string();
  if (GetParam() == AttributesKept::OnATmpfs) root = disk.emplace("size=64k").Dir().Path().string();
  const testsupport::DriveSetting drive('E', root);
  enum Change { Remove, Make, OpenToWrite };
  struct Case {
    const char* name;
    const char* setOn;  // the entry, or "" for the directory
    int attributes;
    const char* entry;
    Change change;
    std::string reason;  // foreseen, and the open's
  } const cases[] = {
      {"an immutable file", "USER.BAK", testsupport::Immutable, "USER.BAK", Remove,
       "Operation not permitted: an immutable file, which can be neither removed nor replaced"},
      {"an append-only file", "USER.BAK", testsupport::AppendOnly, "USER.BAK", Remove,
       "Operation not permitted: an append-only file, which can be neither removed nor replaced"},
      {"an append-only directory and a file in it", "", testsupport::AppendOnly, "USER.BAK", Remove,
       "Operation not permitted: an append-only directory, where no file can be removed or renamed, not even one "
       "that a run makes there"},
      {"an append-only directory and a new file", "", testsupport::AppendOnly, "NEW.LST", Make,
       "Operation not permitted: an append-only directory, where no file can be removed or renamed, not even one "
       "that a run makes there"},
      {"an immutable directory", "", testsupport::Immutable, "NEW.LST", Make,
       "Operation not permitted: an immutable directory, where no file can be made, removed or renamed"},
      {"an immutable user file opened to be written", "USER.LST", testsupport::Immutable, "USER.LST", OpenToWrite,
       "Operation not permitted: an immutable file"},
      {"an append-only user file opened to be written", "USER.LST", testsupport::AppendOnly, "USER.LST", OpenToWrite,
       "Operation not permitted: an append-only file"},
  };
  int run = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string dir = root + "/CASE" + std::to_string(run);
    const std::string dosName = "E:\\CASE" + std::to_string(run++) + "\\" + c.entry;
    WriteFile(dir + "/USER.LST", "records");
    WriteFile(dir + "/USER.BAK", "older");
    const testsupport::FileAttributesSet set(*c.setOn == '\0' ? dir : dir + "/" + c.setOn, c.attributes);
    ASSERT_TRUE(set.Set());
    FileService& files = PlatformFiles();
    DirectoryHandle directory = NoDirectory;
    ASSERT_EQ(files.OpenDirectoryOf(dosName, directory), DosOk);
    FileHandle file = NoFile;
    if (c.change == OpenToWrite) {
      const Outcome opened = files.OpenIn(directory, c.entry, 0x02, file);
      EXPECT_EQ(opened, DosAccessDenied);
      EXPECT_EQ(opened.why.reason, c.reason);
    } else {
      const Outcome foreseen = files.ForeseeChangeIn(directory, c.entry);
      EXPECT_EQ(foreseen, DosAccessDenied);
      EXPECT_EQ(foreseen.why.reason, c.reason);
      // What the directory lets be made, it keeps.
      const Outcome made = c.change == Make ? files.CreateIn(directory, c.entry, file) : Outcome{};
      if (file != NoFile) files.Close(file);
      EXPECT_EQ(made ? made : files.DeleteIn(directory, c.entry), DosAccessDenied);
    }
    files.CloseDirectory(directory);
  }
}

INSTANTIATE_TEST_SUITE_P(WhereTheyAreKept, FileAttributesForesight, ::testing::ValuesIn(WhereAttributesAreKept()),
                         [](const auto& info) {
                           return std::string(info.param == AttributesKept::OnATmpfs ? "OnATmpfs"
                                                                                     : "InTheTemporaryDirectory");
                         });

TEST_F(FileSecurity, ForeseesThatNothingCanBeMadeOnAReadOnlyFileSystem) {
  testsupport::ScratchDisk disk("size=64k");
  if (!disk.Mounted()) GTEST_SKIP() << "cannot mount a small file system here";
  const testsupport::DriveSetting drive('D', disk.Dir().Path().string());
  WriteFile(disk.Dir() / "USER.LST", "records");
  ASSERT_TRUE(disk.MakeReadOnly());
  FileService& files = PlatformFiles();
  DirectoryHandle directory = NoDirectory;
  ASSERT_EQ(files.OpenDirectoryOf("D:\\USER.LST", directory), DosOk);
  for (const char* entry : {"NEWUSER.LST", "USER.LST"}) {
    const Outcome foreseen = files.ForeseeChangeIn(directory, entry);
    EXPECT_EQ(foreseen, DosWriteProtected);
    EXPECT_EQ(Explained(foreseen), disk.Dir() / entry + ": Read-only file system");
  }
  files.CloseDirectory(directory);
}

}  // namespace
}  // namespace host::files::posix
