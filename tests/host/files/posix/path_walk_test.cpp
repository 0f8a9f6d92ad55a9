#include "host/files/posix/path_walk.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <string>

#include <gtest/gtest.h>

#include "support/failing_listing.h"
#include "support/temp_dir.h"

namespace host::files::posix {
namespace {

using namespace std::string_literals;
using testsupport::DriveSetting;
using testsupport::TempDir;
using testsupport::WriteFile;

const std::string LongName = std::string(200, 'l') + ".dat";

class DosNames : public ::testing::Test {
 protected:
  DosNames() {
    unsetenv("VEXTINT_DRIVE_D");
    WriteFile(dir_ / "Host/STATUS.DAT", "status");
    WriteFile(dir_ / "Host/Data/user.lst", "users");
    WriteFile(dir_ / ("Host/" + LongName), "long");
    WriteFile(dir_ / "Twins/Foo", "1");
    WriteFile(dir_ / "Twins/FOO", "2");
    WriteFile(dir_ / "Twins/Dir/x", "");
    WriteFile(dir_ / "Twins/DIR/x", "");
    WriteFile(dir_ / "Exact/a.txt", "");
    WriteFile(dir_ / "Exact/A.TXT", "");
    WriteFile(dir_ / "Host/Com1/x", "");
    WriteFile(dir_ / "Host/nul.txt", "");
  }

  // "@" in a name or an expected path stands for the test's directory.
  std::string Expand(const std::string& text) const {
    const std::size_t at = text.find('@');
    return at == std::string::npos ? text : text.substr(0, at) + dir_.Path().string() + text.substr(at + 1);
  }

  TempDir dir_;
  DriveSetting c_{'C', dir_.Path().string()};
  DriveSetting e_{'E', ""};
  DriveSetting f_{'F', dir_ / "missing"};
  DriveSetting g_{'G', dir_ / "Host/"};
};

// The path says which entry the walk chose; the open directory must lead
// to the same file, since that is what the operations use.
void ExpectDirectoryLeadsToPath(const HostName& name) {
  struct stat viaDirectory, viaPath;
  if (name.entry.empty()) {
    ASSERT_EQ(fstat(name.directory.Get(), &viaDirectory), 0);
  } else if (fstatat(name.directory.Get(), name.entry.c_str(), &viaDirectory, 0) != 0) {
    EXPECT_FALSE(std::filesystem::exists(name.path)) << name.path;
    return;
  }
  ASSERT_EQ(stat(name.path.c_str(), &viaPath), 0) << name.path;
  EXPECT_EQ(viaDirectory.st_ino, viaPath.st_ino) << name.path;
}

TEST_F(DosNames, MapsOntoTheHostAsDosWouldFindTheFile) {
  // After a failure, the path as far as the walk came and the rest as
  // written, and why it stopped there.
  struct Case {
    std::string dosName;
    DosError error;
    std::string path;
    std::string reason = "";
  };
  const std::string noSuchFile = "No such file or directory";
  const auto ambiguous = [](const std::string& entries) {
    return "ambiguous: the entries " + entries +
           " differ from it only in case, and none is spelt exactly so; name the one meant as it is spelt";
  };
  const std::string network =
      "a network name, which this machine reaches only where the share is mounted: name that directory, or map a "
      "drive to it";
  const Case cases[] = {
      // Drives, both separators, repeated separators, any case.
      {"C:\\HOST\\STATUS.DAT", DosOk, "@/Host/STATUS.DAT"},
      {"c:/host//data\\\\USER.LST", DosOk, "@/Host/Data/user.lst"},
      {"C:HOST\\DATA\\USER.LST", DosOk, "@/Host/Data/user.lst"},
      {"G:status.dat", DosOk, "@/Host/STATUS.DAT"},
      {"C:", DosOk, "@"},
      {"C:\\", DosOk, "@"},
      {"C:\\HOST\\", DosOk, "@/Host"},
      {"D:\\HOST\\STATUS.DAT", DosPathNotFound, "D:\\HOST\\STATUS.DAT",
       "D: is not mapped; set VEXTINT_DRIVE_D to the directory that holds drive D"},
      // Shown as one name, though formed of a directory that ends in a
      // separator and a name that starts with one.
      {"D:\\\\STATUS.DAT", DosPathNotFound, "D:\\STATUS.DAT",
       "D: is not mapped; set VEXTINT_DRIVE_D to the directory that holds drive D"},
      {"E:\\HOST\\STATUS.DAT", DosPathNotFound, "E:\\HOST\\STATUS.DAT",
       "E: is not mapped; set VEXTINT_DRIVE_E to the directory that holds drive E"},
      {"F:\\STATUS.DAT", DosPathNotFound, "@/missing/STATUS.DAT", noSuchFile},
      // ".." never climbs above the directory a drive maps.
      {"G:\\..\\STATUS.DAT", DosOk, "@/Host/STATUS.DAT"},
      {"G:..\\..\\DATA\\USER.LST", DosOk, "@/Host/Data/user.lst"},
      {"G:\\DATA\\..\\.\\STATUS.DAT", DosOk, "@/Host/STATUS.DAT"},
      {"G:\\DATA\\..", DosOk, "@/Host/"},
      // A final part that matches nothing is the name a new file takes.
      {"C:\\HOST\\NewUser.Lst", DosOk, "@/Host/NewUser.Lst"},
      {"C:\\NOWHERE\\USER.LST", DosPathNotFound, "@/NOWHERE/USER.LST", noSuchFile},
      {"C:\\HOST\\STATUS.DAT\\USER.LST", DosPathNotFound, "@/Host/STATUS.DAT/USER.LST", "Not a directory"},
      // Exact spelling first; otherwise one match or none, never a guess.
      {"C:\\TWINS\\Foo", DosOk, "@/Twins/Foo"},
      {"C:\\TWINS\\FOO", DosOk, "@/Twins/FOO"},
      // Where none is spelt so, the part at fault ends the path.
      {"C:\\TWINS\\foo", DosFileNotFound, "@/Twins/foo", ambiguous("FOO and Foo")},
      {"C:\\TWINS\\dir\\X", DosPathNotFound, "@/Twins/dir", ambiguous("DIR and Dir")},
      {"C:\\TWINS\\Dir\\X", DosOk, "@/Twins/Dir/x"},
      {"C:\\EXACT\\a.txt", DosOk, "@/Exact/a.txt"},
      {"C:\\EXACT\\A.TXT", DosOk, "@/Exact/A.TXT"},
      // Names are never cut, and a NUL does not end one.
      {"C:\\HOST\\" + std::string(200, 'L') + ".DAT", DosOk, "@/Host/" + LongName},
      {"C:\\HOST\\" + std::string(300, 'L'), DosPathNotFound, "@/Host/" + std::string(300, 'L'),
       "File name too long"},
      {"C:\\HOST\\STATUS.DAT\0.BAK"s, DosPathNotFound, "C:\\HOST\\STATUS.DAT", "the name holds a NUL character"},
      {"C:\\HO\0ST\\STATUS.DAT"s, DosPathNotFound, "C:\\HO", "the name holds a NUL character"},
      {"", DosFileNotFound, "", "an empty name"},
      // Without a drive: a host path, still matched without regard to case.
      {"@/HOST/data/USER.LST", DosOk, "@/Host/Data/user.lst"},
      // A network name is a share of a server, never a path here, though
      // the same text with one separator less would be one.
      {"/@/Host/STATUS.DAT", DosPathNotFound, "/@/Host/STATUS.DAT", network},
      {"\\\\SRV\\SHARE\\HOST\\STATUS.DAT", DosPathNotFound, "\\\\SRV\\SHARE\\HOST\\STATUS.DAT", network},
      // On a drive a device's name is the device, whatever the host holds
      // under it; a host path may name such an entry as any other.
      {"C:\\HOST\\COM1\\X", DosPathNotFound, "@/Host/COM1", "a device, not a directory"},
      {"C:\\HOST\\com1.dir\\X", DosPathNotFound, "@/Host/com1.dir", "a device, not a directory"},
      {"C:\\AUX . \\X", DosPathNotFound, "@/AUX . ", "a device, not a directory"},
      {"C:\\HOST\\NUL.TXT", DosAccessDenied, "@/Host/NUL.TXT", "a device, not a regular file"},
      {"C:\\HOST\\LPT9:", DosAccessDenied, "@/Host/LPT9:", "a device, not a regular file"},
      {"C:\\HOST\\COM10\\X", DosPathNotFound, "@/Host/COM10/X", noSuchFile},
      {"C:\\HOST\\CONSOLE", DosOk, "@/Host/CONSOLE"},
      {"@/HOST/COM1/X", DosOk, "@/Host/Com1/x"},
      {"@/HOST/NUL.TXT", DosOk, "@/Host/nul.txt"},
  };
  for (const Case& c : cases) {
    const std::string dosName = Expand(c.dosName);
    SCOPED_TRACE(dosName);
    HostName name;
    ASSERT_EQ(MapDosName(dosName, name), c.error);
    EXPECT_EQ(name.path, Expand(c.path));
    if (c.error != DosOk) {
      EXPECT_EQ(name.reason, c.reason);
      continue;
    }
    ExpectDirectoryLeadsToPath(name);
  }
}

// A part that matches no entry exactly is looked for in the directory's
// listing; a listing cut short by a failure may have missed the entry, so
// the walk stops there with the system's reason instead of taking the
// part for a name that is not there.
TEST_F(DosNames, StopsWhereADirectoryCannotBeListedToItsEnd) {
  struct Case {
    std::string dosName;
    int entriesListed;
    int error;
    std::string path;
    std::string reason;
  } const cases[] = {
      {"C:\\host\\STATUS.DAT", 0, EIO, "@/host/STATUS.DAT", "listing its directory failed: Input/output error"},
      {"C:\\Host\\status.dat", 1, EOVERFLOW, "@/Host/status.dat",
       "listing its directory failed: Value too large for defined data type"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.dosName);
    HostName name;
    const testsupport::FailingListings failing(c.entriesListed, c.error);
    EXPECT_EQ(MapDosName(Expand(c.dosName), name), DosHardwareFailure);
    EXPECT_EQ(name.path, Expand(c.path));
    EXPECT_EQ(name.reason, c.reason);
  }
}

class WorkingDirectory {
 public:
  explicit WorkingDirectory(const std::string& path) : saved_(std::filesystem::current_path()) {
    std::filesystem::current_path(path);
  }
  ~WorkingDirectory() { std::filesystem::current_path(saved_); }

 private:
  std::filesystem::path saved_;
};

TEST_F(DosNames, TakesANameWithoutDriveOrRootFromTheCurrentDirectory) {
  WorkingDirectory inHost(dir_ / "Host");
  HostName name;
  ASSERT_EQ(MapDosName("DATA\\USER.LST", name), DosOk);
  EXPECT_EQ(name.path, "Data/user.lst");
  ExpectDirectoryLeadsToPath(name);
  ASSERT_EQ(MapDosName("status.dat", name), DosOk);
  EXPECT_EQ(name.entry, "STATUS.DAT");
  // A file's name alone is shown in the directory's path, which a name
  // with a directory part of its own shows as written.
  EXPECT_EQ(name.path, std::filesystem::canonical(dir_ / "Host").string() + "/STATUS.DAT");
  EXPECT_EQ(name.directoryPath, std::filesystem::canonical(dir_ / "Host").string());
  EXPECT_EQ(MapDosName("NOWHERE\\USER.LST", name), DosPathNotFound);
}

// The walk holds each directory it passed, so a directory renamed away
// after the walk does not change where the entry lies.
TEST_F(DosNames, KeepsTheDirectoryItFoundWhenThePathChangesLater) {
  HostName name;
  ASSERT_EQ(MapDosName("C:\\HOST\\DATA\\USER.LST", name), DosOk);
  std::filesystem::rename(dir_ / "Host/Data", dir_ / "Moved");
  WriteFile(dir_ / "Host/Data/user.lst", "impostor");
  char bytes[16] = {};
  const int fd = openat(name.directory.Get(), name.entry.c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_GE(fd, 0);
  EXPECT_EQ(read(fd, bytes, sizeof bytes), 5);
  close(fd);
  EXPECT_STREQ(bytes, "users");
}

}  // namespace
}  // namespace host::files::posix
